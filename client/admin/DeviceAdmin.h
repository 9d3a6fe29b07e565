// The device management page's operations on the device and group lists:
// group add, delete and modify; device add, delete and modify with the
// channel steps that bring a record into service and take it out. Each
// operation returns the number of the text the page shows (0: none).
// UI thread.
#pragma once

#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "admin/DevForm.h"
#include "admin/DevicePageHost.h"
#include "app/ConfigRecords.h"

// What a batch add did: devices added, devices skipped as listed (by name or
// serial, or by address only), and whether the "Decoder" group was made.
struct BatchAddResult {
    int added = 0;
    int listedBySerial = 0;
    int listedByAddress = 0;
    bool decoderGroup = false;
};

// A pane to reopen after a modify: the record it showed and its number.
struct REOPEN_PANE {
    DEV_INFO dev;
    int pane;
    int tries = 0;   // reopens tried while the device was not back on line
};

class DeviceAdmin {
public:
    explicit DeviceAdmin(DevicePageHost& host) : host_(host) {}

    // Groups. Delete acts on the shown group and needs the operator's
    // consent first; Modify renames the shown group.
    UINT AddGroup(const std::string& name);
    UINT DeleteGroup(const std::string& shown);
    UINT ModifyGroup(const std::string& shown, const std::string& newName, std::string& renamed);

    // Steps that bring one new record into service and append it (or insert
    // it before position pos of g_lstDevInfo; -1 appends).
    struct ChannelSteps {
        bool streams = true;
        bool syncTime = true;
        bool scheme = true;
        bool registered = true;  // P2P records are reached through the stream pull alone
    };
    void AddDevChannel(DEV_INFO dev, const ChannelSteps& steps, long pos = -1);

    // Add of the form (local source). The names of devices whose device
    // control registration failed are in RegisterFailures() afterwards.
    UINT AddDevice(const DevForm& form);
    // Deletes the shown device with all its channel records.
    UINT DeleteDevice(const DEV_INFO& shown, int typeEntry);
    // Modify of the shown device; shown becomes the new record. Panes to
    // reopen are appended to reopen.
    UINT ModifyDevice(DEV_INFO& shown, const DevForm& form, std::list<REOPEN_PANE>& reopen);
    // The one rename of a device, whichever road the operator takes: the
    // records of devId move to group, and the device's own record (a
    // camera's, a recorder's) takes name; the device keeps its id and its
    // places under the new name (panes, record schemes saved at once, maps,
    // tours, wall monitors). saveDevices: the device file is written (not in
    // a cloud session, whose names live in the account). The renamed own
    // record (a copy), or none.
    std::optional<DEV_INFO> RenameDevice(const std::string& devId, const std::string& group, const std::string& name,
                                         bool saveDevices);
    // Adds found devices (in order) to the shown group, or the default
    // group, logging in with the login typed in the form; saves when
    // something was added.
    BatchAddResult BatchAdd(const std::vector<SEARCH_IPC_INFO>& found, const std::string& shownGroup,
                            const std::string& login, const std::string& password);
    // Removes the P2P records of a domain; with show, saves and reports.
    UINT RemoveP2PDevice(const std::string& domain, bool show);

    const std::vector<std::string>& RegisterFailures() const { return failed_; }
    void ClearRegisterFailures() { failed_.clear(); }
    // After Add or Modify refused a name that another device's files carry
    // (kStrNameSharesFiles): that device's label (GBK).
    const std::string& FilesOwner() const { return filesOwner_; }

private:
    // NameSharesFiles, with the other device's label kept for the refusal.
    bool RefusedForFiles(const DevForm& form, const DEV_INFO* shown);
    // Takes the records out of the list (under the lock) and out of service
    // (outside it); report: tell the platform parent. keepPlaces: the device
    // comes back at once (modified), so its places in the record schemes and
    // on the maps stay.
    int ReleaseWhere(const std::function<bool(const DEV_INFO&)>& match, bool firstOnly, bool report,
                     long* firstPos = nullptr, bool keepPlaces = false);
    void Register(DEV_INFO& dev, bool decoder);
    void SaveAndRebuild();

    DevicePageHost& host_;
    std::vector<std::string> failed_;
    std::string filesOwner_;
};

// The dialog's platform-server steps (add through the platform library's
// login and device list, delete with its logout) and the server file.
UINT AddPlatformServer(const DevForm& form, DevicePageHost& host);
// The same add in three steps, so that the login runs off the UI thread:
// the form checked (kStrDevExists or 0) on the UI thread, the name resolved
// and the login made on a worker (the handle, 0 failed), then the server
// kept on the UI thread when its device list is invited (the message id, 0
// added).
struct PlatformLoginRequest {
    DevForm form;
    std::string digest;
    int port = 0;
};
UINT CheckPlatformServer(const DevForm& form, PlatformLoginRequest& req);
long LoginPlatformServer(const PlatformLoginRequest& req, const DevicePageHost::PlatformLoginCalls& calls);
UINT FinishPlatformServer(const PlatformLoginRequest& req, long handle, DevicePageHost& host);
UINT DeletePlatformServer(const DevForm& form, DevicePageHost& host);
int SaveVssInfo();
