// The cascade's channel key "MAC:address": split at the first ':', a key
// with no MAC before it names no node, and the fixed-width fields of the
// node messages are read up to their width even without a terminator.
#include <gtest/gtest.h>

#include <cstring>

#include "app/ChannelKey.h"

TEST(ChannelKey, SplitsAtTheFirstColonAndNamesANodeOnlyWithAMac)
{
    struct Case {
        const char* text;
        const char* mac;
        const char* address;
        bool hasMac;
    };
    const Case cases[] = {
        {"02-00-00-00-45-09:10.45.0.1", "02-00-00-00-45-09", "10.45.0.1", true},
        {"02-00-00-00-45-09:fe80::1", "02-00-00-00-45-09", "fe80::1", true},  // later colons stay in the address
        {"02-00-00-00-45-09:", "02-00-00-00-45-09", "", true},
        {":10.45.0.1", "", "10.45.0.1", false},
        {"no-colon", "no-colon", "", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ChannelKey k = ChannelKey::Parse(c.text);
        EXPECT_EQ(c.mac, k.mac);
        EXPECT_EQ(c.address, k.address);
        EXPECT_EQ(c.hasMac, k.hasMac);
    }
    EXPECT_EQ("02-00-00-00-45-09:10.45.0.1", ChannelKey::Parse("02-00-00-00-45-09:10.45.0.1").Text());
}

TEST(ChannelKey, ReadsAFullFieldWithoutATerminatorAndMatchesItsItem)
{
    VX_CHANNEL_NOTICE n{};
    std::memset(n.szKey, 'a', sizeof n.szKey);
    n.szKey[3] = ':';
    const ChannelKey k = ChannelKey::Parse(n.szKey);
    EXPECT_EQ("aaa", k.mac);
    EXPECT_EQ(sizeof n.szKey - 4, k.address.size());

    VSS_DEV_ITEM item{};
    std::strcpy(item.szNodeMac, "02-00-00-00-45-09");
    std::strcpy(item.szAddress, "10.45.0.1");
    EXPECT_EQ("02-00-00-00-45-09:10.45.0.1", ChannelKey::Of(item).Text());
    EXPECT_TRUE(ChannelKey::Parse("02-00-00-00-45-09:10.45.0.1").Names(item));
    EXPECT_FALSE(ChannelKey::Parse("02-00-00-00-45-09:10.45.0.10").Names(item));
    EXPECT_FALSE(ChannelKey::Parse("02-00-00-00-45-08:10.45.0.1").Names(item));
}
