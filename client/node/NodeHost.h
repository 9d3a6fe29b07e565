// What the node services reach of the main window: its grids, its device
// trees, its message box, the alarm list, the record page and the PTZ
// protocol library. The main window implements it (MainWndNodeHost).
// UI thread.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "components/blocks/DevAlarmInfo.h"
#include "components/vx/VxTypes.h"

class CSearchRecDlg;
class CVideoManagerDlg;
class PtzProtocolLibrary;

class NodeHost {
public:
    virtual ~NodeHost() = default;

    // True from the start of the close sequence: nothing new is taken on.
    virtual bool Closing() const = 0;
    // This node's MAC text: the node part of its own channels' keys.
    virtual std::string LocalMac() const = 0;
    // The main grid (null before the pages are made) and the extended
    // screens' grids in screen order (an entry may be null).
    virtual CVideoManagerDlg* MainGrid() const = 0;
    virtual std::vector<CVideoManagerDlg*> ScreenGrids() const = 0;
    // The platform server with this login handle logged in, listed or lost:
    // every device tree makes its folder again (or takes it away), the rest
    // of each tree untouched; or the trees show the new states of these items.
    virtual void ShowVssServer(std::uintptr_t handle) = 0;
    virtual void ShowVssStates(const std::vector<const VSS_KEPT_ITEM*>& changed, bool onlineChanged) = 0;
    // The main window's message box (nothing before the pages are made).
    virtual void ShowMessage(const QString& text) = 0;
    // An alarm a child server reports, into the alarm list.
    virtual void ShowRemoteAlarm(const VX_CHANNEL_NOTICE& channel, const DEV_ALARM_INFO& alarm) = 0;
    // The record search page; null before the pages are made.
    virtual CSearchRecDlg* RecordPage() const = 0;
    // The PTZ protocol library, for a preset a parent sets by library entry.
    virtual const PtzProtocolLibrary& PtzProtocol() const = 0;
};
