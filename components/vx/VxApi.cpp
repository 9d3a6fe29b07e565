// The VX_ functions: the process-wide node (VxNode.h) and the callbacks the
// client hands over.
#include "components/vx/VxApi.h"

#include <cstdio>
#include <mutex>

#include "components/blocks/CivilDate.h"
#include "components/vx/VxNode.h"
#include "components/vx/VxProto.h"
#include "components/vx/VxProtoMedia.h"
#include "platform/WinMessages.h"

namespace {

// The library routes a request by the device lists its children sent (a
// child whose list names the key's node at its top serves it), so the
// application's answer to the same question is kept but not needed.
struct Callbacks {
  // Guards the two fields below as a pair, so a function is not stored with another call's
  // context.
  std::mutex mutex;
  VxGetUserIdCallback userId = nullptr;
  void* userIdContext = nullptr;
};

// Created at the first call and never freed, so it stays usable while other static objects are
// being destroyed at exit.
Callbacks& Cb() {
  static Callbacks* c = new Callbacks;
  return *c;
}

}  // namespace

// Like the other calls that reach the node, this acts on the one DefaultNode, so all callers in
// the process share its state.
int VX_Init() { return vx::DefaultNode().Init(); }

void VX_Release() { vx::DefaultNode().Release(); }

void VX_SetMsgWnd(platform::HWND hwnd) { vx::DefaultNode().SetMsgWnd(hwnd); }

// Replaces the previous pair under the lock; a null callback clears it. Nothing goes to the node.
void VX_SetGetUserIdCallback(VxGetUserIdCallback cb, void* context) {
  std::lock_guard<std::mutex> lock(Cb().mutex);
  Cb().userId = cb;
  Cb().userIdContext = context;
}

// The context pointer goes to the node together with the callback and is not looked at here.
void VX_SetRealReplayCallback(VxRealReplayCallback cb, void* context) {
  vx::DefaultNode().SetRealReplayCallback(cb, context);
}

void VX_SetDownloadRealDataCallback(VxDownloadDataCallback cb, void* context) {
  vx::DefaultNode().SetDownloadRealDataCallback(cb, context);
}

void VX_SetReplayByDateCallback(VxReplayByDateCallback cb, void* context) {
  vx::DefaultNode().SetReplayByDateCallback(cb, context);
}

// Unlike the other callback setters, this one also names a device key, stream and channel.
void VX_SetRealDataCallback(VxRealDataCallback cb, const char* key, int stream, int ch, void* context) {
  vx::DefaultNode().SetRealDataCallback(cb, key, stream, ch, context);
}

// The count belongs to the items array and must match it; both are passed on as given.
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

// Takes the same two user counts as VX_StartVX, without an address or port.
int VX_ModifyChannelCount(int channelUsers, int systemUsers) {
  return vx::DefaultNode().ModifyChannelCount(channelUsers, systemUsers);
}

// The caller supplies the digest ready made; nothing is hashed here. The handle returned is the
// node's own, passed back unchanged.
VX_HANDLE VX_Login(const char* address, int port, const char* user, const char* digest) {
  return vx::DefaultNode().Login(address, port, user, digest);
}

void VX_LoginOut(VX_HANDLE h) { vx::DefaultNode().LoginOut(h); }

int VX_InviteDeviceList(VX_HANDLE h) { return vx::DefaultNode().InviteDeviceList(h); }

int VX_IsInnerIp(VX_HANDLE h) { return vx::DefaultNode().IsInnerIp(h); }

// ---- live video and camera control toward parents

VX_HANDLE VX_RspDeviceVideo(int result, const char* key, int stream, int ch, int /*third*/, int conn,
                            const media::VideoParams* video, const media::AudioParams* audio) {
  // The unnamed argument is accepted for the signature's sake and not passed on. The node's handle
  // is returned for use as the video argument of VX_ReportAVData and VX_CloseDeviceVideo.
  return vx::DefaultNode().RspDeviceVideo(result, key, stream, ch, conn, video, audio);
}

void VX_ReportAVData(VX_HANDLE video, const char* key, int stream, int ch, int kind, const unsigned char* data,
                     int size, const VX_FRAME_HEADER* header) {
  vx::DefaultNode().ReportAVData(video, key, stream, ch, kind, data, size, header);
}

void VX_CloseDeviceVideo(VX_HANDLE video) { vx::DefaultNode().CloseDeviceVideo(video); }

// The unnamed second argument is dropped, so a preset answer is told apart by key and channel
// alone.
void VX_RspInvitePreset(const char* key, int /*zero*/, int ch, const char* presetList) {
  vx::DefaultNode().RspInvitePreset(key, ch, presetList);
}

// ---- record search, replay and download toward parents

