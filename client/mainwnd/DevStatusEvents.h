// The device status events as the main window applies them: recorder channel
// states and channel lists, stream connection states, and the device-control
// control's login, drop and talk answers. The records of g_lstDevInfo carry
// the states; the platform parent, the panes and the trees hear of changes
// through the host. UI thread only; the messages carry ids and texts by
// value, never a pointer of another thread.
#pragma once

#include <string>

#include "app/ConfigRecords.h"

struct DEV_ALARM_INFO;
class IDeviceControl;

class DevStatusHost {
public:
    virtual ~DevStatusHost() = default;

    virtual void RefreshAllDevIcons() = 0;
    virtual void RebuildAllDevTrees() = 0;
    virtual void DispatchAlarm(DEV_INFO* dev, const DEV_ALARM_INFO* alarm) = 0;
    // The platform parent.
    virtual void ReportDeviceState(const char* key, int channel, int state) = 0;
    virtual void NotifyUpdateDeviceList() = 0;
    // This node's MAC text that starts every platform device key.
    virtual std::string LocalMac() const = 0;
    // The one device-control control every channel is registered on; null
    // while none exists.
    virtual IDeviceControl* DeviceControl() = 0;

    // Gives a new channel record its two stream objects.
    virtual void EquipDevice(DEV_INFO& dev) = 0;
    // Enrols a recorder's new channel in the default record scheme.
    virtual void OfferToDefaultScheme(const DEV_INFO&) {}
    // Stops the record files and, where no pane shows a stream, the streams
    // and decoders of a channel that goes (stream ids to 0).
    virtual void StopStreams(DEV_INFO& dev) = 0;
    // Frees the stream objects a record owns, just before it leaves the list.
    virtual void ReleaseStreams(DEV_INFO& dev) = 0;
    virtual void StopWatch(DEV_INFO& dev) = 0;
    virtual void RemoveFromMaintenance(const char* ipAddr) = 0;
    virtual void RemoveFromMap(const DEV_INFO& dev) = 0;

    // Talk: the broadcast flag of both stream objects; the pop-ups' and
    // grids' talk indications. SetGridSpeak returns 0 when the grid (0 the
    // main grid, 1.. the extra screens) has a pane with that label.
    virtual void SetBroadcastState(DEV_INFO& dev, int state) = 0;
    virtual bool MapPopupWantsTalk() = 0;
    virtual bool AlarmPopupWantsTalk() = 0;
    virtual void SetTalkOwner(DEV_INFO& dev, int owner) = 0;
    virtual void SetMapTalk(const std::string& label, int state) = 0;
    // The alarm pop-up's talk result, for the device (channel id) that answered.
    virtual void SetAlarmTalk(const DEV_INFO& dev, int state) = 0;
    virtual int GridCount() = 0;
    virtual int SetGridSpeak(int grid, const std::string& label, int state) = 0;
    // Message boxes (kind 2): of a grid, the e-map page, the alarm pop-up.
    virtual void ShowGridMessage(int grid, const std::string& text) = 0;
    virtual void ShowMapMessage(const std::string& text) = 0;
    virtual void ShowAlarmMessage(const std::string& text) = 0;
};

class DevStatusEvents {
public:
    explicit DevStatusEvents(DevStatusHost& host) : m_host(host) {}

    int OnNvrChannelStatus(int auxPtzId, const std::string* states);
    int OnNvrChannelList(int auxPtzId, const std::string* count);
    int DeleteNvrChannels(const std::string& devId, int n);
    int OnStreamStatus(const std::string& devId, int state);
    int OnDevStatusResponse(int auxPtzId, int event);

    static int IsDevInList(const DEV_INFO& dev);

private:
    std::string Key(const DEV_INFO& dev) const;
    void VersionQuery(const DEV_INFO& dev);
    void Alarm(DEV_INFO& dev, int type);
    // A recorder's own record goes on or off line: its parents hear it
    // (and, off line, its alarm is raised) only when the state changes.
    void SetRecorderOnline(DEV_INFO& recorder, int online);
    void TalkStarted(DEV_INFO& d, const std::string& label, int auxPtzId);
    void TalkFailed(DEV_INFO& d, const std::string& label, int auxPtzId);

    DevStatusHost& m_host;
};
