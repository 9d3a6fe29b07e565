#include "cloud/UdpLogin.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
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

// One datagram and, when the system reports it (SO_RXQ_OVFL), its running
// count of datagrams this socket dropped for want of room.
ssize_t ReceiveOne(int fd, unsigned char* buf, size_t size, sockaddr_in& from, std::uint32_t& drops, bool& known)
{
  iovec iov{buf, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
  msghdr m{};
  m.msg_name = &from;
  m.msg_namelen = sizeof(from);
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof(control);
  const ssize_t n = recvmsg(fd, &m, 0);
  if (n < 0)
    return n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
      std::memcpy(&drops, CMSG_DATA(c), sizeof(drops));
      known = true;
    }
  return n;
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
  FlushDropCounts(true);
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
  SizeReceiveBuffer(fd);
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
      // Everything queued is read at once: a burst waits in the receive
      // buffer no longer than it must.
      for (int i = 0; i < kReadsPerWake; ++i) {
        sockaddr_in from{};
        std::uint32_t systemDrops = 0;
        bool dropsKnown = false;
        const ssize_t n = ReceiveOne(fd, buf, sizeof(buf), from, systemDrops, dropsKnown);
        if (n < 0) {
          // An ICMP "port unreachable" from an earlier send surfaces here as
          // ECONNREFUSED: the server is not there, which the silence limit handles.
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED)
            break;
          return 4;
        }
        if (dropsKnown)
          CountSystemDrops(systemDrops);
        if (from.sin_family == AF_INET && from.sin_addr.s_addr == server.sin_addr.s_addr &&
            from.sin_port == server.sin_port) {
          // Only the server may speak on this session; anything else is dropped.
          OnRecv(buf, static_cast<int>(n));
        }
      }
    } else if (w == 0) {
      // The socket went quiet: a burst is over, and what it lost is told.
      FlushDropCounts(true);
    }
    FlushDropCounts(false);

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

void CUdpLogin::SizeReceiveBuffer(int fd)
{
  // Room for a burst of notices; beyond the system's limit for an ordinary
  // user (net.core.rmem_max) the buffer stays smaller, which the log says,
  // and the system's count of what it drops is read with every datagram.
  const int want = kReceiveBufferBytes;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof(want)) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof(want));
  int got = 0;
  socklen_t len = sizeof(got);
  getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len);
  m_nReceiveBufferBytes = got;
  const int one = 1;
  const bool counted = setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof(one)) == 0;
  m_nSystemDropsSeen = 0;
  static std::atomic<bool> told{false};
  if ((got < want || !counted) && !told.exchange(true))
    WriteLog(-2, "UdpLogin: the receive buffer holds %d bytes of the %d wanted for a burst of %d notices "
                 "(the system's limit, net.core.rmem_max)%s.",
             got, want, kBurstNotices,
             counted ? "; what the system drops is counted in the log" : "; the system does not count what it drops");
}

void CUdpLogin::CountSystemDrops(std::uint32_t total)
{
  // A running count of the socket's, in unsigned arithmetic over its wrap.
  const std::uint32_t more = total - m_nSystemDropsSeen;
  m_nSystemDropsSeen = total;
  if (more == 0)
    return;
  CountDrop(m_nSystemDropped, more);
}

void CUdpLogin::CountDrop(std::uint64_t& counter, std::uint64_t n)
{
  counter += n;
  if (m_dropsSince == std::chrono::steady_clock::time_point{})
    m_dropsSince = std::chrono::steady_clock::now();
}

void CUdpLogin::FlushDropCounts(bool now)
{
  if (m_nNoticesDropped == 0 && m_nSystemDropped == 0 && m_nRefused == 0)
    return;
  // While a flood goes on, at most every 10 s; at its end at once.
  if (!now && std::chrono::steady_clock::now() - m_dropsSince < std::chrono::seconds(10))
    return;
  if (m_nNoticesDropped > 0)
    WriteLog(-2, "UdpLogin: %llu notices of the alarm server were dropped.",
             static_cast<unsigned long long>(m_nNoticesDropped));
  if (m_nSystemDropped > 0)
    WriteLog(-2, "UdpLogin: %llu datagrams of the alarm server were dropped by the system, its receive buffer "
                 "(%d bytes) full.",
             static_cast<unsigned long long>(m_nSystemDropped), m_nReceiveBufferBytes);
  if (m_nRefused > 0)
    WriteLog(-2, "UdpLogin: %llu malformed datagrams of the alarm server were refused.",
             static_cast<unsigned long long>(m_nRefused));
  m_nNoticesDropped = 0;
  m_nSystemDropped = 0;
  m_nRefused = 0;
  m_dropsSince = {};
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
      if (m_nNoticesWaiting.load() >= kMaxNoticesWaiting) {
        if (m_nNoticesDropped == 0 && m_nSystemDropped == 0)
          WriteLog(-2, "UdpLogin: the alarm server sends notices faster than the window takes them; the "
                       "surplus is dropped.");
        CountDrop(m_nNoticesDropped);
        break;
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
      CountDrop(m_nRefused);
      break;
    case AlarmSvrDatagram::kRefused:
      CountDrop(m_nRefused);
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
