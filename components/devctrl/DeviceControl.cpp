/*
 * Runs the device links on one I/O thread and connects them with the client. Calls find a device
 * by id under mutex_, then queue a task with RunOnIo or WithLink; the tasks, socket events and
 * ticks all run in IoLoop, so ioLinks_ and the talk, broadcast, pause and drop records need no
 * lock. Links report back through the Link methods: states and reports are queued to the UI thread
 * by Post, while media go straight to the sink on the I/O thread. Serial numbers are looked up on
 * a separate thread that returns its answers as tasks.
 */
#include "components/devctrl/DeviceControl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <cstring>

#include "components/devctrl/DevCtrlLog.h"
#include "components/devctrl/RecordProto.h"
#include "components/p2p/SerialLookup.h"

namespace devctrl {

namespace {

// The longest a caller is held. After it the caller goes on, but its task stays queued and may
// still run.
constexpr auto kTaskWait = std::chrono::seconds(5);
constexpr int kAudioTickMs = 20;
// Shares the epoll key space with the device ids, so no device may have id 0.
constexpr std::uint64_t kWakeKey = 0;
// Room kept before each frame for the events it may bring: two at most (a
// channel list and its states; an export's last progress and its end).
constexpr int kEventsPerFrame = 2;
// While links wait for the window, the loop looks for room this often.
constexpr int kPausedCheckMs = 10;
constexpr auto kDropLogEvery = std::chrono::seconds(10);

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

double MonotonicMs() {
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

}  // namespace

DeviceControl::DeviceControl(DevCtrlOptions options)
    : options_(std::move(options)), context_(std::make_unique<QObject>()), relay_(std::make_shared<Relay>()) {
  relay_->target = context_.get();
  audio_ = options_.audio ? options_.audio : std::shared_ptr<ITalkAudio>(TalkAudioHook::TryCreate());
  if (options_.talkSource)
    mic_ = options_.talkSource();
  else if (audio_)
    mic_ = audio_->CreateSource();
  // mic_ is thus never null, and PumpAudio and the destructor's Stop have a source to work on even
  // without audio support.
  if (!mic_) mic_ = std::make_unique<SilentTalkSource>();
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeKey;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
  // Started last, because the loop uses the epoll set, the wake descriptor and the microphone
  // source at once.
  thread_ = std::thread(&DeviceControl::IoLoop, this);
}

DeviceControl::~DeviceControl() {
  // The order matters: ReleaseAll needs a running loop to shut the links down, and the look-up
  // thread must have ended before wake_ is closed, since its last answer is written there.
  ReleaseAll();
  StopLookUps();
  stop_ = true;
  std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();  // the loop wakes at least once a second
  if (mic_) mic_->Stop();
  {
    // Post holds this mutex while it queues an event, so once the target is null no Post can still
    // be using the context object.
    std::lock_guard<std::mutex> lock(relay_->mutex);
    relay_->target = nullptr;
  }
  context_.reset();  // drops the events still queued
  ::close(wake_);
  ::close(epoll_);
}

// ---- calls --------------------------------------------------------------

void DeviceControl::Advise(IDeviceControlEvents* sink) {
  {
    // Held only for the swap. Waiting for the I/O thread under this lock would stall it, as
    // DirectSink takes the same mutex there. Events already queued read sink_ when they are
    // delivered and so reach the new sink.
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = sink;
  }
  // The talk audio runs on the I/O thread: once a task queued now has run
  // there, no call into the old sink is still in progress.
  if (!sink) RunOnIo([] {}, true);
}

int DeviceControl::AddDevice(const char* address, int port, const char* user, const char* password) {
  return Add(Text(address), port, user, password, false);
}

int DeviceControl::AddDeviceEx(const char* address, unsigned short port, const char* user, const char* password) {
  // Not an IPv4 address: the device's serial number.
  const std::string addr = Text(address);
  in_addr ip{};
  // An empty text or one over 64 characters is not taken for a serial number and goes on as a
  // plain address. A host name is taken for a serial number here, but not by AddDevice.
  const bool bySerial = !addr.empty() && addr.size() <= 64 && ::inet_pton(AF_INET, addr.c_str(), &ip) != 1;
  return Add(addr, port, user, password, bySerial);
}

// Devices are shared by address and port: a second call with the same pair returns the same id and
// adds a reference, so each call needs its own RemoveDevice. The credentials are not part of the
// key; the latest ones replace those of the shared link.
int DeviceControl::Add(const std::string& addr, int port, const char* user, const char* password, bool bySerial) {
  const std::string key = addr + ":" + std::to_string(port);
  std::shared_ptr<DeviceLink> link;
  int id;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto k = byKey_.find(key);
    if (k != byKey_.end()) {
      id = k->second;
      Entry& e = byId_[id];
      ++e.refs;
      link = e.link;
    } else {
      id = nextId_++;
      link = std::make_shared<DeviceLink>(id, addr, port, options_.timings, static_cast<LinkEvents&>(*this), bySerial);
      byId_[id] = Entry{link, key, 1};
      byKey_[key] = id;
      fresh = true;
    }
  }
  // Tasks run in the order they were queued, so a call made with the returned id finds the link
  // already in ioLinks_.
  RunOnIo(
      [this, link, fresh, id, u = Text(user), p = Text(password)] {
        if (fresh) ioLinks_[id] = link;
        link->SetCredentials(u, p);
      },
      false);
  if (fresh)
    Log(kLogInfo, "Device %d added: %s%s:%d.", id, bySerial ? "serial number " : "", addr.c_str(), port);
  return id;
}

int DeviceControl::RemoveDevice(int auxPtzId) {
  std::shared_ptr<DeviceLink> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = byId_.find(auxPtzId);
    if (it == byId_.end()) return -1;
    // Other users still hold the device; only the last removal closes the link.
    if (--it->second.refs > 0) return 0;
    link = it->second.link;
    // Taken out of the maps before the shutdown, so events still queued for this id are discarded
    // when their turn comes. The local link pointer keeps the object alive for the task.
    byKey_.erase(it->second.key);
    byId_.erase(it);
  }
  RunOnIo(
      [this, link, auxPtzId] {
        link->Shutdown();
        ioLinks_.erase(auxPtzId);
        watched_.erase(auxPtzId);
        EndDrops(auxPtzId);
        talkers_.erase(auxPtzId);
        broadcast_.erase(auxPtzId);
      },
      true);
  Log(kLogInfo, "Device %d removed.", auxPtzId);
  return 0;
}

