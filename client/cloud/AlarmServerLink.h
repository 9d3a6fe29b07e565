// The main window's side of the alarm-server link: starts a session after a
// cloud login, starts a new one when a session ends or its login is refused
// (after a pause that grows while the server stays unreachable or refuses;
// a refusal is told once), and applies the server's notices to the device
// list. Nothing here waits on the network: the session resolves and talks on
// its own thread, the new devices' lists are fetched and read on one worker
// at a time whose result comes back as a message, and ending a session waits at most
// kStopBoundMs (a session still inside a name lookup is kept until it ends).
#pragma once

#include <QObject>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageWindow.h"
#include "platform/Timers.h"

class CloudDeviceHost;
class CThread;
class CUdpLogin;
struct CHS_DevAlarmNotify;
struct AlarmNotice;

class AlarmServerLink {
public:
  AlarmServerLink(CloudDeviceHost& host, platform::HWND msgWnd);
  // Logs out and ends the session.
  ~AlarmServerLink();
  AlarmServerLink(const AlarmServerLink&) = delete;
  AlarmServerLink& operator=(const AlarmServerLink&) = delete;

  // Starts a session for g_LoginSession (the start-up timer calls it).
  void Start();
  // Logs out of the server and deletes the session (main window closing).
  void Close();

  // WM_ALARM_SVR_STATUS and WM_ALARM_SVR_NOTIFY, forwarded by the main window.
  void OnAlarmSvrStatus(WPARAM code);
  void OnAlarmSvrNotify(WPARAM wParam, platform::Payload& payload);
  // Applies one notice (the handler's work once the payload is unpacked).
  void ApplyNotice(const CHS_DevAlarmNotify& notify);

  bool HasSession() const { return static_cast<bool>(m_pUdpLogin); }
  // Device-list fetches whose result has not been handled: one at most (a
  // notice of new devices starts one, or waits for the one running).
  int FetchesRunning() const;
  // Notices of new devices whose fetch has not started.
  std::size_t FetchesWaiting() const { return m_pendingFetches.size(); }
  CUdpLogin* Session() const { return m_pUdpLogin.get(); }
  unsigned RetryDelayMs() const { return m_nRetryDelayMs; }
  bool RetryPending() const { return m_timers.IsTimerSet(kRetryTimer); }

  // The server's UDP port: the cloud settings' alarm port unless set here.
  void SetServerPort(unsigned short port) { m_nPort = port; }

  static constexpr unsigned kFirstRetryMs = 1000;
  static constexpr unsigned kMaxRetryMs = 60000;
  static constexpr DWORD kStopBoundMs = 200;
  static constexpr std::size_t kMaxPendingFetches = 1024;

private:
  static constexpr UINT_PTR kRetryTimer = 1;
  void OnTimer(UINT_PTR id);
  void EndSession();
  void FetchNewDevices(const std::string& devId);
  void NextFetch();
  LRESULT OnWorkerMessage(UINT msg, platform::Payload& payload);
  void ReapFetches(DWORD boundMs);
  void ReplaceAddresses(const std::string& devId, const AlarmNotice& notice);
  // At once, or once on the next turn for the notices handled meanwhile.
  void RebuildTrees();

  CloudDeviceHost& m_host;
  platform::HWND m_hMsgWnd;
  unsigned short m_nPort;
  std::unique_ptr<CUdpLogin> m_pUdpLogin;
  unsigned m_nRetryDelayMs = kFirstRetryMs;
  bool m_bClosed = false;
  bool m_bRefusalShown = false;  // until a session answers a keep-alive
  std::vector<std::unique_ptr<CThread>> m_fetches;  // the one running (or ending)
  std::string m_fetchingDevId;                     // the device of the one running
  std::deque<std::string> m_pendingFetches;        // devices whose notice waits for it
  unsigned m_nFetchesDropped = 0;
  platform::TimerHost m_timers;
  platform::MessageWindow m_workerWnd;  // the fetches' results arrive here
  bool m_bDeferRebuild = false;
  bool m_bRebuildQueued = false;
  QObject m_turns;  // the context of the rebuild queued for the next turn
};
