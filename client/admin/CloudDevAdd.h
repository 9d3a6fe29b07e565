// The P2P source's add: the device's cloud identity is looked up with the
// cloud account service on a worker thread, and the reply's devices become
// P2P records (reached through the stream pull alone, never registered on
// the device control).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/DevicePageHost.h"
#include "cloud/CloudDevList.h"

class DeviceAdmin;

namespace platform {
class MessageWindow;
class WorkerThread;
}  // namespace platform

// The cloud domain appended to an identity without a dot.
extern std::string g_strCloudDomainSuffix;

// Splits a cloud identity ("<device id>" or "<device id>.<domain>") into the
// device id and the host; the identity as stored (trimmed, suffix applied)
// goes to stored. False when nothing lies before or after the first dot.
bool SplitCloudIdentity(const std::string& identity, const std::string& suffix, std::string& devId,
                        std::string& host, std::string& stored);

// What the form gives every record of one reply.
struct CloudAddForm {
    std::string group, login, password, domain;
};

struct CloudAddResult {
    int added = 0;         // devices added
    bool refused = false;  // err non-zero, or the reply did not parse
    bool parsed = false;   // the reply had a root element
    std::vector<std::string> listed;  // names (GBK) of the reply's devices already in the list
    // Devices not added because their name or a channel would be filed
    // under another device's file name: (name, that device's label), GBK.
    std::vector<std::pair<std::string, std::string>> sharesFiles;
};

// Reads a lookup's reply (bounded: a reply over the XML bounds is refused
// with a log line and reads as no document). Any thread.
CloudReply ReadCloudLookup(const std::string& reply);

// Adds the reply's devices not listed yet; saving and the trees are the
// caller's. UI thread.
CloudAddResult AddCloudReply(const CloudReply& reply, const CloudAddForm& form, DeviceAdmin& admin,
                             DevicePageHost& host);
CloudAddResult AddCloudReply(const std::string& reply, const CloudAddForm& form, DeviceAdmin& admin,
                             DevicePageHost& host);

class CloudDevAdd {
public:
    using Done = std::function<void(int result, const CloudReply& reply)>;
    explicit CloudDevAdd(DevicePageHost& host);
    ~CloudDevAdd();

    // Starts one lookup; the exchange and the reading of its reply run on a
    // worker, and done runs on the UI thread with the exchange's result and
    // what was read. False while a lookup still runs.
    bool Start(const std::string& host, const std::string& devId, Done done);
    bool Busy() const;

private:
    DevicePageHost::CloudLookup lookup_;
    std::unique_ptr<platform::MessageWindow> window_;
    std::unique_ptr<platform::WorkerThread> worker_;
    Done done_;
};