// Ignores the reference counts: every device goes, however often it was added, and a running
// broadcast ends too.
int DeviceControl::ReleaseAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    byId_.clear();
    byKey_.clear();
  }
  RunOnIo(
      [this] {
        // The links are shut down while still listed; the clearing below may free them.
        for (auto& [id, link] : ioLinks_) link->Shutdown();
        ioLinks_.clear();
        watched_.clear();
        while (!drops_.empty()) EndDrops(drops_.begin()->first);
        paused_.clear();
        talkers_.clear();
        broadcast_.clear();
        broadcasting_ = false;
        broadcastAac_.reset();
      },
      true);
  return 0;
}

int DeviceControl::SetSyncTime(int auxPtzId, int enable, int maxDiffSeconds, int intervalSeconds) {
  return WithLink(auxPtzId, [=](DeviceLink& l) {
    l.SetSync(enable != 0, maxDiffSeconds, intervalSeconds);
    return 0;
  });
}

// Returns 0 once the command is queued; the device's answer arrives later as PTZResponse. The text
// is copied because the caller's buffer may be gone by the time the task runs.
int DeviceControl::SendPtzCommand(int auxPtzId, const char* command) {
  auto link = Find(auxPtzId);
  if (!link || !command || !*command || !link->Online()) return -1;
  return WithLink(auxPtzId, [text = std::string(command)](DeviceLink& l) { return l.SendPtz(text); });
}

int DeviceControl::RequestSpeak(int auxPtzId, int start) {
  Log(kLogInfo, "Device %d: talk %s.", auxPtzId, start ? "start" : "stop");
  if (!Find(auxPtzId)) return -1;
  if (start) {
    return WithLink(auxPtzId, [this, auxPtzId](DeviceLink& l) {
      // Entered before StartTalk, so that a failure reported from within it, which makes
      // LinkStatus take the id out, is not undone by a later insert.
      talkers_.insert(auxPtzId);
      return l.StartTalk(false, AudioFormat{});
    });
  }
  // Waits, unlike the start, so that the talk has normally ended when the caller goes on.
  return WithLink(
      auxPtzId,
      [this, auxPtzId](DeviceLink& l) {
        talkers_.erase(auxPtzId);
        l.StopTalk();
        return 0;
      },
      true);
}

int DeviceControl::RequestIFrame(int auxPtzId, int stream) {
  auto link = Find(auxPtzId);
  if (!link || !link->Online()) return -1;
  return WithLink(auxPtzId, [stream](DeviceLink& l) { return l.RequestKeyFrame(stream); });
}