void VX_RspReplaySearch(int result, int requestId, int conn, const char* key, int media, int source, int count,
                        const char* resultText) {
  // The result comes first and the request id second, both plain integers; swapping them or conn
  // would still compile.
  vx::DefaultNode().RspReplaySearch(result, requestId, conn, key, media, source, count, resultText);
}

void VX_RspReplaySearchByDate(int result, int requestId, int conn, const VX_DATE_SEARCH_REQUEST* request, int ch,
                              const char* minuteMap, const VX_OLE_DATE* day) {
  // The answer carries the request structure itself rather than separate key fields, with the day
  // as a pointer beside it.
  vx::DefaultNode().RspReplaySearchByDate(result, requestId, conn, request, ch, minuteMap, day);
}

void VX_RspReplayStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request, int stream, int ch,
                       const media::VideoParams* video, const media::AudioParams* audio, const char* filePath,
                       int lengthSeconds) {
  // The key is not a separate argument here: it can reach the node only inside the request
  // structure.
  vx::DefaultNode().RspReplayStart(result, requestId, conn, request, stream, ch, video, audio, filePath,
                                   lengthSeconds);
}

void VX_ReportReplayData(int requestId, int conn, const char* key, int stream, int ch, int kind,
                         const unsigned char* data, int size, const VX_FRAME_HEADER* header, const char* filePath) {
  // Data of a by-file replay is named by request id, connection, key, stream, channel and path
  // together, the same set that VX_NotifyReplayStop passes.
  vx::DefaultNode().ReportReplayData(requestId, conn, key, stream, ch, kind, data, size, header, filePath);
}

void VX_NotifyReplayStop(int requestId, int conn, const char* key, int stream, int ch, const char* filePath) {
  vx::DefaultNode().NotifyReplayStop(requestId, conn, key, stream, ch, filePath);
}

void VX_ReportReplayDataByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request, int ch, int kind,
                               const unsigned char* data, int size, const VX_FRAME_HEADER* header,
                               const media::VideoParams* video, const media::AudioParams* audio, int firstFrame,
                               int lengthSeconds, int startSecond) {
  // A by-date replay has no file path, so the request structure goes along with each piece of
  // data, as do the video and audio parameters.
  vx::DefaultNode().ReportReplayDataByDate(requestId, conn, request, ch, kind, data, size, header, video, audio,
                                           firstFrame, lengthSeconds, startSecond);
}

void VX_NotifyReplayStopByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request, int ch) {
  vx::DefaultNode().NotifyReplayStopByDate(requestId, conn, request, ch);
}

void VX_RspDloadStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request, int stream, int ch,
                      int /*one*/, std::int64_t fileSize, const char* filePath) {
  // The unnamed argument is dropped. The file size is 64 bits wide, so files over 4 GB keep their
  // true length.
  vx::DefaultNode().RspDloadStart(result, requestId, conn, request, stream, ch, fileSize, filePath);
}

void VX_ReportDloadData(int requestId, int conn, const char* key, int stream, int ch, int /*one*/,
                        const unsigned char* data, int length, std::int64_t offset, std::int64_t total,
                        const char* filePath) {
  // Offset and total are 64 bits wide while the length of one piece is an int, so a large file has
  // to go out in pieces.
  vx::DefaultNode().ReportDloadData(requestId, conn, key, stream, ch, data, length, offset, total, filePath);
}

void VX_NotifyDloadStop(int requestId, int conn, const char* key, int stream, int ch, const char* filePath) {
  vx::DefaultNode().NotifyDloadStop(requestId, conn, key, stream, ch, filePath);
}

// ---- toward children

void VX_InviteDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch) {
  vx::DefaultNode().InviteDeviceVideo(h, key, stream, ch);
}

void VX_InviteCloseDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch) {
  vx::DefaultNode().InviteCloseDeviceVideo(h, key, stream, ch);
}

namespace {

// Starts every camera request from a zeroed structure, so whatever the caller does not fill in
// goes out as zero and not as stack leftovers. A null key becomes an empty text.
VX_PTZ_REQUEST PtzRequest(const char* key, int stream, int ch) {
  VX_PTZ_REQUEST r{};
  vxproto::CopyText(r.szKey, sizeof r.szKey, key ? key : "");
  r.nStream = stream;
  r.nChannel = ch;
  return r;
}

// Writes "YYYY-MM-DD hh:mm:ss", 19 characters and the end mark, so the field needs 20 bytes for
// the whole text. A null time gives an empty text. Milliseconds are left out.
void TimeText(char* field, std::size_t size, const SYSTEMTIME* t) {
  if (!t) {
    field[0] = '\0';
    return;
  }
  // The remainders bound each number to its width and leave valid dates alone. Year 2024, month 3,
  // day 7 at 9:05:00 gives "2024-03-07 09:05:00".
  std::snprintf(field, size, "%04u-%02u-%02u %02u:%02u:%02u", t->wYear % 10000u, t->wMonth % 100u, t->wDay % 100u,
                t->wHour % 100u, t->wMinute % 100u, t->wSecond % 100u);
}

}  // namespace

