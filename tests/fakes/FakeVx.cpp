/*
 * Replaces the VX library with functions that log their arguments and return simple or test-chosen
 * answers. A test plays the library's other side: it posts messages to the window set by
 * VX_SetMsgWnd and calls the Deliver functions, which run the registered callbacks on the test's
 * own thread. Objects made for messages are tracked until VX_Delete, VxFreeUnhandled or Reset
 * frees them, so leaks and wrong deletes can be counted. Two locks are at work: the state mutex
 * for short lookups, and a gate held shared during data callbacks, on which the stop calls wait.
 */
#include "fakes/FakeVx.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <tuple>

#include "components/vx/VxProto.h"
#include "platform/WinMessages.h"

using fakes::Bytes;

namespace vxfake {

namespace {

// What is needed to free one tracked object and to tell it from a later object at the same
// address.
struct Live {
  std::uint64_t serial;
  int mode;  // the VX_Delete mode that frees it
  std::string tag;
  // Keeps the matching way to free, since the map knows the object only as void*.
  void (*free)(void*);
};

// The mutex guards the fields other than log, which is used without it. Code must not hold it
// while running a callback or waiting on the gate.
struct State {
  std::mutex mutex;
  fakes::CallLog log;
  platform::HWND hwnd = 0;
  std::map<void*, Live> live;
  // Starts at 1 so that 0 can mean "not tracked" in SerialOf.
  std::uint64_t nextSerial = 1;
  int badDeletes = 0;
  int unhandledFrees = 0;
  VX_HANDLE nextLogin = 1;
  VX_HANDLE nextVideo = 1;
  VxGetUserIdCallback userId = nullptr;
  void* userIdCtx = nullptr;
  VxRealReplayCallback replay = nullptr;
  void* replayCtx = nullptr;
  VxDownloadDataCallback download = nullptr;
  void* downloadCtx = nullptr;
  VxReplayByDateCallback byDate = nullptr;
  void* byDateCtx = nullptr;
  // One callback per device key, stream and channel; the other data callbacks have a single slot
  // for everything.
  std::map<std::tuple<std::string, int, int>, std::pair<VxRealDataCallback, void*>> realData;
};

State& S() {
  static State* s = new State;  // outlives static windows of the tests
  return *s;
}

// Held shared while a callback runs; the stop calls take it exclusively, so
// they return only when no callback is running (unless called from one).
std::shared_mutex& Gate() {
  static std::shared_mutex* g = new std::shared_mutex;
  return *g;
}
// Greater than 0 while this thread is inside RunCallback.
thread_local int t_inCallback = 0;

// Taking the gate exclusively succeeds only once the running callbacks have returned; the lock is
// then dropped at once, so later deliveries are not blocked. A thread inside a callback already
// holds the gate shared and would wait for itself forever, hence the early return.
void WaitCallbacksIdle() {
  if (t_inCallback) return;
  std::unique_lock<std::shared_mutex> idle(Gate());
}

// Holds the gate for the whole of f, including its lookup of the callback, and marks the thread so
// that a stop call made from the callback does not wait for itself.
template <class F>
int RunCallback(F f) {
  std::shared_lock<std::shared_mutex> running(Gate());
  ++t_inCallback;
  int r = f();
  --t_inCallback;
  return r;
}

// Gives the object a new serial even when the allocator reuses an old address, so a stale
// reference to that address no longer matches.
void* Track(void* p, int mode, const char* tag, void (*free)(void*)) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().live[p] = Live{S().nextSerial++, mode, tag, free};
  return p;
}

std::uint64_t SerialOf(void* p) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().live.find(p);
  return it == S().live.end() ? 0 : it->second.serial;
}

const char* P(const void* p) { return p ? "ptr" : "null"; }
// The codec text alone stands for the parameter block in the log; the other fields are not
// recorded.
const char* Codec(const media::VideoParams* v) { return v ? v->codec : "null"; }
const char* Codec(const media::AudioParams* a) { return a ? a->codec : "null"; }

}  // namespace

fakes::CallLog& Log() { return S().log; }

