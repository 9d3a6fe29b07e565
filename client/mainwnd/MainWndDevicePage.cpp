/*
 * Carries out what the device pages ask of the running window: stream objects, panes, trees,
 * tours, the map, the TV wall and platform logins. Requests to an optional part of the window are
 * skipped while that part is null. For a device on screen, FindMainGridPane supplies the pane
 * index; RenamePaneDevice then updates the pane's own copy of the record, or ReopenPane opens the
 * new list entry. The platform login and the cloud lookup are handed out as function objects that
 * keep no reference to this object.
 */
#include "mainwnd/MainWndDevicePage.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "admin/CfgManagerDlg.h"
#include "record/SettingRecordDlg.h"

#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "app/RecoverFile.h"
#include "app/ChannelNumber.h"
#include "cloud/CloudHttp.h"
#include "devtree/ControlObjects.h"
#include "devtree/DeviceListDlg.h"
#include "admin/CfgManagerDlg.h"
#include "emap/MapManagerDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "tvwall/TVWallManager.h"
#include "components/vx/VxApi.h"
#include "node/NodeServices.h"
#include "node/VssServers.h"
#include "live/ConfigPatrol.h"

IDeviceControl* MainWndDevicePage::DeviceControl() { return g_pAuxPTZ; }

void MainWndDevicePage::EquipDevice(DEV_INFO& dev, bool streams)
{
    if (streams) {
        GiveStreamObjects(dev);
        return;
    }
    // Without streams the record is just pointed at the shared control and its event object.
    dev.AuxPtz = g_pAuxPTZ;
    dev.AuxPtzEvents = g_pAuxPTZEvents;
}

void MainWndDevicePage::ReleaseChannel(DEV_INFO& dev) { ReleaseChannelObjects(dev); }

// Looks in the main grid and then in the extended screens, and stops at most one pane in each.
void MainWndDevicePage::StopWatch(const DEV_INFO& dev, int flag) { wnd_.OnStopWatch(dev, flag); }

// By id (and recorder channel): the page may have renamed the record already.
int MainWndDevicePage::FindMainGridPane(const DEV_INFO& dev)
{
    CVideoManagerDlg* grid = wnd_.m_pVideoManagerDlg;
    // Records of other device types give -1 without a search.
    if (!grid || (dev.DevType != DEV_TYPE_IPC && dev.DevType != DEV_TYPE_NVR))
        return -1;
    for (int i = 0; i < CVideoManagerDlg::kPaneCount; ++i) {
        const CVideoWnd* p = grid->Pane(i);
        // The watching flag comes first, so a record left in an idle pane cannot match. The
        // channel separates panes that share an id: a search for channel 3 passes over a pane on
        // channel 2.
        if (p->m_bWatching && std::strcmp(p->m_DevInfo.DevId, dev.DevId) == 0 &&
            p->m_DevInfo.CurNVRChannel == dev.CurNVRChannel)
            return i;
    }
    return -1;
}

void MainWndDevicePage::RenamePaneDevice(int pane, const char* group, const char* name)
{
    CVideoWnd* p = wnd_.m_pVideoManagerDlg ? wnd_.m_pVideoManagerDlg->Pane(pane) : nullptr;
    if (!p || !p->m_bWatching)
        return;
    // The pane holds its own copy of the record, so a rename in the list does not reach it. Names
    // too long for the field are cut and still terminated, and a null becomes empty text.
    std::snprintf(p->m_DevInfo.GroupName, sizeof p->m_DevInfo.GroupName, "%s", group ? group : "");
    std::snprintf(p->m_DevInfo.DevName, sizeof p->m_DevInfo.DevName, "%s", name ? name : "");
    // Saving comes after both names are written, so the stored state is taken from the renamed
    // record.
    wnd_.m_pVideoManagerDlg->SaveWatchStatus();
    SaveRecoverInfo();
}

// The pane opens the list's new record (the copy carries no stream objects).
bool MainWndDevicePage::ReopenPane(int pane, const DEV_INFO& dev)
{
    // A false result means the device is in the list but offline, so the caller can try again
    // later. True ends the wait, whether the pane was opened or there is no grid or record left to
    // open.
    CVideoManagerDlg* grid = wnd_.m_pVideoManagerDlg;
    if (!grid)
        return true;
    DEV_INFO* entry = nullptr;
    // Id and name must both match, so an entry with the same id under another name is passed over.
    // The list's own entry is needed because AddWatch is given a pointer to it.
    for (DEV_INFO& d : g_lstDevInfo)
        if (std::strcmp(d.DevId, dev.DevId) == 0 && std::strcmp(d.DevName, dev.DevName) == 0) {
            entry = &d;
            break;
        }
    if (!entry)
        return true;   // deleted meanwhile: nothing to wait for
    if (!entry->Online)
        return false;
    grid->AddWatch(pane, entry, 1, 0, 0, 0, 1);
    return true;
}

void MainWndDevicePage::RebuildAllDevTrees() { wnd_.RebuildAllDevTrees(); }

void MainWndDevicePage::SelectDevItemByName(const char* name)
{
    if (wnd_.m_pDeviceListDlg)
        wnd_.SelectDevItemByName(name);
}

bool MainWndDevicePage::IsDecoderBound(const DEV_INFO& dev)
{
    return wnd_.m_pTVWallManager && wnd_.m_pTVWallManager->IsDecoderBound(dev, 0) != 0;
}

