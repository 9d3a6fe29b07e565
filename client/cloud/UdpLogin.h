// One session with the cloud alarm server: logs the account in over UDP,
// keeps the session alive and hands every notice to the message window.
//
// Posts WM_ALARM_SVR_STATUS (wParam: end code) when the session ends or the
// login is refused, and WM_ALARM_SVR_NOTIFY (wParam 2, payload: a
// CHS_DevAlarmNotify copy) for each notice. End codes:
//   1 socket library   2 host not resolvable   3 no socket   4 receive error
//   5 wait error       6 no keep-alive reply for 22 s       7 login refused
//
// The host name is resolved on the session's own thread only. Owners end a
// session with CThread::Release and a short bound: a thread still inside a
// slow name lookup keeps its object alive until the lookup returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <netinet/in.h>

#include <chrono>

#include "platform/MessageWindow.h"
#include "platform/Thread.h"

class CUdpLogin : public CThread {
public:
  CUdpLogin(const char* userName, const char* password, const char* host, unsigned short port);
  ~CUdpLogin() override;

  void SetMsgWnd(platform::HWND hwnd) { m_hMsgWnd.store(hwnd); }
  DWORD Run() override;
  // Tells the server the session ends, at the address the session resolved;
  // UI thread, while the loop may run. Never resolves and never waits.
  void Logout();
  // True once a login reply was accepted in this session.
  bool HadSession() const { return m_bLoggedIn.load(); }
  // True once the server answered a keep-alive in this session.
  bool HadKeepAliveReply() const { return m_bKeepAliveAnswered.load(); }
  // The window took one of the notices posted to it (any thread). At most
  // kMaxNoticesWaiting wait for the window; a server sending more while the
  // window is behind loses the surplus, told in the log.
  void NoticeTaken();
  static constexpr int kMaxNoticesWaiting = 256;
  // The burst of notices the receive buffer is sized for (a datagram takes
  // about twice its 1,232 bytes there). What the system drops beyond its room
  // is counted in the log, at the end of a burst and every 10 s while one
  // lasts, and so is what the window could not take and every malformed
  // datagram refused unread.
  static constexpr int kBurstNotices = 2000;
  static constexpr int kReceiveBufferBytes = kBurstNotices * 4096;
  static constexpr int kReadsPerWake = 256;

  static constexpr DWORD kKeepAliveMs = 7000;
  static constexpr DWORD kSilenceMs = 22000;
  static constexpr int kWaitStepMs = 100;
protected:
  // Clears the run flag and wakes the loop's wait.
  void OnStopRequested() override;

private:
  int SessionLoop();
  void OnRecv(const unsigned char* buf, int len);
  void PostStatus(int code);
  bool SendToServer(const void* data, size_t len);
  void Wake();
  void SizeReceiveBuffer(int fd);
  void CountSystemDrops(std::uint32_t total);
  // Logs the counts of dropped notices and refused datagrams: now, or when
  // 10 s passed since the first one not yet told.
  void FlushDropCounts(bool now);
  // Adds n to one of the counts below and starts the 10 s of the next line.
  void CountDrop(std::uint64_t& counter, std::uint64_t n = 1);

  char m_szUserName[64] = {0};
  char m_szPassword[64] = {0};
  char m_szHost[260] = {0};
  unsigned short m_nPort;

  std::mutex m_lock;  // socket, server address and session ids
  int m_nSocket = -1;
  sockaddr_in m_server{};
  std::uint32_t m_nSessionId1 = 0;
  std::uint32_t m_nSessionId2 = 0;

  std::atomic<int> m_nRun{1};
  std::atomic<int> m_nNoticesWaiting{0};
  // The loop's thread only: notices the window could not take, datagrams the
  // system dropped (its running count as last read), malformed datagrams
  // refused, since the last log line.
  std::uint64_t m_nNoticesDropped = 0;
  std::uint64_t m_nSystemDropped = 0;
  std::uint64_t m_nRefused = 0;
  std::uint32_t m_nSystemDropsSeen = 0;
  int m_nReceiveBufferBytes = 0;
  std::chrono::steady_clock::time_point m_dropsSince{};
  std::atomic<platform::HWND> m_hMsgWnd{0};
  std::atomic<bool> m_bLoggedIn{false};
  std::atomic<bool> m_bKeepAliveAnswered{false};
  DWORD m_dwLastReply = 0;  // loop thread only
  int m_wakeFd = -1;        // eventfd: Stop wakes the loop's wait at once
};
