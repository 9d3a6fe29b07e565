// Start-up of the control objects: the device-control and stream-pull
// drivers, and every channel's stream objects and registration.
#include <cstring>
#include <string>

#include "app/AppSettings.h"
#include "app/Log.h"
#include "components/devctrl/DevCtrlLog.h"
#include "live/AuxPTZEvents.h"
#include "live/RtspEvents.h"
#include "devtree/ControlObjects.h"
#include "devtree/DevTree.h"

CAuxPTZ* g_pAuxPTZ = nullptr;
CAuxPTZEvents* g_pAuxPTZEvents = nullptr;
CRtspPullCtrl* g_pRtspPullCtrl = nullptr;

namespace {

CRtspEvents* NewStreamObject() {
  auto* s = new CRtspEvents(nullptr, g_pRtspPullCtrl);
  if (g_pRtspPullCtrl) g_pRtspPullCtrl->Advise(s);
  return s;
}

void DeleteStreamObject(CRtspEvents*& s, std::int32_t& streamId) {
  if (!s) return;
  s->StopRecord();
  s->StopStream();
  s->CloseAllDecoder();
  if (g_pRtspPullCtrl) g_pRtspPullCtrl->Unadvise(s);
  delete s;
  s = nullptr;
  streamId = 0;
}

void Register(DEV_INFO& d) {
  if (!g_pAuxPTZ) return;
  d.AuxPtzId = d.VisitMod == 2
                   ? g_pAuxPTZ->AddDeviceEx(d.IPAddr, static_cast<unsigned short>(d.PtzPort), d.LoginName, d.LoginPsw)
                   : g_pAuxPTZ->AddDevice(d.IPAddr, d.PtzPort, d.LoginName, d.LoginPsw);
}

// The device control's lines (off-line reasons among them) go to the
// client's log.
void DevCtrlLogLine(int level, const char* text) { WriteLog(level, "%s", text); }

void LogRegistration(const DEV_INFO& d) {
  WriteLog(6, "CDevTree::Init():Add a device channel, DevName=%s, AuxPtzId=%ld, ip=%s, port=%d, name=%s", d.DevName,
           static_cast<long>(d.AuxPtzId), d.IPAddr, d.PtzPort, d.LoginName);
}

}  // namespace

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
