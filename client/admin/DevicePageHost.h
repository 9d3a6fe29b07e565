// What the device management page needs of the main window, the other pages
// and the stream objects. The main window implements it; tests give their own.
// UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct DEV_INFO;
struct PatrolRename;
class IDeviceControl;

class DevicePageHost {
public:
    virtual ~DevicePageHost() = default;

    // The one device-control control; null when none could be created.
    virtual IDeviceControl* DeviceControl() = 0;
    // Gives a new record its device-control pointers and, with streams, its
    // two stream objects.
    virtual void EquipDevice(DEV_INFO& dev, bool streams) = 0;
    // Takes a record that has left g_lstDevInfo out of service: stops its
    // recording, relays and streams, frees its stream objects and removes
    // its channel from the device control.
    virtual void ReleaseChannel(DEV_INFO& dev) = 0;

    // Panes of the main grid and the monitor grids.
    virtual void StopWatch(const DEV_INFO& dev, int flag) = 0;
    // The main-grid pane (0..63) showing the record, -1 when none.
    virtual int FindMainGridPane(const DEV_INFO& dev) = 0;
    virtual void RenamePaneDevice(int pane, const char* group, const char* name) = 0;
    // False while the device is not back on line: the page tries again later.
    virtual bool ReopenPane(int pane, const DEV_INFO& dev) = 0;

    virtual void RebuildAllDevTrees() = 0;
    virtual void SelectDevItemByName(const char* name) = 0;

    // Other pages; each does nothing while its page does not exist.
    virtual bool IsDecoderBound(const DEV_INFO& dev) = 0;
    virtual void ClearTvWallSource(const char* devId) = 0;
    virtual void RemoveMaintDevice(const char* ip) = 0;
    // The channel leaves the maps (its placements by id and number).
    virtual void RemoveMapDevice(const DEV_INFO& dev) = 0;
    // A renamed device keeps its placements on the maps, under its new name.
    virtual void RenameMapDevice(const char* oldName, const char* newName) = 0;
    // A renamed device keeps its wall monitors (as their source, as their
    // decoder), saved at once.
    virtual void RenameWallDevice(const char* devId, const char* oldName, const char* newName) = 0;
    // A device whose tour texts changed (a recorder's address, a camera's
    // name): the tours' points follow.
    virtual void RenameTourPoints(const std::vector<PatrolRename>& renames) = 0;
    virtual void OfferToDefaultScheme(const DEV_INFO& dev) = 0;
    virtual void CreateDefaultScheme() = 0;

    // The platform parent: a channel left this node.
    virtual void ReportChannelGone(const DEV_INFO& dev) = 0;
    virtual void NotifyUpdateDeviceList() = 0;

    // The platform library's client side toward a child server. The login
    // waits on the network: its calls run on a worker thread and hold nothing
    // of the host. login answers the handle (0 failed); drop ends a login
    // that nobody took (its page closed while it waited).
    struct PlatformLoginCalls {
        std::function<long(const std::string& address, int port, const std::string& user,
                           const std::string& digest)>
            login;
        std::function<void(long handle)> drop;
    };
    virtual PlatformLoginCalls PlatformLoginFunctions() = 0;
    // Device list request (1 sent), logout.
    virtual int PlatformInviteDeviceList(long handle) = 0;
    virtual void PlatformLogout(long handle) = 0;

    // The cloud account service's device lookup. The function runs on a
    // worker thread and must hold nothing of the host: 0 with the reply
    // body, else the exchange's error code.
    using CloudLookup = std::function<int(const std::string& host, int port, const std::string& devId,
                                          std::string& reply)>;
    virtual CloudLookup CloudLookupFunction() = 0;
    // The usage report after a P2P add: sent in the background, never
    // waited for.
    virtual void ReportCloudUsage() = 0;
};
