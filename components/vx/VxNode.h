#pragma once
// One node of the cascade: the forwarding service toward parent nodes and
// the logins to child nodes, over one I/O thread. The VX_ functions of
// VxApi.h act on one process-wide Node (VxDefaultNode); tests and tools may
// make more, each with its own sockets, threads and message window.
//
// Threads: every call may come from any thread except Login, which waits
// for the network and must not run on the UI thread. Messages are posted
// from the I/O thread; the login check is sent to the window from a worker
// thread, so the I/O thread never waits for the application.

#include <cstdint>
#include <memory>

#include "components/blocks/DevAlarmInfo.h"
#include "components/vx/VxTypes.h"
#include "platform/MessageWindow.h"

namespace vx {

struct Timings {
  int pingMs = 10000;   // a side that received nothing for this long sends PING
  int deadMs = 30000;   // ... and after this long the peer is lost
  int loginMs = 10000;  // connect, challenge, check and answer of one login
};

class Node {
 public:
  Node();
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Starts the I/O thread (again after Release); 1 when running.
  int Init();
  // Stops the service, ends every login, joins the threads. The message
  // window must be gone or its thread free: a pending login check is sent
  // to it.
  void Release();
  void SetMsgWnd(platform::HWND hwnd);
  // In force for every connection accepted or started after it returns.
  void SetTimings(const Timings& t);

  // Forwarding service toward parents.
  int StartVX(const char* localAddress, int port, int channelUsers, int systemUsers);
  void StopVX();
  int ModifyChannelCount(int channelUsers, int systemUsers);
  // The port the service listens on (the one chosen when started with 0).
  int ServicePort() const;
  int ParentCount() const;

  // Answers and reports toward parents.
  void RspDeviceList(int result, int conn, const VSS_DEV_ITEM* items, int count);
  void NotifyUpdateDeviceList();
  void ReportDeviceState(const char* key, int ch, int state);
  void ReportAlarmInfo(const char* key, int ch, const DEV_ALARM_INFO* alarm);

  // Logins to child nodes.
  VX_HANDLE Login(const char* address, int port, const char* user, const char* digest);
  void LoginOut(VX_HANDLE h);
  int InviteDeviceList(VX_HANDLE h);
  int IsInnerIp(VX_HANDLE h);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Node& DefaultNode();

// True for loopback, private and link-local IPv4 addresses (dotted text).
bool IsInnerAddress(const char* dotted);

}  // namespace vx
