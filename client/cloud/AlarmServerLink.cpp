#include "cloud/AlarmServerLink.h"

#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "cloud/AlarmSvrProto.h"
#include "cloud/CloudDevList.h"
#include "cloud/CloudDeviceHost.h"
#include "cloud/CloudDeviceMove.h"
#include "cloud/CloudDeviceRemoval.h"
#include "cloud/CloudHttp.h"
#include "cloud/UdpLogin.h"
#include "platform/StringTable.h"
#include "platform/Thread.h"
#include "platform/WinMessages.h"

namespace {

constexpr UINT kIdsAlarmSvrFailed = 1433;
constexpr UINT kMsgFetchDone = WM_USER + 1;
constexpr int kFetchReplySize = 2 * 1024 * 1024;

DEV_INFO* FindByDevId(const std::string& devId)
{
  for (DEV_INFO& d : g_lstDevInfo)
    if (devId == d.DevId)
      return &d;
  return nullptr;
}

struct FetchResult {
  std::string devId;
  int code = 0;
  CloudReply reply;
};

// One device-list fetch for a notice of new devices: the two HTTP exchanges
// of a login for the device and the reading of its reply, then the values
// read posted back; the window only applies them.
class DevListFetch : public CThread {
public:
  DevListFetch(std::string devId, platform::HWND replyTo)
      : m_devId(std::move(devId)),
        m_host(g_LoginSession.CloudHost),
        m_user(g_LoginSession.UserName),
        m_password(g_LoginSession.Password),
        m_port(GetCloudServers().accountPort),
        m_hReplyTo(replyTo)
  {
  }
  ~DevListFetch() override { StopAndJoin(); }

  DWORD Run() override
  {
    std::vector<char> reply(kFetchReplySize);
    int len = static_cast<int>(reply.size());
    FetchResult r;
    r.devId = m_devId;
    r.code = CloudLoginForDevice(m_host.c_str(), m_port, m_user.c_str(), m_password.c_str(),
                                 m_devId.c_str(), reply.data(), &len);
    if (r.code == 0 && !StopRequested())
      r.reply = ReadCloudReply(std::string_view(reply.data(), static_cast<size_t>(len)),
                               "AlarmServerLink");
    if (!StopRequested())
      PostMessage(m_hReplyTo, kMsgFetchDone, 0, platform::Payload::Make(std::move(r)));
    return 0;
  }

private:
  std::string m_devId, m_host, m_user, m_password;
  int m_port;
  platform::HWND m_hReplyTo;
};

}  // namespace

AlarmServerLink::AlarmServerLink(CloudDeviceHost& host, platform::HWND msgWnd)
    : m_host(host),
      m_hMsgWnd(msgWnd),
      m_nPort(static_cast<unsigned short>(GetCloudServers().alarmPort)),
      m_timers([this](UINT_PTR id) { OnTimer(id); }),
      m_workerWnd([this](UINT msg, WPARAM, platform::Payload& p) { return OnWorkerMessage(msg, p); })
{
}

AlarmServerLink::~AlarmServerLink()
{
  Close();
}

void AlarmServerLink::EndSession()
{
  if (m_pUdpLogin && !CThread::Release(std::move(m_pUdpLogin), kStopBoundMs, "alarm-server session"))
    WriteLog(2, "AlarmServerLink: the session did not end within %u ms (name lookup); kept until it ends.",
             static_cast<unsigned>(kStopBoundMs));
  m_pUdpLogin.reset();
}

void AlarmServerLink::Start()
{
  m_timers.KillTimer(kRetryTimer);
  m_bClosed = false;
  EndSession();
  m_pUdpLogin = std::make_unique<CUdpLogin>(g_LoginSession.UserName, g_LoginSession.Password,
                                            g_LoginSession.CloudHost, m_nPort);
  m_pUdpLogin->SetMsgWnd(m_hMsgWnd);
  m_pUdpLogin->Start();
}

void AlarmServerLink::Close()
{
  m_bClosed = true;
  m_timers.KillTimer(kRetryTimer);
  if (m_pUdpLogin)
    m_pUdpLogin->Logout();
  EndSession();
  m_pendingFetches.clear();
  m_fetchingDevId.clear();
  ReapFetches(0);
}

int AlarmServerLink::FetchesRunning() const
{
  int n = 0;
  for (const auto& f : m_fetches)
    n += f && f->IsRunning() ? 1 : 0;
  // A fetch whose result has not been handled yet still counts.
  return std::max(n, m_fetchingDevId.empty() ? 0 : 1);
}

void AlarmServerLink::ReapFetches(DWORD boundMs)
{
  for (auto& f : m_fetches)
    if (f && (boundMs > 0 || !f->IsRunning() || m_bClosed))
      CThread::Release(std::move(f), boundMs, "device-list fetch");
  std::erase_if(m_fetches, [](const std::unique_ptr<CThread>& f) { return !f; });
}