// Frees leftover objects and drops the callbacks, but lets the serial, login and video counters
// run on, so values from before the reset are not handed out again. It does not wait for running
// callbacks.
void Reset() {
  std::map<void*, Live> leaked;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    // Swapped out under the lock and freed after it, so no free function runs while the mutex is
    // held.
    leaked.swap(S().live);
    S().hwnd = 0;
    S().badDeletes = 0;
    S().unhandledFrees = 0;
    S().userId = nullptr;
    S().replay = nullptr;
    S().download = nullptr;
    S().byDate = nullptr;
    S().realData.clear();
  }
  for (auto& [p, l] : leaked) l.free(p);
  S().log.Clear();
}

platform::HWND MsgWnd() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().hwnd;
}

// Returns zeroed bytes, and neither a constructor nor a destructor runs on them. The type put
// there must therefore work from all-zero memory and need no cleanup.
void* NewObjectRaw(size_t size, const char* tag) {
  void* p = ::operator new(size);
  std::memset(p, 0, size);
  return Track(p, kVxDeleteObject, tag, [](void* q) { ::operator delete(q); });
}

char* NewInnerText(const std::string& text) {
  char* p = new char[text.size() + 1];
  // The extra byte copies the terminating NUL: "abc" takes 4 bytes.
  std::memcpy(p, text.c_str(), text.size() + 1);
  Track(p, kVxDeleteInner, "text", [](void* q) { delete[] static_cast<char*>(q); });
  return p;
}

VSS_DEV_ITEM* NewInnerItems(const std::vector<VSS_DEV_ITEM>& items) {
  // An empty list still gets one zeroed item, so looking at the first element is valid.
  auto* p = new VSS_DEV_ITEM[items.size() ? items.size() : 1]{};
  if (!items.empty()) std::memcpy(p, items.data(), items.size() * sizeof(VSS_DEV_ITEM));
  Track(p, kVxDeleteInner, "items", [](void* q) { delete[] static_cast<VSS_DEV_ITEM*>(q); });
  return p;
}

// The raw pointer travels in WPARAM, while the payload carries lParam and each owned object with
// its serial, the pair that VxFreeUnhandled checks. An untracked pointer gets serial 0, which
// matches no live entry. List nested objects in alsoOwned, or the message does not know of them.
bool Post(UINT msg, void* object, LPARAM lParam, const std::vector<void*>& alsoOwned) {
  VxMessage m(lParam);
  if (object) m.Own(object, SerialOf(object));
  for (void* o : alsoOwned) m.Own(o, SerialOf(o));
  return PostMessage(MsgWnd(), msg, reinterpret_cast<WPARAM>(object),
                     platform::Payload::Make(std::move(m)));
}

// Sent rather than posted, so the result is the window's own answer. The message carries the nonce
// and the proof, not the digest.
LRESULT SendLoginCheck(const char* user, const char* digest) {
  VxLoginCheck c;
  std::strncpy(c.szUser, user, sizeof c.szUser - 1);
  // The parent's answer to a fixed challenge, made with that digest.
  const std::string nonce = "0123456789abcdef0123456789abcdef";
  vxproto::CopyText(c.szNonce, sizeof c.szNonce, nonce.c_str());
  vxproto::CopyText(c.szProof, sizeof c.szProof, vxproto::LoginProof(digest, nonce).c_str());
  return SendMessage(MsgWnd(), WM_VX_LOGIN_CHECK, 0, platform::Payload::Make(c));
}

// Objects handed out and not freed yet; a count above 0 after the tested code has finished points
// to a leak.
size_t LiveObjects() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().live.size();
}

int BadDeletes() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().badDeletes;
}

int UnhandledFrees() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().unhandledFrees;
}

std::vector<std::string> LiveTags() {
  std::lock_guard<std::mutex> lock(S().mutex);
  std::vector<std::string> out;
  // The map is ordered by address, so the order of the tags can differ between runs.
  for (auto& [p, l] : S().live) out.push_back(l.tag);
  return out;
}

int DeliverRealData(const char* key, int stream, int ch, int kind, const unsigned char* data,
                    int size, const VX_FRAME_HEADER& header) {
  // The lookup has to happen inside the gate. Done before it, a stop call could clear the callback
  // and return in between, and the old callback would still run afterwards.
  return RunCallback([&] {
    std::pair<VxRealDataCallback, void*> cb{nullptr, nullptr};
    {
      std::lock_guard<std::mutex> lock(S().mutex);
      auto it = S().realData.find({key, stream, ch});
      if (it != S().realData.end()) cb = it->second;
    }
    // -1 means that no callback is registered for exactly this key, stream and channel.
    return cb.first ? cb.first(0, 0, 0, kind, data, size, &header, cb.second) : -1;
  });
}