// Codec 0 is G.711 and 1 is AAC, which needs 16-bit samples and an encoder for the rate and
// channels. The encoder is made here, so an impossible format is refused to the caller directly.
// No device receives audio until AddBroadcastDevice adds it.
int DeviceControl::StartBroadcast(int codec, int sampleRate, int bitsPerSample, int channels) {
  std::shared_ptr<ITalkEncoder> aac;
  if (codec == 1) {
    if (audio_) aac = audio_->CreateAacEncoder(sampleRate, channels);
    if (!aac || bitsPerSample != 16) {
      Log(kLogWarning, "Broadcast: AAC at %d Hz, %d bits, %d channel(s) cannot be coded.", sampleRate,
          bitsPerSample, channels);
      return -1;
    }
  } else if (codec != 0) {
    Log(kLogWarning, "Broadcast: unknown codec %d.", codec);
    return -1;
  }
  AudioFormat f{codec, sampleRate, bitsPerSample, channels};
  RunOnIo(
      [this, f, aac] {
        broadcasting_ = true;
        broadcastFormat_ = f;
        broadcastAac_ = aac;
      },
      false);
  Log(kLogInfo, "Broadcast started: %s, %d Hz, %d bits, %d channel(s).", codec == 1 ? "AAC" : "G.711", sampleRate,
      bitsPerSample, channels);
  return 0;
}

int DeviceControl::AddBroadcastDevice(int auxPtzId) {
  if (!Find(auxPtzId)) return -1;
  return WithLink(auxPtzId, [this, auxPtzId](DeviceLink& l) {
    // Checked on the I/O thread, where broadcasting_ is kept and a StartBroadcast queued earlier
    // has already run. The caller does not wait for this result, so the refusal is also sent as an
    // event.
    if (!broadcasting_) {
      LinkStatus(auxPtzId, EVENT_STARTAUDIOFAILED, "no broadcast running");
      return -1;
    }
    broadcast_.insert(auxPtzId);
    return l.StartTalk(true, broadcastFormat_);
  });
}

int DeviceControl::StopBroadcast() {
  RunOnIo(
      [this] {
        for (int id : broadcast_) {
          auto it = ioLinks_.find(id);
          // A device that is also in a two-way talk keeps its audio; only the broadcast is over
          // for it.
          if (it != ioLinks_.end() && !talkers_.count(id)) it->second->StopTalk();
        }
        broadcast_.clear();
        broadcasting_ = false;
        broadcastAac_.reset();
      },
      true);
  Log(kLogInfo, "Broadcast stopped.");
  return 0;
}

int DeviceControl::SendMessage(int auxPtzId, const char* type, int code, int flag, const char* xml) {
  auto link = Find(auxPtzId);
  // The code must be from 1 to 0xFFFFFF, that is, fit in 24 bits.
  if (!link || !link->Online() || code <= 0 || code > 0xFFFFFF) return -1;
  return WithLink(auxPtzId, [t = Text(type), code, flag, x = Text(xml)](DeviceLink& l) {
    return l.SendMessage(t, code, flag, x);
  });
}