void AlarmServerLink::OnAlarmSvrStatus(WPARAM code)
{
  // A session posts its end once; a status queued behind one already handled
  // (a refusal, then the silence limit) belongs to a session that is gone.
  if (!m_pUdpLogin)
    return;
  // Only a server that answers keep-alives is really there: one that takes
  // logins and then stays silent gets the growing pause like one that is down.
  if (m_pUdpLogin->HadKeepAliveReply()) {
    m_nRetryDelayMs = kFirstRetryMs;
    m_bRefusalShown = false;
  }
  EndSession();
  // A refusal is told once; the login is tried again with the same growing
  // pauses as a server that is down (a refusal may be the server's passing
  // fault, and one mid-session must not end the link for the whole run).
  if (code == 7 && !m_bRefusalShown) {
    m_bRefusalShown = true;
    m_host.ShowMessage(LoadStr(kIdsAlarmSvrFailed), 2);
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
  if (m_pUdpLogin)
    m_pUdpLogin->NoticeTaken();
  if (wParam != 2)
    return;
  const CHS_DevAlarmNotify* n = payload.Get<CHS_DevAlarmNotify>();
  // The notices that came together rebuild the trees once, on the next turn.
  m_bDeferRebuild = true;
  if (n)
    ApplyNotice(*n);
  m_bDeferRebuild = false;
  payload.Reset();
}

void AlarmServerLink::RebuildTrees()
{
  if (!m_bDeferRebuild) {
    m_host.RebuildAllDevTrees();
    return;
  }
  if (m_bRebuildQueued)
    return;
  m_bRebuildQueued = true;
  QMetaObject::invokeMethod(
      &m_turns,
      [this] {
        m_bRebuildQueued = false;
        m_host.RebuildAllDevTrees();
      },
      Qt::QueuedConnection);
}

void AlarmServerLink::ApplyNotice(const CHS_DevAlarmNotify& notify)
{
  const AlarmNotice notice = DecodeAlarmNotice(notify);
  WriteLog(6, "CIPCClientDlg: recv CHSMSG_DEVALARM_NOTIFY devid=%s, AlarmType=%d.",
           notice.devId.c_str(), static_cast<int>(notice.type));
  switch (notice.type) {
    case kNoticeDevAdded:
      FetchNewDevices(notice.devId);  // the trees are rebuilt when the list arrives
      return;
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
  RebuildTrees();
}

void AlarmServerLink::FetchNewDevices(const std::string& devId)
{
  // One fetch at a time: the notices that come meanwhile wait, each device
  // once, up to a bound; a server sending more loses them, logged once.
  if (devId != m_fetchingDevId &&
      std::find(m_pendingFetches.begin(), m_pendingFetches.end(), devId) == m_pendingFetches.end()) {
    if (m_pendingFetches.size() >= kMaxPendingFetches) {
      if (m_nFetchesDropped++ == 0)
        WriteLog(-2, "AlarmServerLink: more than %zu new-device notices wait; the surplus is dropped.",
                 kMaxPendingFetches);
      return;
    }
    m_pendingFetches.push_back(devId);
  }
  NextFetch();
}

void AlarmServerLink::NextFetch()
{
  ReapFetches(0);
  if (m_bClosed || !m_fetchingDevId.empty() || !m_fetches.empty() || m_pendingFetches.empty())
    return;
  const std::string devId = m_pendingFetches.front();
  m_pendingFetches.pop_front();
  if (m_pendingFetches.empty() && m_nFetchesDropped > 0) {
    WriteLog(-2, "AlarmServerLink: %u new-device notices were dropped.", m_nFetchesDropped);
    m_nFetchesDropped = 0;
  }
  auto fetch = std::make_unique<DevListFetch>(devId, m_workerWnd.Hwnd());
  if (fetch->Start()) {
    m_fetches.push_back(std::move(fetch));
    m_fetchingDevId = devId;
  } else {
    WriteLog(-2, "AlarmServerLink: no thread for the device list of devid=%s.", devId.c_str());
  }
}

LRESULT AlarmServerLink::OnWorkerMessage(UINT msg, platform::Payload& payload)
{
  if (msg != kMsgFetchDone)
    return 0;
  // The next waiting notice's fetch starts once this one's thread is gone.
  const FetchResult* r = payload.Get<FetchResult>();
  if (r && r->devId == m_fetchingDevId) {
    // Its thread has nothing left to do but end.
    m_fetchingDevId.clear();
    ReapFetches(kStopBoundMs);
    NextFetch();
  }
  if (!r || m_bClosed)
    return 0;
  if (r->code != 0) {
    WriteLog(-2, "AlarmServerLink: device list for devid=%s not fetched (%d).", r->devId.c_str(), r->code);
    return 0;
  }
  if (!r->reply.parsed) {
    WriteLog(-2, "AlarmServerLink: device list for devid=%s unreadable, nothing added.", r->devId.c_str());
    return 0;
  }
  AddCloudDevList(r->reply, m_host);
  m_host.RebuildAllDevTrees();
  return 0;
}

void AlarmServerLink::ReplaceAddresses(const std::string& devId, const AlarmNotice& notice)
{
  // A text that does not give the new addresses (a device's IPv4 address and
  // ports 1 to 65535) must not cost us the device: refused, one line each.
  if (!notice.addrValid) {
    WriteLog(-2, "AlarmServerLink: address notice for devid=%s refused: it gives no device address and ports; "
                 "nothing moved.",
             devId.c_str());
    return;
  }
  // The device moves in place: its tree item, panes, recordings and places
  // in the schemes and maps stay; a notice that repeats its address changes
  // nothing.
  MoveCloudDevice(devId, notice.ip, notice.ptzPort, notice.videoPort, m_host);
}