// Runs outside the gate, so the stop calls do not wait for it. The mutex is released before the
// call, which lets the callback use VX functions that lock it.
VX_HANDLE AskUserId(const char* key) {
  VxGetUserIdCallback cb;
  void* ctx;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    cb = S().userId;
    ctx = S().userIdCtx;
  }
  return cb ? cb(key, 0, 0, ctx) : -1;
}

int DeliverReplayData(int kind, const unsigned char* data, int size,
                      const VX_FRAME_HEADER& header, const char* filePath) {
  // Callback and context are read together under the mutex, so a concurrent setter cannot mix an
  // old context with a new callback.
  return RunCallback([&] {
    VxRealReplayCallback cb;
    void* ctx;
    {
      std::lock_guard<std::mutex> lock(S().mutex);
      cb = S().replay;
      ctx = S().replayCtx;
    }
    return cb ? cb(0, 0, 0, 0, kind, data, size, &header, filePath, ctx) : -1;
  });
}

// Passes the frame to the by-date callback and returns its result, or -1 when none is set. Null
// video or audio parameters reach the callback as null.
int DeliverReplayByDate(const char* key, int channel, int kind, const unsigned char* data,
                        int size, const VX_FRAME_HEADER& header,
                        const media::VideoParams* video, const media::AudioParams* audio,
                        int firstFrame, int lengthSeconds, int startSecond) {
  return RunCallback([&] {
    VxReplayByDateCallback cb;
    void* ctx;
    {
      std::lock_guard<std::mutex> lock(S().mutex);
      cb = S().byDate;
      ctx = S().byDateCtx;
    }
    return cb ? cb(0, key, 0, channel, kind, data, size, &header, video, audio, firstFrame,
                   lengthSeconds, startSecond, ctx)
              : -1;
  });
}

// Hands over one piece of a file. The test chooses offset and total; nothing here checks that the
// pieces join up.
int DeliverDownloadData(const unsigned char* data, int length, std::int64_t offset,
                        std::int64_t total, const char* filePath) {
  return RunCallback([&] {
    VxDownloadDataCallback cb;
    void* ctx;
    {
      std::lock_guard<std::mutex> lock(S().mutex);
      cb = S().download;
      ctx = S().downloadCtx;
    }
    return cb ? cb(0, 0, 0, 0, 0, data, length, offset, total, filePath, ctx) : -1;
  });
}

}  // namespace vxfake

using vxfake::Log;
using vxfake::P;
using vxfake::S;

// Frees an object whose message nobody took over. The address alone is not enough: if the handler
// deleted an object with serial 5 and its address now holds one with serial 9, a call with 5 must
// leave the new one alone.
void VxFreeUnhandled(void* object, std::uint64_t serial) {
  void (*free)(void*) = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = S().live.find(object);
    if (it == S().live.end() || it->second.serial != serial) return;  // the handler freed it
    free = it->second.free;
    // Erased under the same lock as the check, so VX_Delete on another thread cannot free the
    // object too.
    S().live.erase(it);
    ++S().unhandledFrees;
  }
  free(object);
}

// ---- Life and callbacks

int VX_Init() {
  Log().Add("VX_Init");
  return 0;
}

void VX_Release() {
  Log().Add("VX_Release");
  // Waits for callbacks already running; registered ones stay set and can still be delivered to.
  vxfake::WaitCallbacksIdle();
}

void VX_SetMsgWnd(platform::HWND hwnd) {
  Log().Add("VX_SetMsgWnd", hwnd ? "hwnd" : "0");
  std::lock_guard<std::mutex> lock(S().mutex);
  S().hwnd = hwnd;
}

// Only swaps the pair. Unlike the data callback setters, it does not wait when the callback is
// cleared.
void VX_SetGetUserIdCallback(VxGetUserIdCallback cb, void* context) {
  Log().Add("VX_SetGetUserIdCallback", P(reinterpret_cast<void*>(cb)), P(context));
  std::lock_guard<std::mutex> lock(S().mutex);
  S().userId = cb;
  S().userIdCtx = context;
}