// The command constant passed to SendPtz has to match the part of the request filled in here, as
// in the two functions that follow.
void VX_SetPtzDirection(VX_HANDLE h, const char* key, int stream, int ch, int direction, int panSpeed,
                        int tiltSpeed) {
  VX_PTZ_REQUEST r = PtzRequest(key, stream, ch);
  r.direction.nDirection = direction;
  r.direction.nPanSpeed = panSpeed;
  r.direction.nTiltSpeed = tiltSpeed;
  vx::DefaultNode().SendPtz(h, vxproto::kPtzDirection, r);
}

void VX_SetPtzAdvance(VX_HANDLE h, const char* key, int stream, int ch, int code) {
  VX_PTZ_REQUEST r = PtzRequest(key, stream, ch);
  r.advance.nCode = code;
  vx::DefaultNode().SendPtz(h, vxproto::kPtzAdvance, r);
}

// Presets belong to a channel and not to a stream: the unnamed argument is ignored and the stream
// is sent as 0. A null preset becomes an empty text.
void VX_SetPtzPreset(VX_HANDLE h, const char* key, int /*zero*/, int ch, int mode, const char* preset) {
  VX_PTZ_REQUEST r = PtzRequest(key, 0, ch);
  r.preset.nMode = mode;
  vxproto::CopyText(r.preset.szPreset, sizeof r.preset.szPreset, preset ? preset : "");
  vx::DefaultNode().SendPtz(h, vxproto::kPtzPreset, r);
}

// Only asks for the list, so the request carries nothing beyond the key and channel.
void VX_InvitePreset(VX_HANDLE h, const char* key, int /*zero*/, int ch) {
  vx::DefaultNode().SendPtz(h, vxproto::kPresetListAsk, PtzRequest(key, 0, ch));
}

void VX_InviteReplaySearch(VX_HANDLE h, const char* key, int stream, int ch, int media, int recordKind, int source,
                           int page, const SYSTEMTIME* start, const SYSTEMTIME* end, std::int64_t minSize,
                           std::int64_t maxSize) {
  // Zeroed first, so no field is sent with a chance value; the filters below are then copied as
  // given, without checking them against each other.
  VX_SEARCH_REQUEST r{};
  vxproto::CopyText(r.szKey, sizeof r.szKey, key ? key : "");
  r.nStream = stream;
  r.nChannel = ch;
  r.nMedia = media;
  r.nRecordKind = recordKind;
  r.nSource = source;
  r.nPage = page;
  r.nMinSize = minSize;
  r.nMaxSize = maxSize;
  // A null start or end leaves its text empty instead of failing the search.
  TimeText(r.szStartTime, sizeof r.szStartTime, start);
  TimeText(r.szEndTime, sizeof r.szEndTime, end);
  vx::DefaultNode().InviteReplaySearch(h, r);
}

void VX_InviteReplaySearchByDate(VX_HANDLE h, const char* key, int ch, const SYSTEMTIME* day) {
  VX_DATE_SEARCH_REQUEST r{};
  vxproto::CopyText(r.szKey, sizeof r.szKey, key ? key : "");
  r.nChannel = ch;
  // Without a day the three date fields stay 0 and the request is still handed on.
  if (day) {
    r.nYear = day->wYear;
    r.nMonth = day->wMonth;
    r.nDay = day->wDay;
  }
  vx::DefaultNode().InviteReplaySearchByDate(h, r);
}

void VX_InviteReplayStart(VX_HANDLE h, const char* key, int stream, int ch, int /*one*/, const char* filePath) {
  // The path goes to the node as the caller gave it, null included, unlike the texts copied into
  // request structures above.
  vx::DefaultNode().InviteReplayStart(h, key, stream, ch, filePath);
}

// Control codes of a by-file replay (message WM_VX_REPLAY_CONTROL).
static void ReplayCode(VX_HANDLE h, const char* key, int stream, int ch, int code, const char* filePath) {
  // The message is the same for all these actions; the code alone tells them apart. The stream,
  // channel and path say which replay is meant.
  vx::DefaultNode().ReplayControl(h, key, stream, ch, WM_VX_REPLAY_CONTROL, code, filePath);
}