void MainWndDevicePage::ClearTvWallSource(const char* devId)
{
    if (wnd_.m_pTVWallManager)
        wnd_.m_pTVWallManager->ClearSourceDevice(devId);
}

void MainWndDevicePage::RenameWallDevice(const char* devId, const char* oldName, const char* newName)
{
    if (wnd_.m_pTVWallManager)
        wnd_.m_pTVWallManager->RenameDevice(devId, oldName, newName);
}

void MainWndDevicePage::RemoveMaintDevice(const char* ip)
{
    if (wnd_.m_pCfgManagerDlg)
        wnd_.m_pCfgManagerDlg->RemoveMaintDevice(ip);
}

void MainWndDevicePage::RemoveMapDevice(const DEV_INFO& dev)
{
    if (wnd_.m_pMapManagerDlg && wnd_.m_pMapManagerDlg->MapView())
        wnd_.m_pMapManagerDlg->MapView()->RemoveDevice(dev);
}

void MainWndDevicePage::RenameMapDevice(const char* oldName, const char* newName)
{
    if (wnd_.m_pMapManagerDlg && wnd_.m_pMapManagerDlg->MapView())
        wnd_.m_pMapManagerDlg->MapView()->RenameDevice(oldName, newName);
}

void MainWndDevicePage::RenameTourPoints(const std::vector<PatrolRename>& renames)
{
    if (wnd_.m_pConfigPatrol)
        wnd_.m_pConfigPatrol->RenamePoints(renames);
}

void MainWndDevicePage::OfferToDefaultScheme(const DEV_INFO& dev)
{
    CSettingRecordDlg* page = wnd_.m_pCfgManagerDlg ? wnd_.m_pCfgManagerDlg->RecordPage() : nullptr;
    // The device is offered when the page's flag is exactly 1; otherwise, or without a record
    // page, nothing is added.
    if (page && page->m_bDefaultCreated == 1)
        page->AddDevToDefaultScheme(dev);
}

void MainWndDevicePage::CreateDefaultScheme()
{
    if (CSettingRecordDlg* page = wnd_.m_pCfgManagerDlg ? wnd_.m_pCfgManagerDlg->RecordPage() : nullptr)
        page->CreateDefaultScheme();
}

void MainWndDevicePage::ReportChannelGone(const DEV_INFO& dev)
{
    // A recorder is reported through a general update of the device list, not as the state of one
    // channel.
    if (dev.DevType == DEV_TYPE_NVR) {
        VX_NotifyUpdateDeviceList();
        return;
    }
    // Platform parents know a local channel by "<node MAC>:<address>".
    const std::string key = std::string(wnd_.m_szLocalMac) + ":" + dev.IPAddr;
    // For a DVS the channel number is worked out from the device name; other types send 0. The
    // last argument is the state, 0 for a channel that is gone.
    VX_ReportDeviceState(key.c_str(), dev.DevType == DEV_TYPE_DVS ? ChannelNumberOfName(dev.DevName) : 0, 0);
}

void MainWndDevicePage::NotifyUpdateDeviceList() { VX_NotifyUpdateDeviceList(); }

DevicePageHost::PlatformLoginCalls MainWndDevicePage::PlatformLoginFunctions()
{
    // Neither function captures anything, so the caller may keep them and run them after this
    // object is gone.
    PlatformLoginCalls calls;
    calls.login = [](const std::string& address, int port, const std::string& user, const std::string& digest) {
        return static_cast<long>(VX_Login(address.c_str(), port, user.c_str(), digest.c_str()));
    };
    // Not a kept server: nothing to forget, the library's login just ends.
    calls.drop = [](long handle) { VX_LoginOut(handle); };
    return calls;
}

int MainWndDevicePage::PlatformInviteDeviceList(long handle) { return VX_InviteDeviceList(handle); }
void MainWndDevicePage::PlatformLogout(long handle)
{
    // A server deleted on the form is not logged in to again.
    if (const VSS_INFO* s = FindVssByHandle(static_cast<std::uintptr_t>(handle)))
        wnd_.Node().ForgetServer(*s);
    // The logout comes last, so the server is looked up and forgotten while its handle is still
    // open. A handle that matches no kept server is just logged out.
    VX_LoginOut(handle);
}

DevicePageHost::CloudLookup MainWndDevicePage::CloudLookupFunction()
{
    return [](const std::string& host, int port, const std::string& devId, std::string& reply) {
        // The service's answer is bounded; the page reads at most this much.
        std::vector<char> buffer(2 * 1024 * 1024);
        // Passed in as the room available, 2097152 bytes, and read back afterwards as the length
        // of the answer.
        int len = static_cast<int>(buffer.size());
        const int r = CloudGetDevInfo(host.c_str(), port, devId.c_str(), buffer.data(), &len);
        if (r == 0)
            reply.assign(buffer.data(), static_cast<std::size_t>(std::max(0, std::min(len, static_cast<int>(buffer.size())))));
        // On success the length is clamped to the buffer before the copy: -1 gives an empty reply
        // and 3000000 gives 2097152 bytes. On a nonzero result the caller's reply string is left
        // as it was.
        return r;
    };
}

void MainWndDevicePage::ReportCloudUsage() { usage_.Send(); }
