// This node toward its parent nodes: the login check a parent's login is
// put to, and the device list it is answered (this node's devices, then
// each child server's kept items under its node entry). UI thread: they
// read g_lstDevInfo, g_lstVssInfo and the login session.
#pragma once

#include <list>
#include <vector>

#include "app/ConfigRecords.h"
#include "components/vx/VxTypes.h"

// True when the kept list holds a node entry at the given parent index
// (counting from counter; the check starts each list at 1 and index 0).
bool HasNestedServer(const std::list<VSS_KEPT_ITEM>* list, int parentIndex, int& counter);

// Nonzero when the parent logs in as the logged-in user with that user's
// password: user names compared without letter case, the answer checked
// against the session's digest. A node whose child server reports child
// servers of its own refuses every parent.
int CheckParentLogin(const VxLoginCheck& check);

// The answer to a parent's device list request (decoders are never listed).
std::vector<VSS_DEV_ITEM> BuildNodeDeviceList(const char* localMac);
