#include "cloud/UdpLogin.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/Log.h"
#include "cloud/AlarmSvrProto.h"
#include "platform/Clock.h"
#include "platform/WinMessages.h"

namespace {

bool Resolve(const char* host, unsigned short port, sockaddr_in* out)
{
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res)
    return false;
  *out = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
  out->sin_port = htons(port);
  freeaddrinfo(res);
  return true;
}

}  // namespace

CUdpLogin::CUdpLogin(const char* userName, const char* password, const char* host,
                     unsigned short port)
    : m_nPort(port)
{
  std::strncpy(m_szUserName, userName ? userName : "", sizeof(m_szUserName) - 1);
  std::strncpy(m_szPassword, password ? password : "", sizeof(m_szPassword) - 1);
  std::strncpy(m_szHost, host ? host : "", sizeof(m_szHost) - 1);
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CUdpLogin::~CUdpLogin()
{
  StopAndJoin();
  if (m_wakeFd >= 0)
    close(m_wakeFd);
}

void CUdpLogin::Wake()
{
  if (m_wakeFd >= 0) {
    std::uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof(one));
  }
}

void CUdpLogin::OnStopRequested()
{
  m_nRun.store(0);
  Wake();
}

void CUdpLogin::PostStatus(int code)
{
  PostMessage(m_hMsgWnd.load(), WM_ALARM_SVR_STATUS, static_cast<WPARAM>(code));
}

bool CUdpLogin::SendToServer(const void* data, size_t len)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (m_nSocket < 0)
    return false;
  return sendto(m_nSocket, data, len, 0, reinterpret_cast<const sockaddr*>(&m_server),
                sizeof(m_server)) == static_cast<ssize_t>(len);
}

DWORD CUdpLogin::Run()
{
  int code = SessionLoop();
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_nSocket >= 0)
      close(m_nSocket);
    m_nSocket = -1;
  }
  if (code != 0)
    PostStatus(code);
  return 0;
}

int CUdpLogin::SessionLoop()
{
  sockaddr_in server{};
  if (!Resolve(m_szHost, m_nPort, &server))
    return m_nRun.load() == 0 ? 0 : 2;
  if (m_nRun.load() == 0)
    return 0;  // closed during the lookup
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return 3;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_nSocket = fd;
    m_server = server;
    m_nSessionId1 = 0;
    m_nSessionId2 = 0;
  }
  // The session's clock starts as the login leaves.
  DWORD lastKeepAlive = GetTickCount();
  m_dwLastReply = lastKeepAlive;
  const std::string login = BuildLoginMsg(CHSMSG_LOGIN, m_szUserName, m_szPassword);
  SendToServer(login.data(), login.size());
  unsigned char buf[1500];
  for (;;) {
    if (m_nRun.load() == 0)
      return 0;
    // Waits in steps: the clock (a test clock too) is looked at between them,
    // and Stop wakes the wait at once.
    pollfd p[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    int w = poll(p, m_wakeFd >= 0 ? 2 : 1, kWaitStepMs);
    if (w < 0 && errno != EINTR)
      return 5;
    if (m_nRun.load() == 0)
      return 0;
    if (w > 0 && (p[0].revents & (POLLERR | POLLNVAL)))
      return 5;
    if (w > 0 && (p[0].revents & POLLIN)) {
      sockaddr_in from{};
      socklen_t fromLen = sizeof(from);
      ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 0) {
        // An ICMP "port unreachable" from an earlier send surfaces here as
        // ECONNREFUSED: the server is not there, which the silence limit handles.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNREFUSED)
          return 4;
      } else if (from.sin_family == AF_INET && from.sin_addr.s_addr == server.sin_addr.s_addr &&
                 from.sin_port == server.sin_port) {
        // Only the server may speak on this session; anything else is dropped.
        OnRecv(buf, static_cast<int>(n));
      }
    }

    const DWORD now = GetTickCount();
    if (now - lastKeepAlive >= kKeepAliveMs) {
      std::uint32_t id1, id2;
      {
        std::lock_guard<std::mutex> g(m_lock);
        id1 = m_nSessionId1;
        id2 = m_nSessionId2;
      }
      const std::string ka = BuildKeepAliveMsg(id1, id2);
      SendToServer(ka.data(), ka.size());
      lastKeepAlive = now;
    }
    if (now - m_dwLastReply >= kSilenceMs)
      return 6;
  }
}