int DeviceControl::UploadFile(int auxPtzId, int kind, const char* localPath) {
  auto link = Find(auxPtzId);
  if (!link || !localPath) return -1;
  const int fd = ::open(localPath, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  const std::uint64_t limit = kind == 1 ? devproto::kMaxFirmwareSize : devproto::kMaxConfigSize;
  // The size and type are read from the open descriptor, not the path, so they describe the very
  // file that will be sent even if the path is replaced meanwhile.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > limit) {
    Log(kLogWarning, "Device %d: upload refused: the file is missing, empty or larger than %llu bytes.", auxPtzId,
        static_cast<unsigned long long>(limit));
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  int result = WithLink(auxPtzId, [=](DeviceLink& l) { return l.StartUpload(kind, fd, size); }, true);
  return result;
}

int DeviceControl::DownloadFile(int auxPtzId, int kind, const char* remotePath, const char* localPath) {
  if (!Find(auxPtzId) || !remotePath || !localPath) return -1;
  // The paths are captured as copies: the wait may time out and return to the caller while the
  // task is still queued.
  return WithLink(
      auxPtzId,
      [kind, r = Text(remotePath), p = Text(localPath)](DeviceLink& l) { return l.StartDownload(kind, r, p); }, true);
}

// Reads the link directly, without a task, so polling it does not wait for the I/O thread. An
// unknown id gives -1.
int DeviceControl::GetUploadProgress(int auxPtzId) {
  auto link = Find(auxPtzId);
  return link ? link->UploadProgress() : -1;
}

int DeviceControl::GetDownloadProgress(int auxPtzId) {
  auto link = Find(auxPtzId);
  return link ? link->DownloadProgress() : -1;
}

int DeviceControl::StopDownload(int auxPtzId) {
  return WithLink(
      auxPtzId,
      [](DeviceLink& l) {
        l.StopDownload();
        return 0;
      },
      true);
}

namespace {

// A recorder's times "YYYYMMDDhhmmss"; nullopt for anything else.
std::optional<long long> TimeArg(const char* text) {
  return text ? devproto::ParseCompactTime(text) : std::nullopt;
}

}  // namespace

int DeviceControl::StartFileReplay(int auxPtzId, const char* remotePath) {
  if (!remotePath || remotePath[0] != '/' || std::strlen(remotePath) > 1023) return -1;
  return WithLink(
      auxPtzId,
      [path = std::string(remotePath)](DeviceLink& l) { return l.StartReplay(0, path, 0); },
      true);
}

int DeviceControl::ControlFileReplay(int auxPtzId, int command, int argument) {
  return WithLink(
      auxPtzId,
      [=](DeviceLink& l) { return l.ControlReplay(command, argument, {}); },
      true);
}

unsigned int DeviceControl::GetReplayContext(int auxPtzId) {
  // 1: the device's media come with their description first and frame times
  // in milliseconds from the file's start.
  auto link = Find(auxPtzId);
  return link && link->Online() && link->Protocol() >= devproto::kProtocolRecords ? 1u : 0u;
}

unsigned int DeviceControl::CheckReplayReady(int auxPtzId) {
  const int r = WithLink(
      auxPtzId,
      [](DeviceLink& l) { return l.Online() && l.Protocol() >= devproto::kProtocolRecords && !l.Transferring() ? 1 : 0; },
      true);
  // Folds an unknown device or a timed-out wait (-1) into "not ready", the same as 0.
  return r > 0 ? 1u : 0u;
}

int DeviceControl::StartNVRReplay(int auxPtzId, int channel, const char* startTime) {
  auto start = TimeArg(startTime);
  if (!start || channel < 1 || channel > 256) {
    Log(kLogWarning, "Device %d: replay refused: bad channel or start time.", auxPtzId);
    return -1;
  }
  return WithLink(
      auxPtzId,
      [=](DeviceLink& l) { return l.StartReplay(channel, {}, *start); },
      true);
}

int DeviceControl::ControlNVRReplay(int auxPtzId, int, int command, int argument, const char* timeText) {
  return WithLink(
      auxPtzId,
      [=, t = Text(timeText)](DeviceLink& l) { return l.ControlReplay(command, argument, t); },
      true);
}

int DeviceControl::StartNVRExport(int auxPtzId, int channel, const char* startTime, const char* endTime,
                                  const char* mp4Path) {
  auto from = TimeArg(startTime), to = TimeArg(endTime);
  // The range must lie within one day. Testing the end less 1 lets it stop exactly at midnight:
  // 22:00 to 00:00 of the next day passes, 22:00 to 00:01 does not.
  if (!from || !to || *to <= *from || devproto::DayStart(*from) != devproto::DayStart(*to - 1) || channel < 1 ||
      channel > 256 || !mp4Path) {
    Log(kLogWarning, "Device %d: export refused: bad channel or time range.", auxPtzId);
    return -1;
  }
  return WithLink(
      auxPtzId, [=, p = std::string(mp4Path)](DeviceLink& l) { return l.StartExport(channel, *from, *to, p); }, true);
}

int DeviceControl::StopNVRExport(int auxPtzId, int) {
  return WithLink(auxPtzId, [](DeviceLink& l) { return l.StopExport(); }, true);
}

// ---- plumbing -----------------------------------------------------------

std::shared_ptr<DeviceLink> DeviceControl::Find(int id) {
  // The shared pointer keeps the link alive for the caller even if the device is removed right
  // after the lock is released.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second.link;
}

// Each task gets a ticket, its position among all tasks ever queued, and the loop adds a whole
// batch to tasksDone_ after running it. With tickets 5, 6 and 7 in one batch the count goes from 4
// to 7 and all three callers are released.
void DeviceControl::RunOnIo(Task fn, bool wait) {
  std::uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(taskMu_);
    tasks_.push_back(std::move(fn));
    ticket = ++tasksQueued_;
  }
  // Written after the task is in the queue: a wake-up that came first could be consumed with
  // nothing to run, and the task would wait for the next one.
  std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  // On the I/O thread a wait would block the very loop that must run the task, so the task is only
  // queued and runs later.
  if (!wait || std::this_thread::get_id() == ioThreadId_) return;
  std::unique_lock<std::mutex> lock(taskMu_);
  if (!taskCv_.wait_for(lock, kTaskWait, [&] { return tasksDone_ >= ticket || stop_; }))
    Log(kLogError, "The device control's I/O thread did not answer within %lld s.",
        static_cast<long long>(kTaskWait.count()));
}

