#pragma once
// The key a cascade names a channel by: "<node MAC>:<device address>" (the
// channel number travels beside it). Nodes split it at the first ':'; a
// key without one, or with nothing before it, names no node.

#include <string>
#include <string_view>

#include "components/blocks/FixedText.h"
#include "components/vx/VxTypes.h"

struct ChannelKey {
    std::string mac;      // the text before the first ':' (the whole key without one)
    std::string address;  // the text after it ("" without one)
    bool hasMac = false;  // a ':' with a MAC before it

    static ChannelKey Parse(std::string_view text)
    {
        ChannelKey k;
        const size_t colon = text.find(':');
        k.mac = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos)
            k.address = std::string(text.substr(colon + 1));
        k.hasMac = colon != std::string_view::npos && colon > 0;
        return k;
    }
    // A fixed-width key field of a node message (not always terminated).
    template <size_t N>
    static ChannelKey Parse(const char (&field)[N])
    {
        return Parse(fixedtext::View(field));
    }
    // The key of a platform item as its node lists it.
    static ChannelKey Of(const VSS_DEV_ITEM& item)
    {
        return {fixedtext::Text(item.szNodeMac), fixedtext::Text(item.szAddress), item.szNodeMac[0] != 0};
    }
    static ChannelKey Of(std::string mac, std::string address)
    {
        const bool named = !mac.empty();
        return {std::move(mac), std::move(address), named};
    }

    std::string Text() const { return mac + ":" + address; }
    // Names this platform item (same node, same address).
    bool Names(const VSS_DEV_ITEM& item) const
    {
        return mac == fixedtext::View(item.szNodeMac) && address == fixedtext::View(item.szAddress);
    }
};