// "Pre" sends the back code and "Next" the forward code; both act within the file named by the
// path.
void VX_InviteReplayPre(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  ReplayCode(h, key, stream, ch, vxproto::kCodeBack, filePath);
}
void VX_InviteReplayNext(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  ReplayCode(h, key, stream, ch, vxproto::kCodeForward, filePath);
}
void VX_InviteReplayPause(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  ReplayCode(h, key, stream, ch, vxproto::kCodePause, filePath);
}
void VX_InvitePeplayContinue(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  ReplayCode(h, key, stream, ch, vxproto::kCodeContinue, filePath);
}
void VX_InviteReplayStop(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  ReplayCode(h, key, stream, ch, vxproto::kCodeStop, filePath);
}
// The module pause and continue have codes of their own, separate from the plain pair, so one pair
// cannot stand in for the other.
void VX_InviteModuleReplayPause(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  ReplayCode(h, key, stream, ch, vxproto::kCodeModulePause, filePath);
}
void VX_InviteModulePeplayContinue(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  ReplayCode(h, key, stream, ch, vxproto::kCodeModuleContinue, filePath);
}
// Seek and speed have their own messages, and the number travels where the control code otherwise
// goes: second 90 is sent as 90 with WM_VX_REPLAY_SEEK.
void VX_InviteReplaySeek(VX_HANDLE h, const char* key, int stream, int ch, int second, const char* filePath) {
  vx::DefaultNode().ReplayControl(h, key, stream, ch, WM_VX_REPLAY_SEEK, second, filePath);
}
void VX_InviteReplaySpeed(VX_HANDLE h, const char* key, int stream, int ch, int speed, const char* filePath) {
  vx::DefaultNode().ReplayControl(h, key, stream, ch, WM_VX_REPLAY_SPEED, speed, filePath);
}

void VX_InviteReplayStartByDate(VX_HANDLE h, const char* key, int ch, const VX_OLE_DATE* day, int startSecond) {
  // There is no default day, so a null one sends no request and the caller is not told.
  if (!day) return;
  int y = 0, m = 0, d = 0;
  // An OLE date counts days from 30 December 1899, so day 45000 is 15 March 2023. The time of day
  // is not taken from it; startSecond is passed separately.
  civil::DateFromOleDay(*day, y, m, d);
  vx::DefaultNode().InviteReplayStartByDate(h, key, ch, y, m, d, startSecond);
}

// The by-date twin of ReplayCode. Key and channel are enough to name the replay, as there is no
// stream or file path, and the message differs, so the two kinds are not mixed up.
static void DateCode(VX_HANDLE h, const char* key, int ch, int code) {
  vx::DefaultNode().DateReplayControl(h, key, ch, WM_VX_DATE_REPLAY_CONTROL, code);
}

void VX_InviteReplayPreByDate(VX_HANDLE h, const char* key, int ch) { DateCode(h, key, ch, vxproto::kCodeBack); }
void VX_InviteReplayNextByDate(VX_HANDLE h, const char* key, int ch) { DateCode(h, key, ch, vxproto::kCodeForward); }
void VX_InviteReplayPauseByDate(VX_HANDLE h, const char* key, int ch) { DateCode(h, key, ch, vxproto::kCodePause); }
void VX_InvitePeplayContinueByDate(VX_HANDLE h, const char* key, int ch) {
  DateCode(h, key, ch, vxproto::kCodeContinue);
}
void VX_InviteReplayStopByDate(VX_HANDLE h, const char* key, int ch) { DateCode(h, key, ch, vxproto::kCodeStop); }
// Uses the same module codes as the by-file calls; only the message sent by DateCode differs.
void VX_InviteModuleReplayByDatePause(VX_HANDLE h, const char* key, int ch) {
  DateCode(h, key, ch, vxproto::kCodeModulePause);
}
void VX_InviteModulePeplayByDateContinue(VX_HANDLE h, const char* key, int ch) {
  DateCode(h, key, ch, vxproto::kCodeModuleContinue);
}
// As with files, the second takes the place of the code and needs the seek message, so it cannot
// go through DateCode.
void VX_InviteReplaySeekByDate(VX_HANDLE h, const char* key, int ch, int second) {
  vx::DefaultNode().DateReplayControl(h, key, ch, WM_VX_DATE_REPLAY_SEEK, second);
}
// The speed is passed on as given, with no range applied here.
void VX_InviteReplaySpeedByDate(VX_HANDLE h, const char* key, int ch, int speed) {
  vx::DefaultNode().DateReplayControl(h, key, ch, WM_VX_DATE_REPLAY_SPEED, speed);
}

// Returns the node's result, while the matching stop returns nothing. The unnamed argument is
// dropped.
int VX_InviteDloadStart(VX_HANDLE h, const char* key, int stream, int ch, int /*one*/, const char* filePath) {
  return vx::DefaultNode().InviteDloadStart(h, key, stream, ch, filePath);
}

// Names the download by the same key, stream, channel and path as the start, so the caller has to
// keep these four values until then.
void VX_InviteDloadStop(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  vx::DefaultNode().InviteDloadStop(h, key, stream, ch, filePath);
}