// With wait set, returns what fn returned, or -1 if the link is gone or the time ran out. Without
// it, 0 says only that the device is known, not that fn succeeded.
int DeviceControl::WithLink(int id, std::function<int(DeviceLink&)> fn, bool wait) {
  // Shared with the task, which may still write its result after a caller that timed out has left.
  auto result = std::make_shared<std::atomic<int>>(-1);
  RunOnIo(
      [this, id, fn = std::move(fn), result] {
        auto it = ioLinks_.find(id);
        if (it != ioLinks_.end()) *result = fn(*it->second);
      },
      wait);
  if (!wait) return Find(id) ? 0 : -1;
  return *result;
}

// Queues one call to the sink on the UI thread. Reports are refused when too many wait; states are
// not, and are held back by LinkReadPaused instead. Returns false if nothing was queued.
bool DeviceControl::Post(int id, Kind kind, std::function<void(IDeviceControlEvents&)> call) {
  if (kind == Kind::kReport && !RoomForReport(id)) return false;
  std::atomic<int>& waiting = kind == Kind::kReport ? reportsWaiting_ : statesWaiting_;
  std::lock_guard<std::mutex> lock(relay_->mutex);
  if (!relay_->target) return false;
  // Counted before the event is queued, or the UI thread could subtract it first.
  waiting.fetch_add(1, std::memory_order_relaxed);
  // Runs on the UI thread only while the context object (owned by the
  // control) lives, so this is valid there.
  QMetaObject::invokeMethod(
      relay_->target,
      [this, id, &waiting, call = std::move(call)] {
        // Subtracted before the early return, so an event for a removed device frees its place
        // too.
        waiting.fetch_sub(1, std::memory_order_relaxed);
        IDeviceControlEvents* sink;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!byId_.count(id)) return;  // removed while the event was queued
          sink = sink_;
        }
        // Called with mutex_ released, so the sink may call back into the control, whose methods
        // take that mutex.
        if (sink) call(*sink);
      },
      Qt::QueuedConnection);
  return true;
}

// A device that sends alarms or reports faster than the window takes them
// loses the surplus: one log line when it starts, then the count at most
// every 10 s while it goes on and when the device is removed.
bool DeviceControl::RoomForReport(int id) {
  const auto now = Clock::now();
  auto it = drops_.find(id);
  if (reportsWaiting_.load(std::memory_order_relaxed) >= kReportsWaiting) {
    if (it == drops_.end()) {
      it = drops_.emplace(id, Drops{now, 0}).first;
      Log(kLogWarning,
          "Device %d sends alarms and reports faster than the window takes them; the surplus is dropped.", id);
    }
    ++it->second.count;
  } else if (it == drops_.end()) {
    return true;
  }
  if (now - it->second.since >= kDropLogEvery) {
    // A refused report has just raised the count, so 0 here means this one has room. The check
    // runs only when a report arrives, so the end of a flood is noticed with the next report or at
    // removal.
    if (it->second.count == 0) {
      drops_.erase(it);  // none dropped for 10 s: the flood is over
      return true;
    }
    Log(kLogWarning, "Device %d: %llu alarms and reports dropped.", id,
        static_cast<unsigned long long>(it->second.count));
    it->second = Drops{now, 0};
  }
  // An open drop record does not block by itself: reports pass again as soon as there is room.
  return reportsWaiting_.load(std::memory_order_relaxed) < kReportsWaiting;
}

void DeviceControl::EndDrops(int id) {
  auto it = drops_.find(id);
  if (it == drops_.end()) return;
  if (it->second.count > 0)
    Log(kLogWarning, "Device %d: %llu alarms and reports dropped.", id,
        static_cast<unsigned long long>(it->second.count));
  drops_.erase(it);
}