void VX_SetRealReplayCallback(VxRealReplayCallback cb, void* context) {
  Log().Add("VX_SetRealReplayCallback", P(reinterpret_cast<void*>(cb)), P(context));
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().replay = cb;
    S().replayCtx = context;
  }
  // The mutex must be released by now: a running delivery holds the gate and may need the mutex
  // for its lookup, so waiting with it held would deadlock. Setting a new callback does not wait,
  // and the previous one may still be finishing.
  if (!cb) vxfake::WaitCallbacksIdle();
}

void VX_SetDownloadRealDataCallback(VxDownloadDataCallback cb, void* context) {
  Log().Add("VX_SetDownloadRealDataCallback", P(reinterpret_cast<void*>(cb)), P(context));
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().download = cb;
    S().downloadCtx = context;
  }
  // After this the context may be destroyed, unless the call came from inside a callback, where no
  // wait takes place.
  if (!cb) vxfake::WaitCallbacksIdle();
}

void VX_SetReplayByDateCallback(VxReplayByDateCallback cb, void* context) {
  Log().Add("VX_SetReplayByDateCallback", P(reinterpret_cast<void*>(cb)), P(context));
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().byDate = cb;
    S().byDateCtx = context;
  }
  if (!cb) vxfake::WaitCallbacksIdle();
}

void VX_SetRealDataCallback(VxRealDataCallback cb, const char* key, int stream, int ch,
                            void* context) {
  Log().Add("VX_SetRealDataCallback", P(reinterpret_cast<void*>(cb)), key, stream, ch, P(context));
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    // A null key is stored as an empty string, since std::string cannot be built from null.
    auto k = std::make_tuple(std::string(key ? key : ""), stream, ch);
    if (cb)
      S().realData[k] = {cb, context};
    else
      S().realData.erase(k);
  }
  // The gate is common to all data callbacks, so this also waits for deliveries to other keys or
  // of other types.
  if (!cb) vxfake::WaitCallbacksIdle();
}

// Frees only a tracked object deleted with the mode it was made for. Anything else, null included,
// is counted as a bad delete and logged as "unknown". Text from NewInnerText deleted with
// kVxDeleteObject raises BadDeletes by 1 and stays in LiveObjects.
void VX_Delete(void* object, int mode) {
  void (*free)(void*) = nullptr;
  std::string tag = "unknown";
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = S().live.find(object);
    if (it == S().live.end() || it->second.mode != mode) {
      ++S().badDeletes;
    } else {
      tag = it->second.tag;
      free = it->second.free;
      S().live.erase(it);
    }
  }
  Log().Add("VX_Delete", tag, mode);
  // Run after the lock is released, on an entry already removed, so a second delete of the pointer
  // finds nothing to free.
  if (free) free(object);
}

// ---- Node service toward a parent

void VX_RspDeviceList(int result, int conn, const VSS_DEV_ITEM* items, int count) {
  // Logs only whether a list was given, and its count; the items are not read.
  Log().Add("VX_RspDeviceList", result, conn, P(items), count);
}

void VX_NotifyUpdateDeviceList() { Log().Add("VX_NotifyUpdateDeviceList"); }

void VX_ReportDeviceState(const char* key, int ch, int state) {
  Log().Add("VX_ReportDeviceState", key, ch, state);
}

void VX_ReportAlarmInfo(const char* key, int ch, const DEV_ALARM_INFO* alarm) {
  // An absent alarm is logged as type -1.
  Log().Add("VX_ReportAlarmInfo", key, ch, alarm ? alarm->nType : -1);
}

VX_HANDLE VX_RspDeviceVideo(int result, const char* key, int stream, int ch, int third, int conn,
                            const media::VideoParams* video, const media::AudioParams* audio) {
  Log().Add("VX_RspDeviceVideo", result, key, stream, ch, third, conn, vxfake::Codec(video),
            vxfake::Codec(audio));
  std::lock_guard<std::mutex> lock(S().mutex);
  // Only a zero result uses up a handle: results 0, 5, 0 return 1, 0, 2 from a fresh counter.
  return result == 0 ? S().nextVideo++ : 0;
}

// Frames are counted, not logged one by one.
void VX_ReportAVData(VX_HANDLE video, const char* key, int stream, int ch, int kind,
                     const unsigned char*, int size, const VX_FRAME_HEADER*) {
  Log().Add("VX_ReportAVData", video, key, stream, ch, kind, Bytes{size});
}

