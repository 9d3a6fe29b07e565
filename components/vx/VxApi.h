#pragma once
// The node library: makes the client one node of a cascade of surveillance
// nodes. 64 functions, five callbacks, and the messages 9024..9088 that it
// posts to the window given with VX_SetMsgWnd (ids in platform/WinMessages.h;
// objects and payloads in VxTypes.h).
//
// Threads
// - VX_Init / VX_Release and VX_SetMsgWnd on the UI thread. VX_ReportAVData
//   is called on the client's poll threads (under the stream's lock: it
//   never waits; while the library's I/O thread is idle with nothing queued
//   it writes the frame to the parents' sockets itself, without blocking,
//   else it queues it), the replay and download reports on the client's
//   worker threads;
//   every other call comes from the UI thread. No call waits for the UI
//   thread.
// - Messages are posted (platform PostMessage) in arrival order per
//   connection: wParam = the object of the message (or 0), payload = a
//   VxMessage holding the lParam and owning the objects. WM_VX_LOGIN_CHECK
//   alone is sent (platform SendMessage, payload VxLoginCheck) from a library
//   thread that the UI thread never waits for, so a node logging in to itself
//   cannot deadlock; a login that gets no answer fails after a bounded time.
// - Callbacks run on the library's threads. VX_InviteCloseDeviceVideo,
//   VX_InviteReplayStop, VX_InviteReplayStopByDate, VX_InviteDloadStop,
//   VX_LoginOut, VX_SetRealDataCallback(nullptr, ...) and VX_Release return
//   only when no callback for what they end is still running, and they hold
//   no lock that a callback needs.
// - Reports (device state, alarms, list changes) go to every logged-in
//   parent; answers that carry a connection id go to that connection only.
//
// Objects a message hands over are freed with VX_Delete(object, 1); an array
// or text held inside one with VX_Delete(inner, 2). Handles are small
// integers, never pointers.

#include <cstdint>

#include "components/blocks/DevAlarmInfo.h"
#include "components/blocks/MediaBlocks.h"
#include "components/vx/VxTypes.h"
#include "platform/MessageWindow.h"

// Callbacks. Each returns what the table of the client says (1 handled).
// Live frame of a watched platform channel; context = the pane's player.
using VxRealDataCallback = int (*)(int unused1, int unused2, int unused3, int kind,
                                   const unsigned char* data, int size,
                                   const VX_FRAME_HEADER* header, void* context);
// Which login handle serves key: 0 = this node; context = the main window.
using VxGetUserIdCallback = VX_HANDLE (*)(const char* key, int unused1, int unused2, void* context);
// Frame of a by-file replay.
using VxRealReplayCallback = int (*)(int unused1, int unused2, int unused3, int unused4, int kind,
                                     const unsigned char* data, int size,
                                     const VX_FRAME_HEADER* header, const char* filePath,
                                     void* context);
// Frame (with the file's descriptions) of a by-date replay.
using VxReplayByDateCallback = int (*)(int unused1, const char* key, int value1, int channel,
                                       int kind, const unsigned char* data, int size,
                                       const VX_FRAME_HEADER* header,
                                       const media::VideoParams* video,
                                       const media::AudioParams* audio, int firstFrame,
                                       int lengthSeconds, int startSecond, void* context);
// Data of a download.
using VxDownloadDataCallback = int (*)(int unused1, int unused2, int unused3, int unused4,
                                       int unused5, const unsigned char* data, int length,
                                       std::int64_t offset, std::int64_t total,
                                       const char* filePath, void* context);

// VX_Delete modes.
constexpr int kVxDeleteObject = 1;
constexpr int kVxDeleteInner = 2;

// PTZ direction codes of VX_SetPtzDirection.
constexpr int kVxPtzUp = 1, kVxPtzDown = 2, kVxPtzLeft = 3, kVxPtzRight = 4, kVxPtzLeftUp = 5,
              kVxPtzLeftDown = 6, kVxPtzRightUp = 7, kVxPtzRightDown = 8, kVxPtzStop = 9,
              kVxPtzIrisOpen = 10, kVxPtzIrisClose = 11, kVxPtzFocusFar = 12,
              kVxPtzFocusNear = 13, kVxPtzZoomTele = 14, kVxPtzZoomWide = 15;

// ---- Life and callbacks (9)
int VX_Init();
void VX_Release();
void VX_SetMsgWnd(platform::HWND hwnd);
void VX_SetGetUserIdCallback(VxGetUserIdCallback cb, void* context);
void VX_SetRealReplayCallback(VxRealReplayCallback cb, void* context);
void VX_SetDownloadRealDataCallback(VxDownloadDataCallback cb, void* context);
void VX_SetReplayByDateCallback(VxReplayByDateCallback cb, void* context);
void VX_SetRealDataCallback(VxRealDataCallback cb, const char* key, int stream, int ch, void* context);
void VX_Delete(void* object, int mode);

// ---- Node service toward a parent (18)
void VX_RspDeviceList(int result, int conn, const VSS_DEV_ITEM* items, int count);
void VX_NotifyUpdateDeviceList();
void VX_ReportDeviceState(const char* key, int ch, int state);
void VX_ReportAlarmInfo(const char* key, int ch, const DEV_ALARM_INFO* alarm);
VX_HANDLE VX_RspDeviceVideo(int result, const char* key, int stream, int ch, int third, int conn,
                            const media::VideoParams* video, const media::AudioParams* audio);