// States may not be lost, so reading stops before the limit is passed. With a limit of N, reading
// goes on at N - 2 waiting events and stops at N - 1, since one more frame may bring two.
bool DeviceControl::LinkReadPaused() {
  return statesWaiting_.load(std::memory_order_relaxed) + kEventsPerFrame > kStatesWaiting;
}

// Gives each paused link at most one turn per pass. A link that fills the window again goes to the
// back of the queue, so one busy device cannot keep the others waiting.
bool DeviceControl::ResumeReads() {
  bool resumed = false;
  for (std::size_t n = paused_.size(); n > 0 && !LinkReadPaused(); --n) {
    const int id = paused_.front();
    paused_.pop_front();
    auto it = ioLinks_.find(id);
    // Removal leaves the id in paused_, so an entry may name a link that no longer exists.
    if (it == ioLinks_.end() || !it->second->ReadPaused()) continue;
    // The socket is out of the epoll set and would bring no event, so the read is started here.
    // Watch adds it again if the link is no longer paused.
    it->second->OnIo(true, false);
    resumed = true;
    if (it->second->ReadPaused()) paused_.push_back(id);
  }
  return resumed;
}

void DeviceControl::LinkStatus(int id, int code, const std::string& text) {
  // A failed start or a lost connection ends the device's part in talk and broadcast; otherwise
  // the microphone could stay on for a device that no longer listens.
  if (code == EVENT_STARTAUDIOFAILED || code == kAuxStatusOffline2 || code == kAuxStatusOffline3 ||
      code == kAuxStatusOffline5) {
    talkers_.erase(id);
    broadcast_.erase(id);
  }
  Post(id, Kind::kState, [id, code, text](IDeviceControlEvents& s) { s.StatusEvent(id, code, text); });
}

void DeviceControl::LinkPtzAnswer(int id, int packed, const std::string& text) {
  Post(id, Kind::kState, [id, packed, text](IDeviceControlEvents& s) { s.PTZResponse(id, packed, text); });
}

void DeviceControl::LinkAuxAnswer(int id, int packed, const std::string& xml) {
  Post(id, Kind::kState, [id, packed, xml](IDeviceControlEvents& s) { s.AUXResponse(id, packed, xml); });
}

void DeviceControl::LinkAuxReport(int id, int packed, const std::string& xml) {
  Post(id, Kind::kReport, [id, packed, xml](IDeviceControlEvents& s) { s.AUXResponse(id, packed, xml); });
}

void DeviceControl::LinkAlarm(int id, const DEV_ALARM_INFO& alarm, int channel) {
  // Logged only when the alarm was queued, so a flood of alarms does not flood the log as well.
  if (Post(id, Kind::kReport, [id, alarm, channel](IDeviceControlEvents& s) { s.AlarmEvent(id, alarm, channel); }))
    Log(kLogInfo, "Device %d: alarm %d on channel %d.", id, alarm.nType, channel);
}

void DeviceControl::LinkMediaParam(int id, const std::string& xml, int kind) {
  // On this thread, as the media: the sink reads the text here (never on the
  // UI thread), and the media that follow reach it only after it returned.
  if (IDeviceControlEvents* sink = DirectSink(id)) sink->MediaParamRecv(id, xml, kind);
}

IDeviceControlEvents* DeviceControl::DirectSink(int id) {
  // The caller uses the pointer after this lock is released. That holds because Advise with null
  // waits for the I/O thread, where these direct calls are made.
  std::lock_guard<std::mutex> lock(mutex_);
  return byId_.count(id) ? sink_ : nullptr;
}

void DeviceControl::LinkReplayMedia(int id, std::string_view data, const media::FrameInfo& info) {
  if (IDeviceControlEvents* sink = DirectSink(id))
    sink->MediaDataRecv(id, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()), info,
                        kAuxMediaReplay);
}

void DeviceControl::LinkReplayState(int id, int state, int value) {
  Post(id, Kind::kState, [id, state, value](IDeviceControlEvents& s) { s.ReplayStateChange(id, state, value); });
}

void DeviceControl::LinkReplayProgress(int id, int value) {
  Post(id, Kind::kState, [id, value](IDeviceControlEvents& s) { s.ReplayProgress(id, value); });
}

void DeviceControl::LinkTalkAudio(int id, std::string_view packet) {
  IDeviceControlEvents* sink = DirectSink(id);
  if (!sink) return;
  media::FrameInfo info{};
  info.timeMs = MonotonicMs();
  sink->MediaDataRecv(id, reinterpret_cast<const unsigned char*>(packet.data()), static_cast<int>(packet.size()),
                      info, kAuxMediaTalk);
}

