/*
 * Walks the system's interface list and formats the first six-byte link-layer address found
 * outside the loopback.
 */
#include "mainwnd/LocalMac.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdio>

std::string FormatMacText(const unsigned char mac[6])
{
    char text[50];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

std::string ReadLocalMacText()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string text;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may carry a null ifa_addr, so that test must come before the family is
        // read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // Link-layer addresses differ in length, and the formatter reads exactly six bytes.
        if (ll->sll_halen != 6)
            continue;
        text = FormatMacText(ll->sll_addr);
        break;
    }
    freeifaddrs(list);
    return text;
}