void CUdpLogin::NoticeTaken()
{
  int n = m_nNoticesWaiting.load();
  while (n > 0 && !m_nNoticesWaiting.compare_exchange_weak(n, n - 1)) {
  }
}

void CUdpLogin::OnRecv(const unsigned char* buf, int len)
{
  if (len < 0)
    return;
  AlarmSvrDatagram d = ParseAlarmSvrDatagram(buf, static_cast<size_t>(len));
  switch (d.kind) {
    case AlarmSvrDatagram::kNotify: {
      WriteLog(6, "UdpLogin: recv CHSMSG_DEVALARM_NOTIFY message.");
      const auto now = std::chrono::steady_clock::now();
      if (m_nNoticesWaiting.load() >= kMaxNoticesWaiting) {
        if (m_nNoticesDropped++ == 0 && m_dropsSince == std::chrono::steady_clock::time_point{}) {
          m_dropsSince = now;
          WriteLog(-2, "UdpLogin: the alarm server sends notices faster than the window takes them; the "
                       "surplus is dropped.");
        }
        break;
      }
      // The count of those dropped, at most every 10 s while it goes on.
      if (m_dropsSince != std::chrono::steady_clock::time_point{} && now - m_dropsSince >= std::chrono::seconds(10)) {
        if (m_nNoticesDropped > 0)
          WriteLog(-2, "UdpLogin: %llu notices of the alarm server were dropped.",
                   static_cast<unsigned long long>(m_nNoticesDropped));
        m_dropsSince = m_nNoticesDropped > 0 ? now : std::chrono::steady_clock::time_point{};
        m_nNoticesDropped = 0;
      }
      ++m_nNoticesWaiting;
      if (!PostMessage(m_hMsgWnd.load(), WM_ALARM_SVR_NOTIFY, 2, platform::Payload::Make(d.notify)))
        NoticeTaken();
      break;
    }
    case AlarmSvrDatagram::kNotifyTooShort:
      WriteLog(6, "UdpLogin: recv CHSMSG_DEVALARM_NOTIFY message.");
      WriteLog(6, "UdpLogin: recv CHSMSG_DEVALARM_NOTIFY message error, nBufLen < "
                  "sizeof(CHS_DevAlarmNotify)");
      break;
    case AlarmSvrDatagram::kLoginRefused:
      PostStatus(7);
      break;
    case AlarmSvrDatagram::kLoginAccepted: {
      std::lock_guard<std::mutex> g(m_lock);
      m_nSessionId1 = d.id1;
      m_nSessionId2 = d.id2;
      m_bLoggedIn.store(true);
      break;
    }
    case AlarmSvrDatagram::kKeepAliveResp:
      m_dwLastReply = GetTickCount();
      m_bKeepAliveAnswered.store(true);
      break;
    case AlarmSvrDatagram::kIgnored:
      break;
  }
}

void CUdpLogin::Logout()
{
  std::lock_guard<std::mutex> g(m_lock);
  if ((m_nSessionId1 == 0 && m_nSessionId2 == 0) || m_nSocket < 0)
    return;
  // The socket does not block: a full send buffer drops the notice.
  const std::string msg = BuildLoginMsg(CHSMSG_LOGOUT, m_szUserName, m_szPassword);
  sendto(m_nSocket, msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&m_server),
         sizeof(m_server));
  m_nSessionId1 = 0;
  m_nSessionId2 = 0;
}