void VX_ReportAVData(VX_HANDLE video, const char* key, int stream, int ch, int kind,
                     const unsigned char* data, int size, const VX_FRAME_HEADER* header);
void VX_CloseDeviceVideo(VX_HANDLE video);
void VX_RspReplaySearch(int result, int requestId, int conn, const char* key, int media,
                        int source, int count, const char* resultText);
void VX_RspReplaySearchByDate(int result, int requestId, int conn,
                              const VX_DATE_SEARCH_REQUEST* request, int ch,
                              const char* minuteMap, const VX_OLE_DATE* day);
void VX_RspReplayStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request,
                       int stream, int ch, const media::VideoParams* video,
                       const media::AudioParams* audio, const char* filePath, int lengthSeconds);
void VX_ReportReplayData(int requestId, int conn, const char* key, int stream, int ch, int kind,
                         const unsigned char* data, int size, const VX_FRAME_HEADER* header,
                         const char* filePath);
void VX_NotifyReplayStop(int requestId, int conn, const char* key, int stream, int ch,
                         const char* filePath);
void VX_ReportReplayDataByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request,
                               int ch, int kind, const unsigned char* data, int size,
                               const VX_FRAME_HEADER* header, const media::VideoParams* video,
                               const media::AudioParams* audio, int firstFrame,
                               int lengthSeconds, int startSecond);
void VX_NotifyReplayStopByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request, int ch);
void VX_RspDloadStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request,
                      int stream, int ch, int one, std::int64_t fileSize, const char* filePath);
void VX_ReportDloadData(int requestId, int conn, const char* key, int stream, int ch, int one,
                        const unsigned char* data, int length, std::int64_t offset,
                        std::int64_t total, const char* filePath);
void VX_NotifyDloadStop(int requestId, int conn, const char* key, int stream, int ch,
                        const char* filePath);
void VX_RspInvitePreset(const char* key, int zero, int ch, const char* presetList);

// ---- Forwarding service (3)
int VX_StartVX(const char* localAddress, int port, int channelUsers, int systemUsers);
void VX_StopVX();
int VX_ModifyChannelCount(int channelUsers, int systemUsers);

// ---- Client of child servers (34)
VX_HANDLE VX_Login(const char* address, int port, const char* user, const char* digest);
void VX_LoginOut(VX_HANDLE h);
int VX_InviteDeviceList(VX_HANDLE h);
int VX_IsInnerIp(VX_HANDLE h);
void VX_InviteDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch);
void VX_InviteCloseDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch);
void VX_SetPtzDirection(VX_HANDLE h, const char* key, int stream, int ch, int direction,
                        int panSpeed, int tiltSpeed);
void VX_SetPtzAdvance(VX_HANDLE h, const char* key, int stream, int ch, int code);
void VX_SetPtzPreset(VX_HANDLE h, const char* key, int zero, int ch, int mode, const char* preset);
void VX_InvitePreset(VX_HANDLE h, const char* key, int zero, int ch);
void VX_InviteReplaySearch(VX_HANDLE h, const char* key, int stream, int ch, int media,
                           int recordKind, int source, int page, const SYSTEMTIME* start,
                           const SYSTEMTIME* end, std::int64_t minSize, std::int64_t maxSize);
void VX_InviteReplaySearchByDate(VX_HANDLE h, const char* key, int ch, const SYSTEMTIME* day);
void VX_InviteReplayStart(VX_HANDLE h, const char* key, int stream, int ch, int one, const char* filePath);
void VX_InviteReplayStop(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);
void VX_InviteReplayPause(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);
void VX_InvitePeplayContinue(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);
void VX_InviteModuleReplayPause(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);
void VX_InviteModulePeplayContinue(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);
void VX_InviteReplayPre(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);
void VX_InviteReplayNext(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);
void VX_InviteReplaySeek(VX_HANDLE h, const char* key, int stream, int ch, int second, const char* filePath);
void VX_InviteReplaySpeed(VX_HANDLE h, const char* key, int stream, int ch, int speed, const char* filePath);
void VX_InviteReplayStartByDate(VX_HANDLE h, const char* key, int ch, const VX_OLE_DATE* day, int startSecond);
void VX_InviteReplayStopByDate(VX_HANDLE h, const char* key, int ch);
void VX_InviteReplayPauseByDate(VX_HANDLE h, const char* key, int ch);
void VX_InvitePeplayContinueByDate(VX_HANDLE h, const char* key, int ch);
void VX_InviteModuleReplayByDatePause(VX_HANDLE h, const char* key, int ch);
void VX_InviteModulePeplayByDateContinue(VX_HANDLE h, const char* key, int ch);
void VX_InviteReplayPreByDate(VX_HANDLE h, const char* key, int ch);
void VX_InviteReplayNextByDate(VX_HANDLE h, const char* key, int ch);
void VX_InviteReplaySeekByDate(VX_HANDLE h, const char* key, int ch, int second);
void VX_InviteReplaySpeedByDate(VX_HANDLE h, const char* key, int ch, int speed);
int VX_InviteDloadStart(VX_HANDLE h, const char* key, int stream, int ch, int one, const char* filePath);
void VX_InviteDloadStop(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath);