void VX_CloseDeviceVideo(VX_HANDLE video) { Log().Add("VX_CloseDeviceVideo", video); }

void VX_RspReplaySearch(int result, int requestId, int conn, const char* key, int media,
                        int source, int count, const char* resultText) {
  Log().Add("VX_RspReplaySearch", result, requestId, conn, key, media, source, count, resultText);
}

void VX_RspReplaySearchByDate(int result, int requestId, int conn,
                              const VX_DATE_SEARCH_REQUEST* request, int ch,
                              const char* minuteMap, const VX_OLE_DATE* day) {
  // The map is logged by its length, 0 when null, and a null day as 0.0, so the log alone cannot
  // tell null from empty.
  Log().Add("VX_RspReplaySearchByDate", result, requestId, conn, request ? request->szKey : nullptr,
            ch, Bytes{minuteMap ? static_cast<int>(std::strlen(minuteMap)) : 0},
            day ? *day : 0.0);
}

void VX_RspReplayStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request,
                       int stream, int ch, const media::VideoParams* video,
                       const media::AudioParams* audio, const char* filePath, int lengthSeconds) {
  // Of the request only the key is logged, and a null request is accepted.
  Log().Add("VX_RspReplayStart", result, requestId, conn, request ? request->szKey : nullptr,
            stream, ch, vxfake::Codec(video), vxfake::Codec(audio), filePath, lengthSeconds);
}

void VX_ReportReplayData(int requestId, int conn, const char* key, int stream, int ch, int kind,
                         const unsigned char*, int size, const VX_FRAME_HEADER* h,
                         const char* filePath) {
  // The header's key flag and time (ms) last, for the tests of the pacing.
  Log().Add("VX_ReportReplayData", requestId, conn, key, stream, ch, kind, Bytes{size}, filePath,
            h ? static_cast<int>(h->nKeyFrame) : -1, h ? static_cast<long>(h->dTime) : -1L);
}

void VX_NotifyReplayStop(int requestId, int conn, const char* key, int stream, int ch,
                         const char* filePath) {
  Log().Add("VX_NotifyReplayStop", requestId, conn, key, stream, ch, filePath);
}

void VX_ReportReplayDataByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request,
                               int ch, int kind, const unsigned char*, int size,
                               const VX_FRAME_HEADER*, const media::VideoParams* video,
                               const media::AudioParams* audio, int firstFrame,
                               int lengthSeconds, int startSecond) {
  Log().Add("VX_ReportReplayDataByDate", requestId, conn, request ? request->szKey : nullptr, ch,
            kind, Bytes{size}, vxfake::Codec(video), vxfake::Codec(audio), firstFrame,
            lengthSeconds, startSecond);
}

void VX_NotifyReplayStopByDate(int requestId, int conn, const VX_DATE_REPLAY_REQUEST* request,
                               int ch) {
  Log().Add("VX_NotifyReplayStopByDate", requestId, conn, request ? request->szKey : nullptr, ch);
}

void VX_RspDloadStart(int result, int requestId, int conn, const VX_FILE_REQUEST* request,
                      int stream, int ch, int one, std::int64_t fileSize, const char* filePath) {
  Log().Add("VX_RspDloadStart", result, requestId, conn, request ? request->szKey : nullptr,
            stream, ch, one, fileSize, filePath);
}

void VX_ReportDloadData(int requestId, int conn, const char* key, int stream, int ch, int one,
                        const unsigned char*, int length, std::int64_t offset,
                        std::int64_t total, const char* filePath) {
  // Offset and total are logged with the size, so a test can check that the pieces follow on from
  // each other.
  Log().Add("VX_ReportDloadData", requestId, conn, key, stream, ch, one, Bytes{length}, offset,
            total, filePath);
}

void VX_NotifyDloadStop(int requestId, int conn, const char* key, int stream, int ch,
                        const char* filePath) {
  Log().Add("VX_NotifyDloadStop", requestId, conn, key, stream, ch, filePath);
}

void VX_RspInvitePreset(const char* key, int zero, int ch, const char* presetList) {
  Log().Add("VX_RspInvitePreset", key, zero, ch, presetList);
}

// ---- Forwarding service

