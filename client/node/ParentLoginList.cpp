/*
 * Decides whether a parent node may log in and builds the device list it gets back. The login
 * check searches the child servers' kept items for a nested server before it looks at user and
 * password. The list is one flat vector in which a parent index ties an entry to its node, and one
 * running number, passed by reference through the recursion, gives out the indexes.
 */
#include "node/ParentLoginList.h"

#include <strings.h>

#include <cstring>

#include "app/ConfigDocument.h"

namespace {

template <size_t N>
void Put(char (&field)[N], const char* text)
{
    CopyField(field, text ? text : "");
}

// Copies the kept items standing under key into the answer, depth first.
void AppendVssItems(const std::list<VSS_KEPT_ITEM>& list, std::vector<VSS_DEV_ITEM>& answer, int key,
                    int value, int& running, int depth)
{
    if (depth > 16)
        return;  // a list whose entries point at each other: stop
    // The search goes by the index an item was kept with, while its copy takes the next running
    // number. Kept items 1 (platform, parent 0) and 2 (device, parent 1) under an entry 5 become 6
    // under 5 and 7 under 6.
    for (const VSS_KEPT_ITEM& k : list) {
        if (k.Item.nParentIndex != key)
            continue;
        VSS_DEV_ITEM it = k.Item;
        it.nParentIndex = value;
        it.nIndex = running++;
        answer.push_back(it);
        if (k.Item.nKind == DEV_TYPE_PLATFORM)
            AppendVssItems(list, answer, k.Item.nIndex, it.nIndex, running, depth + 1);
    }
}

}  // namespace

bool HasNestedServer(const std::list<VSS_KEPT_ITEM>* list, int parentIndex, int& counter)
{
    if (!list)
        return false;
    for (const VSS_KEPT_ITEM& k : *list) {
        if (k.Item.nKind != DEV_TYPE_PLATFORM || k.Item.nParentIndex != parentIndex)
            continue;
        // With counter starting at 1, the first node entry found makes it 2 and ends the search;
        // the descent below is reached only from a lower start.
        if (++counter > 1)
            return true;
        if (HasNestedServer(list, k.Item.nIndex, counter))
            return true;
    }
    return false;
}

int CheckParentLogin(const VxLoginCheck& check)
{
    for (const VSS_INFO& s : g_lstVssInfo) {
        int counter = 1;
        if (HasNestedServer(s.pDevList, 0, counter))
            return 0;
    }
    if (g_LoginSession.UserName[0] == 0 || strcasecmp(g_LoginSession.UserName, check.szUser) != 0)
        return 0;
    return VxLoginFits(check, g_LoginSession.Password) ? 1 : 0;
}

std::vector<VSS_DEV_ITEM> BuildNodeDeviceList(const char* localMac)
{
    std::vector<VSS_DEV_ITEM> answer;
    int running = 1;
    for (const DEV_INFO& d : g_lstDevInfo) {
        if (d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_MULTI_DECODER)
            continue;
        VSS_DEV_ITEM it{};
        it.nKind = d.DevType;
        Put(it.szAddress, d.IPAddr);
        Put(it.szSerial, d.DevSN);
        Put(it.szNodeMac, localMac);
        Put(it.szName, d.DevName);
        it.nIndex = running++;
        // Offline wins: the recording flag counts only while the device is online.
        it.nState = d.Online == 0 ? 0 : (d.Recording ? 3 : 1);
        it.nStream = std::strcmp(d.DefRes, "cif") == 0 ? 0 : 1;
        answer.push_back(it);
    }
    for (const VSS_INFO& s : g_lstVssInfo) {
        VSS_DEV_ITEM entry{};
        entry.nKind = DEV_TYPE_PLATFORM;
        Put(entry.szName, s.DevName);
        Put(entry.szAddress, s.IPAddr);
        entry.nIndex = running++;
        answer.push_back(entry);
        if (s.pDevList)
            AppendVssItems(*s.pDevList, answer, 0, entry.nIndex, running, 0);
    }
    return answer;
}
