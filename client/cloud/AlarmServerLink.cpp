#include "cloud/AlarmServerLink.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "cloud/AlarmSvrProto.h"
#include "cloud/CloudDevList.h"
#include "cloud/CloudDeviceHost.h"
#include "cloud/CloudDeviceRemoval.h"
#include "cloud/CloudHttp.h"
#include "cloud/UdpLogin.h"
#include "platform/StringTable.h"

namespace {

constexpr UINT kIdsAlarmSvrFailed = 1433;

DEV_INFO* FindByDevId(const std::string& devId)
{
  for (DEV_INFO& d : g_lstDevInfo)
    if (devId == d.DevId)
      return &d;
  return nullptr;
}

}  // namespace

AlarmServerLink::AlarmServerLink(CloudDeviceHost& host, platform::HWND msgWnd)
    : m_host(host),
      m_hMsgWnd(msgWnd),
      m_nPort(kAlarmSvrPort),
      m_timers([this](UINT_PTR id) { OnTimer(id); })
{
}

AlarmServerLink::~AlarmServerLink()
{
  Close();
}

void AlarmServerLink::Start()
{
  m_timers.KillTimer(kRetryTimer);
  if (m_pUdpLogin) {
    m_pUdpLogin->Stop();
    m_pUdpLogin.reset();
  }
  m_pUdpLogin = std::make_unique<CUdpLogin>(g_LoginSession.UserName, g_LoginSession.Password,
                                            g_LoginSession.CloudHost, m_nPort);
  m_pUdpLogin->SetMsgWnd(m_hMsgWnd);
  m_pUdpLogin->Start();
}

void AlarmServerLink::Close()
{
  m_timers.KillTimer(kRetryTimer);
  if (m_pUdpLogin) {
    m_pUdpLogin->Logout();
    m_pUdpLogin->Stop();
    m_pUdpLogin.reset();
  }
}

void AlarmServerLink::OnAlarmSvrStatus(WPARAM code)
{
  // A session posts its end once; a status queued behind one already handled
  // (a refusal, then the silence limit) belongs to a session that is gone.
  if (!m_pUdpLogin)
    return;
  m_pUdpLogin->Stop();
  // A session that got in shows the server is there: the next try starts
  // soon again; otherwise each failed try doubles the pause.
  if (m_pUdpLogin->HadSession())
    m_nRetryDelayMs = kFirstRetryMs;
  m_pUdpLogin.reset();
  if (code == 7) {
    m_timers.KillTimer(kRetryTimer);
    m_host.ShowMessage(LoadStr(kIdsAlarmSvrFailed), 2);
    return;
  }
  WriteLog(6, "AlarmServerLink: session ended with %d, next try in %u ms.", static_cast<int>(code),
           m_nRetryDelayMs);
  m_timers.SetTimer(kRetryTimer, m_nRetryDelayMs);
  m_nRetryDelayMs = std::min(m_nRetryDelayMs * 2, kMaxRetryMs);
}

void AlarmServerLink::OnTimer(UINT_PTR id)
{
  if (id != kRetryTimer)
    return;
  m_timers.KillTimer(kRetryTimer);
  Start();
}

void AlarmServerLink::OnAlarmSvrNotify(WPARAM wParam, platform::Payload& payload)
{
  if (wParam != 2)
    return;
  const CHS_DevAlarmNotify* n = payload.Get<CHS_DevAlarmNotify>();
  if (n)
    ApplyNotice(*n);
  payload.Reset();
}

void AlarmServerLink::ApplyNotice(const CHS_DevAlarmNotify& notify)
{
  const AlarmNotice notice = DecodeAlarmNotice(notify);
  WriteLog(6, "CIPCClientDlg: recv CHSMSG_DEVALARM_NOTIFY devid=%s, AlarmType=%d.",
           notice.devId.c_str(), static_cast<int>(notice.type));
  switch (notice.type) {
    case kNoticeDevAdded:
      FetchNewDevices(notice.devId);
      break;
    case kNoticeDevOnline:
    case kNoticeDevOffline: {
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      if (DEV_INFO* d = FindByDevId(notice.devId))
        d->Online = notice.type == kNoticeDevOnline ? 1 : 0;
      break;
    }
    case kNoticeDevAddrChanged:
      ReplaceAddresses(notice.devId, notice);
      break;
    default:
      return;
  }
  m_host.RebuildAllDevTrees();
}

void AlarmServerLink::FetchNewDevices(const std::string& devId)
{
  std::vector<char> reply(2 * 1024 * 1024);
  int len = static_cast<int>(reply.size());
  int ret = CloudLoginForDevice(g_LoginSession.CloudHost, GetCloudServers().accountPort,
                                g_LoginSession.UserName, g_LoginSession.Password, devId.c_str(),
                                reply.data(), &len);
  if (ret == 0)
    AddCloudDevList(reply.data(), m_host);
  else
    WriteLog(-2, "AlarmServerLink: device list for devid=%s not fetched (%d).", devId.c_str(), ret);
}

void AlarmServerLink::ReplaceAddresses(const std::string& devId, const AlarmNotice& notice)
{
  // A text that does not give the new addresses must not cost us the device.
  if (!notice.addrValid) {
    WriteLog(-2, "AlarmServerLink: address notice for devid=%s is malformed, ignored.",
             devId.c_str());
    return;
  }
  DEV_INFO copy{};
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    DEV_INFO* d = FindByDevId(devId);
    if (!d)
      return;
    copy = *d;
  }
  DeleteCloudDevice(devId.c_str(), m_host);

  copy.Recording = 0;
  copy.Watching = 0;
  copy.Alarming = 0;
  copy.MainStream = nullptr;  // went with the removed record
  copy.SubStream = nullptr;
  copy.AlarmScheme = nullptr;
  copy.AlarmSchemeName[0] = '\0';
  CopyGbkField(copy.IPAddr, sizeof(copy.IPAddr), notice.ip);
  copy.PtzPort = notice.ptzPort;
  copy.VideoPort = notice.videoPort;
  AppendCloudDevice(copy, m_host, true);
}