int VX_StartVX(const char* localAddress, int port, int channelUsers, int systemUsers) {
  Log().Add("VX_StartVX", localAddress, port, channelUsers, systemUsers);
  // The answer a test sets for this name is returned; the log entry is made either way.
  return static_cast<int>(Log().Answer("VX_StartVX", 1));
}

void VX_StopVX() { Log().Add("VX_StopVX"); }

int VX_ModifyChannelCount(int channelUsers, int systemUsers) {
  Log().Add("VX_ModifyChannelCount", channelUsers, systemUsers);
  return static_cast<int>(Log().Answer("VX_ModifyChannelCount", 1));
}

// ---- Client of child servers

VX_HANDLE VX_Login(const char* address, int port, const char* user, const char* digest) {
  Log().Add("VX_Login", address, port, user, digest);
  // An answer of 0 is a refused login and uses up no handle. Another answer only lets the login
  // through; the handle still comes from the counter.
  if (Log().Answer("VX_Login", 1) == 0) return 0;
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().nextLogin++;
}

void VX_LoginOut(VX_HANDLE h) {
  Log().Add("VX_LoginOut", h);
  // Waits for running callbacks but unregisters none; clearing them is up to the caller.
  vxfake::WaitCallbacksIdle();
}

int VX_InviteDeviceList(VX_HANDLE h) {
  Log().Add("VX_InviteDeviceList", h);
  return static_cast<int>(Log().Answer("VX_InviteDeviceList", 1));
}

int VX_IsInnerIp(VX_HANDLE h) {
  Log().Add("VX_IsInnerIp", h);
  return static_cast<int>(Log().Answer("VX_IsInnerIp", 1));
}

void VX_InviteDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch) {
  // Brings no video by itself: a test has to call DeliverRealData for the same key, stream and
  // channel.
  Log().Add("VX_InviteDeviceVideo", h, key, stream, ch);
}

void VX_InviteCloseDeviceVideo(VX_HANDLE h, const char* key, int stream, int ch) {
  Log().Add("VX_InviteCloseDeviceVideo", h, key, stream, ch);
  // Returns once no delivery is running. The callback for this video stays registered until
  // VX_SetRealDataCallback clears it.
  vxfake::WaitCallbacksIdle();
}

void VX_SetPtzDirection(VX_HANDLE h, const char* key, int stream, int ch, int direction,
                        int panSpeed, int tiltSpeed) {
  Log().Add("VX_SetPtzDirection", h, key, stream, ch, direction, panSpeed, tiltSpeed);
}

void VX_SetPtzAdvance(VX_HANDLE h, const char* key, int stream, int ch, int code) {
  Log().Add("VX_SetPtzAdvance", h, key, stream, ch, code);
}

void VX_SetPtzPreset(VX_HANDLE h, const char* key, int zero, int ch, int mode, const char* preset) {
  Log().Add("VX_SetPtzPreset", h, key, zero, ch, mode, preset);
}

void VX_InvitePreset(VX_HANDLE h, const char* key, int zero, int ch) {
  Log().Add("VX_InvitePreset", h, key, zero, ch);
}

// Gives a fixed-width text for the log, such as "2024-03-05 07:08:09"; milliseconds are left out
// and a null time gives "null".
static std::string Date(const SYSTEMTIME* t) {
  if (!t) return "null";
  char b[64];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", t->wYear, t->wMonth, t->wDay,
                t->wHour, t->wMinute, t->wSecond);
  return b;
}

void VX_InviteReplaySearch(VX_HANDLE h, const char* key, int stream, int ch, int media,
                           int recordKind, int source, int page, const SYSTEMTIME* start,
                           const SYSTEMTIME* end, std::int64_t minSize, std::int64_t maxSize) {
  // Both ends of the range are logged as text, so tests compare them as strings.
  Log().Add("VX_InviteReplaySearch", h, key, stream, ch, media, recordKind, source, page,
            Date(start), Date(end), minSize, maxSize);
}

void VX_InviteReplaySearchByDate(VX_HANDLE h, const char* key, int ch, const SYSTEMTIME* day) {
  Log().Add("VX_InviteReplaySearchByDate", h, key, ch, Date(day));
}

void VX_InviteReplayStart(VX_HANDLE h, const char* key, int stream, int ch, int one,
                          const char* filePath) {
  // No data follows on its own; a test supplies it through DeliverReplayData.
  Log().Add("VX_InviteReplayStart", h, key, stream, ch, one, filePath);
}