// Brings the epoll set in line with what the link wants now. IoLoop calls it for every link at the
// end of each pass, so links need not know about epoll.
void DeviceControl::Watch(DeviceLink& link) {
  const int id = link.Id();
  const int fd = link.Fd();
  auto it = watched_.find(id);
  if (fd < 0) {
    if (it != watched_.end()) watched_.erase(it);  // closing removed it from the set
    return;
  }
  if (link.ReadPaused()) {
    // Out of the set until the window has room (a socket that hung up would
    // wake every wait meanwhile); ResumeReads reads it again.
    if (it != watched_.end()) {
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
      watched_.erase(it);
    }
    return;
  }
  // Write events are asked for only while the link has something to send; an idle socket is nearly
  // always writable and would wake the loop without pause.
  const std::uint32_t events = EPOLLIN | (link.WantsWrite() ? EPOLLOUT : 0u);
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = static_cast<std::uint64_t>(id);
  // The descriptor alone is not enough, as the system reuses numbers: a link that closes 12 and
  // reconnects may get 12 again, and only the socket serial shows that it must be added anew.
  if (it == watched_.end() || it->second.serial != link.SocketSerial() || it->second.fd != fd) {
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0 && errno == EEXIST)
      ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
    watched_[id] = Watched{fd, link.SocketSerial(), events};
  } else if (it->second.events != events) {
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
    it->second.events = events;
  }
}

void DeviceControl::UpdateMicrophone() {
  const bool need = broadcasting_ || !talkers_.empty();
  // Acts only on a change, so one Start or Stop is queued per switch and not one per loop pass.
  if (need == micOn_) return;
  micOn_ = need;
  std::shared_ptr<ITalkSource> mic = mic_;
  // The audio input belongs to the UI thread (it needs that event loop).
  std::lock_guard<std::mutex> lock(relay_->mutex);
  if (!relay_->target) return;
  QMetaObject::invokeMethod(
      relay_->target, [mic, need] { need ? mic->Start() : mic->Stop(); }, Qt::QueuedConnection);
}

void DeviceControl::PumpAudio() {
  if (!micOn_) return;
  // While a device is still answering its start, the audio waits in the
  // source, so that every device hears it from the same first sample.
  for (const std::set<int>* ids : {&talkers_, &broadcast_})
    for (int id : *ids) {
      auto it = ioLinks_.find(id);
      if (it != ioLinks_.end() && it->second->TalkStarting()) return;
    }
  // Taken once and given to every listener, since taking the audio removes it from the source.
  const std::string bytes = mic_->Take();
  if (bytes.empty()) return;
  auto send = [&](int id) {
    auto it = ioLinks_.find(id);
    if (it != ioLinks_.end()) it->second->SendAudio(bytes);
  };
  // A device in both sets is served by this loop alone, or it would hear everything twice. With
  // talkers 1 and 2 and broadcast 2 and 3, this sends to 1 and 2, and the broadcast only to 3.
  for (int id : talkers_) send(id);
  if (!broadcastAac_) {
    for (int id : broadcast_)
      if (!talkers_.count(id)) send(id);
    return;
  }
  // One coding for all devices; a device in a two-way talk gets that instead.
  for (const std::string& frame : broadcastAac_->Encode(bytes))
    for (int id : broadcast_) {
      auto it = ioLinks_.find(id);
      if (it != ioLinks_.end() && !talkers_.count(id)) it->second->SendAacFrame(frame);
    }
}

void DeviceControl::LinkLookUp(int id, const std::string& serial) {
  std::lock_guard<std::mutex> lock(lookUpMu_);
  if (lookUpStop_) return;
  lookUps_.emplace_back(id, serial);
  // The thread is started by the first look-up, so a client without serial numbers does not have
  // one. The lookUpStop_ test above keeps it from being started after StopLookUps.
  if (!lookUpThread_.joinable()) lookUpThread_ = std::thread(&DeviceControl::LookUpLoop, this);
  lookUpCv_.notify_one();
}

void DeviceControl::LookUpLoop() {
  std::unique_lock<std::mutex> lock(lookUpMu_);
  while (true) {
    lookUpCv_.wait(lock, [this] { return lookUpStop_ || !lookUps_.empty(); });
    if (lookUpStop_) return;
    const auto [id, serial] = lookUps_.front();
    lookUps_.pop_front();
    // The look-up may take long; holding the lock through it would block the I/O thread in
    // LinkLookUp and with it all devices.
    lock.unlock();
    std::string address, reason;
    const bool found = p2p::LookUpSerial(serial, address, reason);
    // The link may be gone meanwhile: it is found again by its id.
    RunOnIo(
        [this, id, found, address, reason] {
          auto it = ioLinks_.find(id);
          if (it != ioLinks_.end()) it->second->LookedUp(found, address, reason);
        },
        false);
    lock.lock();
  }
}

