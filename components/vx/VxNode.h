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
#include "components/blocks/MediaBlocks.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxTypes.h"
#include "platform/MessageWindow.h"

namespace vx {

struct Timings {
  int pingMs = 10000;   // a side that received nothing for this long sends PING
  int deadMs = 30000;   // ... and after this long the peer is lost
  int loginMs = 10000;  // connect, challenge, check and answer of one login
  int creditWaitMs = 60000;  // a session's data waiting this long for its parent's credit is logged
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

  // Data callbacks (VxApi.h): each node has its own.
  void SetRealDataCallback(VxRealDataCallback cb, const char* key, int stream, int ch, void* context);
  void SetRealReplayCallback(VxRealReplayCallback cb, void* context);
  void SetDownloadRealDataCallback(VxDownloadDataCallback cb, void* context);
  void SetReplayByDateCallback(VxReplayByDateCallback cb, void* context);

  // Live video, camera control, search, replay and download toward parents
  // (the VX_ functions of the same names).
  VX_HANDLE RspDeviceVideo(int result, const char* key, int stream, int ch, int conn,
                           const media::VideoParams* video, const media::AudioParams* audio);
  void ReportAVData(VX_HANDLE video, const char* key, int stream, int ch, int kind, const unsigned char* data,
                    int size, const VX_FRAME_HEADER* header);
  void CloseDeviceVideo(VX_HANDLE video);
  void RspInvitePreset(const char* key, int ch, const char* presetList);
  void RspReplaySearch(int result, int requestId, int conn, const char* key, int media, int source, int count,
                       const char* resultText);
  void RspReplaySearchByDate(int result, int requestId, int conn, const VX_DATE_SEARCH_REQUEST* request, int ch,
                             const char* minuteMap, const VX_OLE_DATE* day);
  void RspReplayStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request, int stream, int ch,
                      const media::VideoParams* video, const media::AudioParams* audio, const char* filePath,
                      int lengthSeconds);
  void ReportReplayData(int requestId, int conn, const char* key, int stream, int ch, int kind,
                        const unsigned char* data, int size, const VX_FRAME_HEADER* header, const char* filePath);
  void NotifyReplayStop(int requestId, int conn, const char* key, int stream, int ch, const char* filePath);
  void ReportReplayDataByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request, int ch, int kind,
                              const unsigned char* data, int size, const VX_FRAME_HEADER* header,
                              const media::VideoParams* video, const media::AudioParams* audio, int firstFrame,
                              int lengthSeconds, int startSecond);
  void NotifyReplayStopByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request, int ch);
  void RspDloadStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request, int stream, int ch,
                     std::int64_t fileSize, const char* filePath);
  void ReportDloadData(int requestId, int conn, const char* key, int stream, int ch, const unsigned char* data,
                       int length, std::int64_t offset, std::int64_t total, const char* filePath);
  void NotifyDloadStop(int requestId, int conn, const char* key, int stream, int ch, const char* filePath);

  // The same toward a child (login handle h).
  void InviteDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch);
  void InviteCloseDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch);
  // type: the camera-control frame (direction, preset list, preset, advance).
  void SendPtz(VX_HANDLE h, int type, const VX_PTZ_REQUEST& request);
  void InviteReplaySearch(VX_HANDLE h, const VX_SEARCH_REQUEST& request);
  void InviteReplaySearchByDate(VX_HANDLE h, const VX_DATE_SEARCH_REQUEST& request);
  void InviteReplayStart(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);
  // message: 9050 (value = control code), 9051 (second) or 9052 (speed).
  void ReplayControl(VX_HANDLE h, const char* key, int stream, int ch, int message, int value,
                     const char* filePath);
  void InviteReplayStartByDate(VX_HANDLE h, const char* key, int ch, int year, int month, int day, int startSecond);
  // message: 9082 (value = control code), 9084 (second) or 9086 (speed).
  void DateReplayControl(VX_HANDLE h, const char* key, int ch, int message, int value);
  int InviteDloadStart(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);
  void InviteDloadStop(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Node& DefaultNode();

// True for loopback, private and link-local IPv4 addresses (dotted text).
bool IsInnerAddress(const char* dotted);

}  // namespace vx
