// Which platform-server boxes the operator has been shown. A server's list
// arriving and its abnormal loss are each told once per change of the
// server's state: a server that keeps dropping while it is logged in to
// again by itself is told lost once, not at every automatic re-login, and
// told back once its list arrives again. UI thread.
#pragma once

#include <map>
#include <string>

#include "app/ConfigRecords.h"

class VssNotices {
public:
    // True when the operator is to be told that the server's list arrived:
    // its first list, or the first one after it was lost.
    bool ListArrived(const VSS_INFO& server);
    // True when the operator is to be told that the server was lost: not
    // when that was told already and the server has not been back since.
    bool Lost(const VSS_INFO& server);

private:
    enum class Told { Listed, Lost };
    // True when the state differs from the one last told (and is told now).
    bool Tell(const VSS_INFO& server, Told state);
    std::map<std::string, Told> told_;  // by name, address and port
};
