// The VX_ functions: the process-wide node (VxNode.h) and the callbacks the
// client hands over.
#include "components/vx/VxApi.h"

#include <mutex>

#include "components/vx/VxNode.h"

namespace {

struct Callbacks {
  std::mutex mutex;
  VxGetUserIdCallback userId = nullptr;
  void* userIdContext = nullptr;
  VxRealReplayCallback replay = nullptr;
  void* replayContext = nullptr;
  VxDownloadDataCallback download = nullptr;
  void* downloadContext = nullptr;
  VxReplayByDateCallback byDate = nullptr;
  void* byDateContext = nullptr;
};

Callbacks& Cb() {
  static Callbacks* c = new Callbacks;
  return *c;
}

}  // namespace

int VX_Init() { return vx::DefaultNode().Init(); }

void VX_Release() { vx::DefaultNode().Release(); }

void VX_SetMsgWnd(platform::HWND hwnd) { vx::DefaultNode().SetMsgWnd(hwnd); }

void VX_SetGetUserIdCallback(VxGetUserIdCallback cb, void* context) {
  std::lock_guard<std::mutex> lock(Cb().mutex);
  Cb().userId = cb;
  Cb().userIdContext = context;
}

void VX_SetRealReplayCallback(VxRealReplayCallback cb, void* context) {
  std::lock_guard<std::mutex> lock(Cb().mutex);
  Cb().replay = cb;
  Cb().replayContext = context;
}

void VX_SetDownloadRealDataCallback(VxDownloadDataCallback cb, void* context) {
  std::lock_guard<std::mutex> lock(Cb().mutex);
  Cb().download = cb;
  Cb().downloadContext = context;
}

void VX_SetReplayByDateCallback(VxReplayByDateCallback cb, void* context) {
  std::lock_guard<std::mutex> lock(Cb().mutex);
  Cb().byDate = cb;
  Cb().byDateContext = context;
}

void VX_RspDeviceList(int result, int conn, const VSS_DEV_ITEM* items, int count) {
  vx::DefaultNode().RspDeviceList(result, conn, items, count);
}

void VX_NotifyUpdateDeviceList() { vx::DefaultNode().NotifyUpdateDeviceList(); }

void VX_ReportDeviceState(const char* key, int ch, int state) { vx::DefaultNode().ReportDeviceState(key, ch, state); }

void VX_ReportAlarmInfo(const char* key, int ch, const DEV_ALARM_INFO* alarm) {
  vx::DefaultNode().ReportAlarmInfo(key, ch, alarm);
}

int VX_StartVX(const char* localAddress, int port, int channelUsers, int systemUsers) {
  return vx::DefaultNode().StartVX(localAddress, port, channelUsers, systemUsers);
}

void VX_StopVX() { vx::DefaultNode().StopVX(); }

int VX_ModifyChannelCount(int channelUsers, int systemUsers) {
  return vx::DefaultNode().ModifyChannelCount(channelUsers, systemUsers);
}

VX_HANDLE VX_Login(const char* address, int port, const char* user, const char* digest) {
  return vx::DefaultNode().Login(address, port, user, digest);
}

void VX_LoginOut(VX_HANDLE h) { vx::DefaultNode().LoginOut(h); }

int VX_InviteDeviceList(VX_HANDLE h) { return vx::DefaultNode().InviteDeviceList(h); }

int VX_IsInnerIp(VX_HANDLE h) { return vx::DefaultNode().IsInnerIp(h); }
