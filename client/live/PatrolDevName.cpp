#include "live/PatrolDevName.h"

#include <cstdlib>
#include <cstring>

#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"

int ParsePatrolDevName(const char* text, char* name, int* stream)
{
    if (!text || !name || !stream)
        return -1;
    name[0] = '\0';
    const char* colon = std::strrchr(text, ':');
    if (!colon || colon == text) {
        CopyField(name, kPatrolNameSize, text);
        *stream = 1;
        return -2;
    }
    const char* tail = colon + 1;
    if (!std::strcmp(tail, kMainStreamSuffix) || !std::strcmp(tail, kSubStreamSuffix)) {
        CopyField(name, kPatrolNameSize, std::string(text, colon).c_str());
        *stream = tail[0] == 'S' ? 1 : 0;
    } else {
        CopyField(name, kPatrolNameSize, text);
        *stream = 0;
    }
    return 0;
}

std::string PatrolDevText(const DEV_INFO& dev)
{
    if (dev.DevType == DEV_TYPE_NVR) {
        if (dev.CurNVRChannel == 0)
            return {};
        return std::string(dev.IPAddr) + ":" + dev.DevName;
    }
    return dev.DevName;
}

std::string PatrolVssText(const VSS_DEV_ITEM& item)
{
    // Fixed fields of an item from a peer: never read past their width.
    const std::string mac(item.szNodeMac, strnlen(item.szNodeMac, sizeof item.szNodeMac));
    const std::string name(item.szName, strnlen(item.szName, sizeof item.szName));
    if (item.nKind == DEV_TYPE_NVR)
        return mac + ":" + std::string(item.szAddress, strnlen(item.szAddress, sizeof item.szAddress)) + ":" + name;
    return mac + ":" + name;
}

bool IsPaneTourName(const char* name)
{
    if (!name)
        return false;
    static const char* const kPrefixes[] = {"Player-", "PlayerEx1-", "PlayerEx2-", "PlayerEx3-"};
    for (const char* p : kPrefixes) {
        const std::size_t n = std::strlen(p);
        if (std::strncmp(name, p, n) != 0)
            continue;
        const char* digits = name + n;
        if (!*digits || std::strlen(digits) > 2)
            return false;
        for (const char* d = digits; *d; ++d)
            if (*d < '0' || *d > '9')
                return false;
        const int number = std::atoi(digits);
        return number >= 1 && number <= 64;
    }
    return false;
}

std::string PaneTourPrefix(int monitorPos)
{
    if (monitorPos == 0)
        return "Player";
    if (monitorPos >= 1 && monitorPos <= 3)
        return "PlayerEx" + std::to_string(monitorPos);
    return {};
}