void DeviceControl::StopLookUps() {
  {
    std::lock_guard<std::mutex> lock(lookUpMu_);
    // Set under the lock, so the waiting thread cannot miss it between its test and its sleep. The
    // look-ups not yet begun are discarded.
    lookUpStop_ = true;
    lookUps_.clear();
  }
  lookUpCv_.notify_all();
  // Bounded by the one look-up that may be out (the cloud's exchange ends
  // within its time-out).
  if (lookUpThread_.joinable()) lookUpThread_.join();
}

void DeviceControl::IoLoop() {
  ioThreadId_ = std::this_thread::get_id();
  epoll_event evs[256];
  Clock::time_point nextTick = Clock::now();
  while (!stop_) {
    auto now = Clock::now();
    auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now).count();
    // The wait ends at the next tick but is capped: 10 ms with paused links, 20 ms with the
    // microphone on, otherwise a second. A tick due in 400 ms with the microphone on gives 20; an
    // overdue one gives 0.
    waitMs = std::clamp<long long>(waitMs, 0, !paused_.empty() ? kPausedCheckMs : micOn_ ? kAudioTickMs : 1000);
    int n = ::epoll_wait(epoll_, evs, 256, static_cast<int>(waitMs));
    bool busy = false;
    for (int i = 0; i < n; ++i) {
      if (evs[i].data.u64 == kWakeKey) {
        std::uint64_t v;
        // Empties the wake counter until the read would block; otherwise epoll would report it
        // again at once.
        while (::read(wake_, &v, sizeof v) > 0) {
        }
        continue;
      }
      busy = true;
      auto it = ioLinks_.find(static_cast<int>(evs[i].data.u64));
      if (it == ioLinks_.end()) continue;
      const std::uint32_t e = evs[i].events;
      // Errors and hang-ups are passed on as readable, so the link meets them in its own read and
      // can deal with them there.
      it->second->OnIo((e & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0, (e & (EPOLLOUT | EPOLLERR)) != 0);
      // Entered once only, or ResumeReads would give the link several turns in one round.
      if (it->second->ReadPaused() && std::find(paused_.begin(), paused_.end(), it->first) == paused_.end())
        paused_.push_back(it->first);
    }
    // The tasks are taken into a queue kept for this thread: a queue made
    // anew at every wake would cost two allocations per frame received.
    std::deque<Task>& tasks = ioTasks_;
    {
      std::lock_guard<std::mutex> lock(taskMu_);
      // Swapped so that the tasks run with taskMu_ free. A task may then queue another, which goes
      // into tasks_ and runs on the next pass.
      tasks.swap(tasks_);
    }
    if (!tasks.empty()) {
      for (Task& t : tasks) t();
      busy = true;
      {
        std::lock_guard<std::mutex> lock(taskMu_);
        tasksDone_ += tasks.size();
      }
      tasks.clear();
      taskCv_.notify_all();
    }
    if (!paused_.empty() && ResumeReads()) busy = true;
    // Before PumpAudio, which relies on micOn_ matching the talks that the events and tasks above
    // have just changed.
    UpdateMicrophone();
    PumpAudio();
    now = Clock::now();
    // Any activity may have moved a link's deadline, so all links are asked again. The next tick
    // is the earliest answer, at most a second away: answers of 300 ms and 2 s give 300 ms.
    if (busy || now >= nextTick) {
      nextTick = now + std::chrono::seconds(1);
      for (auto& [id, link] : ioLinks_) nextTick = std::min(nextTick, link->Tick(now));
    }
    // Last in the pass, because events, tasks, resumed reads and ticks may each have opened,
    // closed or paused a socket.
    for (auto& [id, link] : ioLinks_) Watch(*link);
  }
  {
    std::lock_guard<std::mutex> lock(taskMu_);
    tasksDone_ = tasksQueued_;  // nobody waits for tasks of a stopped loop
  }
  taskCv_.notify_all();
}

}  // namespace devctrl

// The I/O thread is already running when this returns; destroying the object shuts down its links
// and joins the thread.
std::unique_ptr<IDeviceControl> CreateDeviceControl() { return std::make_unique<devctrl::DeviceControl>(); }