// Defines calls that share one signature and are only logged. #name turns the function name into
// the logged text, so the two cannot differ, and tests must use the spelling in the list below.
#define QJ_FAKE_VX_FILE_CALL(name)                                                        \
  void name(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {     \
    Log().Add(#name, h, key, stream, ch, filePath);                                       \
  }
QJ_FAKE_VX_FILE_CALL(VX_InviteReplayPause)
QJ_FAKE_VX_FILE_CALL(VX_InvitePeplayContinue)
QJ_FAKE_VX_FILE_CALL(VX_InviteModuleReplayPause)
QJ_FAKE_VX_FILE_CALL(VX_InviteModulePeplayContinue)
QJ_FAKE_VX_FILE_CALL(VX_InviteReplayPre)
QJ_FAKE_VX_FILE_CALL(VX_InviteReplayNext)
#undef QJ_FAKE_VX_FILE_CALL

void VX_InviteReplayStop(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  Log().Add("VX_InviteReplayStop", h, key, stream, ch, filePath);
  // A replay callback in progress on another thread ends before this returns, so the caller can
  // then tear down what it uses.
  vxfake::WaitCallbacksIdle();
}

void VX_InviteReplaySeek(VX_HANDLE h, const char* key, int stream, int ch, int second,
                         const char* filePath) {
  Log().Add("VX_InviteReplaySeek", h, key, stream, ch, second, filePath);
}

void VX_InviteReplaySpeed(VX_HANDLE h, const char* key, int stream, int ch, int speed,
                          const char* filePath) {
  Log().Add("VX_InviteReplaySpeed", h, key, stream, ch, speed, filePath);
}

void VX_InviteReplayStartByDate(VX_HANDLE h, const char* key, int ch, const VX_OLE_DATE* day,
                                int startSecond) {
  // Logs the date number itself, or 0.0 for a null day.
  Log().Add("VX_InviteReplayStartByDate", h, key, ch, day ? *day : 0.0, startSecond);
}

// The by-date calls name no stream or file, only the device key and the channel.
#define QJ_FAKE_VX_DATE_CALL(name) \
  void name(VX_HANDLE h, const char* key, int ch) { Log().Add(#name, h, key, ch); }
QJ_FAKE_VX_DATE_CALL(VX_InviteReplayPauseByDate)
QJ_FAKE_VX_DATE_CALL(VX_InvitePeplayContinueByDate)
QJ_FAKE_VX_DATE_CALL(VX_InviteModuleReplayByDatePause)
QJ_FAKE_VX_DATE_CALL(VX_InviteModulePeplayByDateContinue)
QJ_FAKE_VX_DATE_CALL(VX_InviteReplayPreByDate)
QJ_FAKE_VX_DATE_CALL(VX_InviteReplayNextByDate)
#undef QJ_FAKE_VX_DATE_CALL

void VX_InviteReplayStopByDate(VX_HANDLE h, const char* key, int ch) {
  Log().Add("VX_InviteReplayStopByDate", h, key, ch);
  // Must not be called while holding a lock that a running callback needs, as it waits for that
  // callback to return.
  vxfake::WaitCallbacksIdle();
}

void VX_InviteReplaySeekByDate(VX_HANDLE h, const char* key, int ch, int second) {
  Log().Add("VX_InviteReplaySeekByDate", h, key, ch, second);
}

void VX_InviteReplaySpeedByDate(VX_HANDLE h, const char* key, int ch, int speed) {
  Log().Add("VX_InviteReplaySpeedByDate", h, key, ch, speed);
}

int VX_InviteDloadStart(VX_HANDLE h, const char* key, int stream, int ch, int one,
                        const char* filePath) {
  Log().Add("VX_InviteDloadStart", h, key, stream, ch, one, filePath);
  // The answer is all the caller gets here; the file's bytes come only when a test calls
  // DeliverDownloadData.
  return static_cast<int>(Log().Answer("VX_InviteDloadStart", 1));
}

void VX_InviteDloadStop(VX_HANDLE h, const char* key, int stream, int ch, const char* filePath) {
  Log().Add("VX_InviteDloadStop", h, key, stream, ch, filePath);
  // Waits for a running data callback, so the caller can close its target file after this returns.
  vxfake::WaitCallbacksIdle();
}
