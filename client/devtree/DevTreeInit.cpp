// Start-up of the control objects: the device-control and stream-pull
// drivers, and every channel's stream objects and registration.
#include <cstring>
#include <string>

#include "app/AppSettings.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "components/devctrl/DevCtrlLog.h"
#include "live/AuxPTZEvents.h"
#include "live/RtspEvents.h"
#include "devtree/ControlObjects.h"
#include "devtree/DevTree.h"
#include "live/StreamReleaser.h"

CAuxPTZ* g_pAuxPTZ = nullptr;
CAuxPTZEvents* g_pAuxPTZEvents = nullptr;
CRtspPullCtrl* g_pRtspPullCtrl = nullptr;

namespace {

CRtspEvents* NewStreamObject() {
  auto* s = new CRtspEvents(nullptr, g_pRtspPullCtrl);
  if (g_pRtspPullCtrl) g_pRtspPullCtrl->Advise(s);
  return s;
}

// Frees a stream object at once; its pulled stream, whose deletion waits for
// the stream's thread, is deleted by the stream releaser's worker.
void DeleteStreamObject(CRtspEvents*& s, std::int32_t& streamId) {
  if (!s) return;
  s->StopRecord();
  const int id = s->StreamId.exchange(0);
  s->CloseAllDecoder();
  if (g_pRtspPullCtrl) {
    g_pRtspPullCtrl->Unadvise(s);
    ReleaseStreamLater(g_pRtspPullCtrl, id);
  }
  delete s;
  s = nullptr;
  streamId = 0;
}

int AddToDeviceControl(const DEV_INFO& d) {
  if (!g_pAuxPTZ) return 0;
  return d.VisitMod == 2
             ? g_pAuxPTZ->AddDeviceEx(d.IPAddr, static_cast<unsigned short>(d.PtzPort), d.LoginName, d.LoginPsw)
             : g_pAuxPTZ->AddDevice(d.IPAddr, d.PtzPort, d.LoginName, d.LoginPsw);
}

void Register(DEV_INFO& d) {
  if (g_pAuxPTZ) d.AuxPtzId = AddToDeviceControl(d);
}

// The device control's lines (off-line reasons among them) go to the
// client's log.
void DevCtrlLogLine(int level, const char* text) { WriteLog(level, "%s", text); }

void LogRegistration(const DEV_INFO& d) {
  WriteLog(6, "CDevTree::Init():Add a device channel, DevName=%s, AuxPtzId=%ld, ip=%s, port=%d, name=%s", d.DevName,
           static_cast<long>(d.AuxPtzId), d.IPAddr, d.PtzPort, d.LoginName);
}

}  // namespace

int RegisterChannel(const DEV_INFO& d) {
  const int id = AddToDeviceControl(d);
  if (g_pAuxPTZ) g_pAuxPTZ->SetSyncTime(id, g_nSyncTimeEnable, g_nSyncTimeDiff, g_nSyncTimeInterval);
  return id;
}

void GiveStreamObjects(DEV_INFO& d) {
  d.AuxPtz = g_pAuxPTZ;
  d.AuxPtzEvents = g_pAuxPTZEvents;
  d.MainStream = NewStreamObject();
  d.SubStream = NewStreamObject();
}

void ReleaseChannelObjects(DEV_INFO& d) {
  DeleteStreamObject(d.MainStream, d.MainStreamId);
  DeleteStreamObject(d.SubStream, d.SubStreamId);
  if (d.AuxPtzId != 0 && g_pAuxPTZ) g_pAuxPTZ->RemoveDevice(d.AuxPtzId);
  d.AuxPtzId = 0;
}

void ReleaseDeviceControl() {
  if (!g_pAuxPTZ) return;
  g_pAuxPTZ->ReleaseAll();
  g_pAuxPTZ->Advise(nullptr);
  delete g_pAuxPTZ;
  g_pAuxPTZ = nullptr;
  for (DEV_INFO& d : g_lstDevInfo) {
    d.AuxPtz = nullptr;
    d.AuxPtzId = 0;
  }
  devctrl::SetLogHook(nullptr);
}

bool ReleaseControlObjects(DWORD boundMs) {
  WriteLog(6, "%s", "CIPCClientDlg::OnClose():Release all com control.");
  ReleaseDeviceControl();
  delete g_pAuxPTZEvents;
  g_pAuxPTZEvents = nullptr;

  // The releaser's worker uses the puller: it ends first.
  const bool releaserEnded = StopStreamReleaser(boundMs);
  WriteLog(6, "%s", "CIPCClientDlg::OnClose(): RTSP pull control stop all.");
  if (g_pRtspPullCtrl) g_pRtspPullCtrl->StopAll();
  WriteLog(6, "%s", "CIPCClientDlg::OnClose(): Delete pRtspEvent1 && pRtspEvent2");
  DeviceRegistry::Shared().ForEachLocked([](DEV_INFO& d) {
    for (CRtspEvents** s : {&d.MainStream, &d.SubStream}) {
      if (!*s) continue;
      (*s)->StreamId = 0;  // StopAll has ended every stream
      if (g_pRtspPullCtrl) g_pRtspPullCtrl->Unadvise(*s);
      delete *s;
      *s = nullptr;
    }
    d.MainStreamId = 0;
    d.SubStreamId = 0;
    d.AuxPtz = nullptr;
    d.AuxPtzEvents = nullptr;
    d.AuxPtzId = 0;
  });
  if (!releaserEnded) {
    // A deletion still runs on the puller: it stays (its streams are all
    // stopped) rather than be freed under that thread.
    WriteLog(2, "%s", "CIPCClientDlg::OnClose(): the stream puller is kept for a deletion still running.");
    g_pRtspPullCtrl = nullptr;
    return false;
  }
  delete g_pRtspPullCtrl;
  g_pRtspPullCtrl = nullptr;
  return true;
}

int CDevTree::Init() {
  WriteLog(6, "CDevTree::Init(): Begin initialize... ... ");
  // The main window releases the device control at exit (ReleaseDeviceControl).
  if (!g_pAuxPTZ) {
    devctrl::SetLogHook(&DevCtrlLogLine);
    g_pAuxPTZ = NewDeviceControl().release();
  }
  if (!g_pAuxPTZEvents) {
    g_pAuxPTZEvents = new CAuxPTZEvents;
    if (g_pAuxPTZ) g_pAuxPTZ->Advise(g_pAuxPTZEvents);
  }
  if (!g_pRtspPullCtrl) g_pRtspPullCtrl = NewStreamPull().release();
  std::string lastServer;
  for (DEV_INFO& d : g_lstDevInfo) {
    GiveStreamObjects(d);
    if (d.UseP2P != 0) continue;
    if (d.DevType != DEV_TYPE_DVS) {
      Register(d);
      LogRegistration(d);
      if (g_pAuxPTZ) g_pAuxPTZ->SetSyncTime(d.AuxPtzId, g_nSyncTimeEnable, g_nSyncTimeDiff, g_nSyncTimeInterval);
    } else if (lastServer != d.IPAddr) {
      Register(d);
      lastServer = d.IPAddr;
      LogRegistration(d);
    }
  }
  return 0;
}
