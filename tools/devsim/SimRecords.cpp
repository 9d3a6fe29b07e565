/*
 * Answers a client's requests about a simulated device's recordings: searches and day maps through
 * Message, and replays, downloads and exports through Handle. Each replay or transfer runs on a
 * thread of its own, which makes its pictures or file and sends frames that carry the request's
 * sequence number. A connection's entry in conns_ has one place for a replay, one for a download
 * and one for an export; whoever replaces or drops a worker first sets its stop flag and joins it.
 * conns_ has no lock, so calls that use it must not overlap, while send_ is called from several
 * threads.
 */
#include "SimRecords.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "SimCardStore.h"
#include "SimRecordMedia.h"
#include "components/blocks/Base64.h"
#include "components/devctrl/IDeviceControl.h"
#include "components/devctrl/RecordProto.h"

using devproto::Element;
using devproto::Frame;
using devproto::MakeElement;
using devproto::RecordFileInfo;

namespace {

using Clock = std::chrono::steady_clock;

std::string Result(const std::string& name, int result, std::map<std::string, std::string> more = {}) {
  more["Result"] = std::to_string(result);
  return MakeElement(Element{name, std::move(more), {}});
}

// Camera cards keep a lighter stream than a recorder's disks.
SimRecordFormat CardFormat(int fps) { return {352, 288, fps, 160}; }
SimRecordFormat RecorderFormat(int fps) { return {352, 288, fps, 256}; }

// After this much recording a replay of the "replay-stall" switch goes quiet.
constexpr long long kStallAfterMs = 3000;

}  // namespace

// One running replay, shared by the connection's side and the thread in RunReplay. mu guards stop,
// paused, steps, speed and seekMs, and cv tells the thread of a change; the fields above mu are
// set before the thread starts and only read afterwards.
struct SimRecords::Replay {
  std::uint64_t conn = 0;
  std::uint32_t seq = 0;
  int channel = 1;
  bool recorder = false;
  RecordFileInfo file;      // camera file
  long long firstMs = 0;    // first picture's recording time
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  bool paused = false;
  int steps = 0;
  double speed = 1.0;
  std::optional<long long> seekMs;
  std::atomic<bool> done{false};
  std::thread thread;
};

// A download or an export. Its thread never waits for orders, it only polls stop, so atomic flags
// do without a mutex.
struct SimRecords::Job {
  std::uint64_t conn = 0;
  std::uint32_t seq = 0;
  int channel = 0;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::thread thread;
};

// history_ is built from device_, not from the moved parameter, so device_ has to be declared
// before it in the class.
SimRecords::SimRecords(std::shared_ptr<SimDevice> device, SendFn send)
    : device_(std::move(device)), send_(std::move(send)),
      history_(device_->Settings().serial, device_->Settings().historyDays) {}

// The threads use this object, so all of them must end before its members go. A late search answer
// can hold this up for as long as a second.
SimRecords::~SimRecords() {
  for (auto& t : late_) t.join();
  for (auto& [id, p] : conns_) {
    Stop(p.replay);
    Stop(p.download);
    Stop(p.exporting);
  }
}

int SimRecords::Protocol() const { return device_->Settings().protocol; }

long long SimRecords::Now() const { return devproto::ParseCompactTime(device_->ClockText()).value_or(0); }

int SimRecords::Channels() const {
  const DevSimSettings& s = device_->Settings();
  return s.type == "camera" ? 1 : s.channels;
}

// Setting stop under the mutex keeps the thread from missing it between its check and its wait.
// This returns once the thread has ended, so it must never be called from that thread, and the
// place is left empty.
void SimRecords::Stop(std::shared_ptr<Replay>& r) {
  if (!r) return;
  {
    std::lock_guard lk(r->mu);
    r->stop = true;
  }
  r->cv.notify_all();
  if (r->thread.joinable()) r->thread.join();
  r.reset();
}

void SimRecords::Stop(std::shared_ptr<Job>& j) {
  if (!j) return;
  j->stop = true;
  if (j->thread.joinable()) j->thread.join();
  j.reset();
}

bool SimRecords::Transferring(const PerConn& p) const {
  return (p.download && !p.download->done) || (p.exporting && !p.exporting->done);
}

void SimRecords::Reply(std::uint64_t conn, std::uint8_t type, std::uint16_t channel, std::uint32_t seq,
                       const std::string& body) {
  send_(conn, devproto::Encode(type, channel, seq, body));
}

// False: not a message for this class. True with answer left unset: taken, but the caller gets
// nothing to send.
bool SimRecords::Message(std::uint64_t conn, std::uint32_t seq, int code, const std::string& xml, int& result,
                         std::optional<std::string>& answer) {
  if (Protocol() < devproto::kProtocolRecords || (code != kMsgRecordSearch && code != kMsgNvrDayMap)) return false;
  const std::string& misbehave = device_->Settings().recordMisbehave;
  if (misbehave == "search-silent") {
    answer.reset();
    return true;
  }
  Answer(code, xml, result, answer);
  if (misbehave == "search-late") {
    // Answered as a healthy device would, one second late.
    const std::string frame = devproto::Encode(
        devproto::kMessageReply, 0, seq,
        MakeElement({"MessageReply", {{"Result", std::to_string(result)}, {"Code", std::to_string(code)}}, *answer}));
    // The thread is joined only in the destructor, so the connection may be closed by the time
    // send_ gets the frame.
    late_.emplace_back([this, conn, frame] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      send_(conn, frame);
    });
    answer.reset();
  }
  return true;
}

void SimRecords::Answer(int code, const std::string& xml, int& result, std::optional<std::string>& answer) {
  const DevSimSettings& st = device_->Settings();
  result = -1;
  answer = std::string();
  if (code == kMsgRecordSearch) {
    auto q = devproto::ParseRecordQuery(xml);
    if (!q) {
      answer = "<RESPONSE_PARAM Reason=\"bad search\" />";
      return;
    }
    const auto found = history_.Search(*q, Now());
    devproto::RecordAnswer a;
    // The count covers all matches, while the files are one page of them. Pages count from 0, and
    // a page past the end gives no files but still result 0.
    a.fileCount = static_cast<int>(found.size());
    a.page = q->page;
    a.startTime = devproto::SearchTimeText(q->start);
    a.endTime = devproto::SearchTimeText(q->end);
    const std::size_t first = static_cast<std::size_t>(q->page) * devproto::kRecordPageSize;
    for (std::size_t i = first; i < found.size() && i < first + devproto::kRecordPageSize; ++i)
      a.files.push_back(found[i]);
    result = 0;
    answer = devproto::MakeRecordAnswer(a);
    return;
  }
  auto q = devproto::ParseDayMapQuery(xml);
  if (!q || q->channel < 1 || q->channel > Channels() || st.type == "camera") {
    answer = "<RESPONSE_PARAM Reason=\"no such channel\" />";
    return;
  }
  result = 0;
  answer = devproto::MakeDayMapAnswer(q->channel, q->day, history_.DayMap(q->channel, q->day, Now()));
  return;
}

// Gives false for a frame that is not about recordings, such as the cancel of a configuration
// download. Refused requests still give true, as their answer has been sent here.
bool SimRecords::Handle(std::uint64_t conn, const Frame& f) {
  if (Protocol() < devproto::kProtocolRecords) return false;
  const bool download = f.type == devproto::kDownloadBegin;
  const bool cancel = f.type == devproto::kDownloadCancel;
  // Types between kReplayStart and kExportStop are taken as one block, so a new type placed
  // between them lands in the default case below.
  if (!download && !cancel && (f.type < devproto::kReplayStart || f.type > devproto::kExportStop)) return false;
  auto e = devproto::ParseElement(f.body);
  if (cancel) {
    PerConn& p = conns_[conn];
    if (p.download && p.download->seq == f.seq) {
      Stop(p.download);
      return true;
    }
    if (p.exporting && p.exporting->seq == f.seq) {
      Stop(p.exporting);
      return true;
    }
    return false;  // a configuration download's
  }
  if (download) {
    if (!e || e->Int("Kind").value_or(0) != devproto::kDownloadKindRecord) return false;
    return StartDownload(conn, f, *e);
  }
  // The cases below read *e, so a body that does not parse must not get past here. Replay data
  // may, because it ends in the default case.
  if (!e && f.type != devproto::kReplayData) {
    Reply(conn, devproto::kError, 0, f.seq, MakeElement({"Error", {{"Reason", "bad request"}}, {}}));
    return true;
  }
  switch (f.type) {
    case devproto::kReplayStart:
      StartReplay(conn, f, *e);
      return true;
    case devproto::kReplayControl:
      ControlReplay(conn, f, *e);
      return true;
    case devproto::kExportStart:
      StartExport(conn, f, *e);
      return true;
    case devproto::kExportStop: {
      PerConn& p = conns_[conn];
      const bool had = p.exporting != nullptr;
      Stop(p.exporting);
      Reply(conn, devproto::kAck, f.channel, f.seq, Result("Ack", had ? 0 : -1));
      return true;
    }
    default:
      Reply(conn, devproto::kError, 0, f.seq, MakeElement({"Error", {{"Reason", "unknown request"}}, {}}));
      return true;
  }
}

// Waits for the connection's three workers, so none of them sends to it after this returns.
void SimRecords::Closed(std::uint64_t conn) {
  auto it = conns_.find(conn);
  if (it == conns_.end()) return;
  Stop(it->second.replay);
  Stop(it->second.download);
  Stop(it->second.exporting);
  conns_.erase(it);
}

// ---- replay ----------------------------------------------------------------

void SimRecords::StartReplay(std::uint64_t conn, const Frame& f, const Element& e) {
  PerConn& p = conns_[conn];
  Stop(p.replay);  // a new replay replaces the running one
  auto refuse = [&](int result, const std::string& reason) {
    Reply(conn, devproto::kReplayReply, f.channel, f.seq, Result("ReplayReply", result, {{"Reason", reason}}));
  };
  if (Transferring(p)) return refuse(devproto::kBusyTransferring, "downloading or exporting");
  auto r = std::make_shared<Replay>();
  r->conn = conn;
  r->seq = f.seq;
  const long long now = Now();
  const std::string path = e.Str("Path");
  int seconds = devproto::kReplaySegmentSeconds;
  if (!path.empty()) {
    auto file = history_.FindCardFile(path, now);
    if (!file || file->media == "PICTURE") return refuse(-1, "no such record file");
    r->file = *file;
    r->firstMs = file->start * 1000;
    seconds = static_cast<int>(file->end - file->start);
  } else {
    const int channel = static_cast<int>(e.Int("Channel").value_or(f.channel));
    auto start = devproto::ParseCompactTime(e.Str("Start"));
    if (channel < 1 || channel > Channels() || !start) return refuse(-1, "no such channel or time");
    // The key picture at or before the asked second, or the day's next recording.
    long long t = *start - (((*start - devproto::DayStart(*start)) % kSimKeySeconds));
    // Rounded to the 2-second grid of the day, 10:00:05 becomes 10:00:04. If that second is not
    // recorded, the search goes on from the asked second, not the rounded one.
    if (!history_.Recorded(channel, t, now)) {
      auto next = history_.NextRecorded(channel, *start, now);
      if (!next) return refuse(-1, "nothing recorded");
      t = *next;
    }
    r->recorder = true;
    r->channel = channel;
    r->firstMs = t * 1000;
  }
  // Sent before the thread starts, so the reply precedes the first picture.
  Reply(conn, devproto::kReplayReply, f.channel, f.seq,
        Result("ReplayReply", 0,
               {{"Seconds", std::to_string(seconds)}, {"Start", devproto::CompactTimeText(r->firstMs / 1000)}}));
  p.replay = r;
  r->thread = std::thread(&SimRecords::RunReplay, this, r);
}

void SimRecords::ControlReplay(std::uint64_t conn, const Frame& f, const Element& e) {
  PerConn& p = conns_[conn];
  auto r = p.replay;
  int result = -1;
  const std::string action = e.Str("Action");
  if (r && !r->done) {
    std::lock_guard lk(r->mu);
    result = 0;
    if (action == "pause") {
      r->paused = true;
    } else if (action == "continue") {
      r->paused = false;
      // Steps still owed are dropped; otherwise playing would begin with unpaced pictures.
      r->steps = 0;
    } else if (action == "step") {
      r->paused = true;
      ++r->steps;
    } else if (action == "speed") {
      auto s = devproto::ParseReplaySpeed(e.Str("Speed"));
      if (s)
        r->speed = *s;
      else
        result = -1;
    } else if (action == "seek") {
      if (r->recorder) {
        auto t = devproto::ParseCompactTime(e.Str("Time"));
        if (t && devproto::DayStart(*t) == devproto::DayStart(r->firstMs / 1000))
          r->seekMs = *t * 1000;
        else
          result = -1;
      } else {
        // A camera file seeks by second from its start: a 60-second file takes 0 to 59.
        auto s = e.Int("Second");
        if (s && *s >= 0 && *s < r->file.end - r->file.start)
          r->seekMs = (r->file.start + *s) * 1000;
        else
          result = -1;
      }
    } else if (action == "stop") {
      r->stop = true;
    } else {
      result = -1;
    }
  }
  if (r) r->cv.notify_all();
  // Joins the thread before the Ack goes out, so no picture follows it.
  if (action == "stop" && r) Stop(p.replay);
  Reply(conn, devproto::kAck, f.channel, f.seq, Result("Ack", result));
}

// Sends one replay until it ends or is stopped. Each round takes up orders under the mutex, lets
// go of it, finds the next recorded picture, codes and sends it, then waits until the next is due.
// Coding and sending happen unlocked, so they do not hold up a change made by ControlReplay.
void SimRecords::RunReplay(std::shared_ptr<Replay> r) {
  const DevSimSettings& st = device_->Settings();
  const int fps = std::max(1, st.historyFps);
  const long long frameMs = 1000 / fps;
  const long long keyMs = kSimKeySeconds * 1000LL;
  // A camera reads its file from its card (the pictures made once, when the
  // file was first played); a recorder's channel is made as it plays.
  SimReplayPictures pictures(r->recorder ? nullptr : &SimCardStore::Shared(), r->channel,
                             r->recorder ? RecorderFormat(fps) : CardFormat(fps), frameMs, keyMs, r->file.end * 1000);
  const std::uint8_t kind = r->recorder ? kReplayKindNvrVideo : kReplayKindCameraVideo;
  auto state = [&](int s, int value) {
    Reply(r->conn, devproto::kReplayState, static_cast<std::uint16_t>(r->channel), r->seq,
          MakeElement({"ReplayState", {{"State", std::to_string(s)}, {"Value", std::to_string(value)}}, {}}));
  };
  auto finish = [&](int value) {
    state(kReplayStateEnded, value);
    // Set last, so the replay counts as running until its end has been reported.
    r->done = true;
  };
  long long pos = r->firstMs;
  long long played = 0;  // recording played since the start, for the stall switch
  bool key = true, paramSent = false, wasPaused = false;
  std::uint32_t number = 0;
  auto due = Clock::now();
  for (;;) {
    std::unique_lock lk(r->mu);
    if (r->stop) return;
    if (r->seekMs) {
      const long long base = r->recorder ? devproto::DayStart(*r->seekMs / 1000) * 1000 : r->file.start * 1000;
      // Back to the key grid, counted from midnight for a recorder and from the file's start for a
      // camera: second 5 of a file gives 5000 - 5000 % 2000 = 4000 ms.
      pos = *r->seekMs - (*r->seekMs - base) % keyMs;
      r->seekMs.reset();
      key = true;
      due = Clock::now();
    }
    if (r->paused && r->steps == 0) {
      // The pause is reported once, unlocked; the new round then looks again for orders that came
      // meanwhile.
      if (!wasPaused) {
        wasPaused = true;
        lk.unlock();
        state(2, 0);
        continue;
      }
      // No condition is needed: the loop checks all orders afresh after a wake-up. The time spent
      // paused is then taken out of the schedule.
      r->cv.wait(lk);
      due = Clock::now();
      continue;
    }
    if (wasPaused && !r->paused) {
      wasPaused = false;
      lk.unlock();
      state(1, 0);
      lk.lock();
    }
    const double speed = r->speed;
    const bool stepping = r->steps > 0;
    if (stepping) --r->steps;
    lk.unlock();

    const long long now = Now();
    if (r->recorder) {
      // A gap is jumped over, and the picture after it must be a key picture, as it does not
      // follow the last one sent. The replay ends when no recording follows the gap on the day it
      // began.
      if (!history_.Recorded(r->channel, pos / 1000, now)) {
        auto next = history_.NextRecorded(r->channel, pos / 1000, now);
        if (!next || devproto::DayStart(*next) != devproto::DayStart(r->firstMs / 1000)) return finish(0);
        pos = *next * 1000;
        key = true;
      }
    } else if (pos >= r->file.end * 1000) {
      return finish(0);
    }
    if (st.recordMisbehave == "replay-stall" && played >= kStallAfterMs) {
      // Goes quiet without a word until the client stops it.
      std::unique_lock wait(r->mu);
      r->cv.wait(wait, [&] { return r->stop; });
      return;
    }
    const long long base = r->recorder ? devproto::DayStart(pos / 1000) * 1000 : r->file.start * 1000;
    // At 10 fps a picture lasts 100 ms, so every 20th falls on the grid.
    if ((pos - base) % keyMs == 0) key = true;
    const std::string au = pictures.At(pos, key);
    if (au.empty()) return finish(-1);
    if (!paramSent) {
      paramSent = true;
      const std::string seconds =
          std::to_string(r->recorder ? devproto::kReplaySegmentSeconds : r->file.end - r->file.start);
      Reply(r->conn, devproto::kReplayParam, static_cast<std::uint16_t>(r->channel), r->seq,
            MakeElement({"ReplayParam",
                         {{"VideoParam", base64::Encode(pictures.VideoBlock())},
                          {"AudioParam", ""},
                          {"VideoSeconds", seconds},
                          {"Start", devproto::CompactTimeText(pos / 1000)}},
                         {}}));
    }
    devproto::ReplayPiece piece;
    piece.keyFrame = key ? 1 : 0;
    // Counted from midnight or from the file's start, not from the start of the replay: a
    // recorder's 10:00:04 is sent as 36004000.
    piece.timeMs = static_cast<double>(pos - base);
    piece.sequence = static_cast<std::uint16_t>(number);
    piece.kind = kind;
    piece.frameNumber = number++;
    for (std::string& body : devproto::SplitReplayFrame(piece, au))
      Reply(r->conn, devproto::kReplayData, static_cast<std::uint16_t>(r->channel), r->seq, body);
    key = false;
    pos += frameMs;
    played += frameMs;
    if (stepping) continue;
    // At double speed a 100 ms picture takes 50000 microseconds. Adding to due instead of to the
    // current time keeps coding time from slowing the replay.
    due += std::chrono::microseconds(static_cast<long long>(static_cast<double>(frameMs) * 1000.0 / speed));
    const auto nowWall = Clock::now();
    if (due < nowWall - std::chrono::seconds(1)) due = nowWall;  // never race to catch up after a stall
    std::unique_lock wait(r->mu);
    // A new speed does not cut this wait short; it counts from the next picture.
    r->cv.wait_until(wait, due, [&] { return r->stop || r->seekMs || r->paused; });
  }
}

// ---- downloads and exports ------------------------------------------------

void SimRecords::SendFile(const std::shared_ptr<Job>& j, const std::string& data) {
  // Sends data in pieces of kChunkSize, the last one shorter if need be, then the end mark, which
  // a stop or a break-off leaves out. Empty data gives just the end mark.
  const std::string& misbehave = device_->Settings().recordMisbehave;
  const bool breakOff = misbehave == "transfer-break";
  const bool cutShort = misbehave == "transfer-short";
  for (std::size_t off = 0; off < data.size(); off += devproto::kChunkSize) {
    if (j->stop) return;
    if (breakOff && off >= data.size() / 2) return;  // the device just stops sending
    if (cutShort && off >= data.size() / 2) break;   // and says the file ends here
    Reply(j->conn, devproto::kDownloadData, 0, j->seq, data.substr(off, devproto::kChunkSize));
    if ((off / devproto::kChunkSize) % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!j->stop) Reply(j->conn, devproto::kDownloadEnd, 0, j->seq, {});
}

namespace {

// mkstemp creates the file, so the name is taken; it is closed again because the muxer opens the
// path itself. The caller has to delete it. Empty on failure.
std::string TempPath() {
  char path[] = "/tmp/devsim-export-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fills the file up to its listed size with a "free" box, which MP4 readers skip.
void PadMp4(std::string& mp4, std::uint64_t size) {
  // A box needs 8 bytes for its own header, so a smaller gap cannot be filled and the data stays
  // as it is.
  if (mp4.size() + 8 > size) return;
  const std::uint64_t n = size - mp4.size();
  if (n > 0xFFFFFFFFull) return;
  // The length is big-endian and includes the header. From 1000 to 1500 bytes, n is 500: the bytes
  // 0, 0, 1, 0xF4, then the type and 492 zeros.
  const char head[8] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                        static_cast<char>(n), 'f', 'r', 'e', 'e'};
  mp4.append(head, 8);
  mp4.append(static_cast<std::size_t>(n - 8), '\0');
}

}  // namespace

// Refuses while another transfer runs; a running replay does not stand in the way. Returns true in
// either case, since the request has been answered or taken on.
bool SimRecords::StartDownload(std::uint64_t conn, const Frame& f, const Element& e) {
  PerConn& p = conns_[conn];
  auto file = history_.FindCardFile(e.Str("Path"), Now());
  const bool busy = Transferring(p);
  if (!file || busy) {
    Reply(conn, devproto::kDownloadInfo, 0, f.seq,
          Result("DownloadInfo", busy ? devproto::kBusyTransferring : -1,
                 {{"Size", "0"}, {"Reason", busy ? "downloading or exporting" : "no such record file"}}));
    return true;
  }
  Stop(p.download);
  auto j = std::make_shared<Job>();
  j->conn = conn;
  j->seq = f.seq;
  p.download = j;
  j->thread = std::thread(&SimRecords::RunDownload, this, j, *file);
  return true;
}

void SimRecords::RunDownload(std::shared_ptr<Job> j, RecordFileInfo file) {
  std::string data;
  if (file.media == "PICTURE") {
    // A snapshot is coded before it is announced, since its size comes from the coding.
    data = SimSnapshotJpeg(1, file.start);
    Reply(j->conn, devproto::kDownloadInfo, 0, j->seq,
          Result("DownloadInfo", data.empty() ? -1 : 0, {{"Size", std::to_string(data.size())}}));
    if (!data.empty()) SendFile(j, data);
    j->done = true;
    return;
  }
  // The size is known from the card's list: announced at once, while the
  // file is made; empty pieces keep the transfer alive meanwhile.
  Reply(j->conn, devproto::kDownloadInfo, 0, j->seq, Result("DownloadInfo", 0, {{"Size", std::to_string(file.size)}}));
  const std::string tmp = TempPath();
  std::string error;
  const int fps = std::max(1, device_->Settings().historyFps);
  auto lastAlive = Clock::now();
  const bool ok = !tmp.empty() && SimWriteMp4(tmp, 1, CardFormat(fps), file.start, file.end, nullptr,
                                              [&](int) {
                                                if (Clock::now() - lastAlive > std::chrono::milliseconds(500)) {
                                                  lastAlive = Clock::now();
                                                  Reply(j->conn, devproto::kDownloadData, 0, j->seq, {});
                                                }
                                                return !j->stop;
                                              },
                                              error);
  if (ok) data = ReadAll(tmp);
  if (!tmp.empty()) ::unlink(tmp.c_str());
  PadMp4(data, static_cast<std::uint64_t>(file.size));
  if (j->stop) return;
  if (data.size() != static_cast<std::size_t>(file.size)) {
    std::fprintf(stderr, "devsim: record file %s could not be made at its size (%zu bytes)\n", file.path.c_str(),
                 data.size());
    data.resize(std::min(data.size(), static_cast<std::size_t>(file.size)));
  }
  SendFile(j, data);
  j->done = true;
}

void SimRecords::StartExport(std::uint64_t conn, const Frame& f, const Element& e) {
  PerConn& p = conns_[conn];
  const int channel = static_cast<int>(e.Int("Channel").value_or(f.channel));
  auto from = devproto::ParseCompactTime(e.Str("Start"));
  auto to = devproto::ParseCompactTime(e.Str("End"));
  int result = 0;
  // An export needs the replay and other transfers to be over first. The range must hold at least
  // one second and at most a day (86400 s).
  if (p.replay && !p.replay->done)
    result = devproto::kBusyReplaying;
  else if (Transferring(p))
    result = devproto::kBusyTransferring;
  else if (channel < 1 || channel > Channels() || !from || !to || *to <= *from || *to - *from > 86400)
    result = -1;
  else {
    bool any = false;
    const long long now = Now();
    // Looks at the first second and then at full minutes: from 125 the step is 60 - 5 = 55, giving
    // 180, then 240. The first hit ends it.
    for (long long t = *from; t < *to && !any; t += 60 - (t % 60)) any = history_.Recorded(channel, t, now);
    if (!any) result = -1;
  }
  Reply(conn, devproto::kAck, f.channel, f.seq, Result("Ack", result));
  if (result != 0) return;
  Stop(p.exporting);
  auto j = std::make_shared<Job>();
  j->conn = conn;
  j->seq = f.seq;
  j->channel = channel;
  p.exporting = j;
  j->thread = std::thread(&SimRecords::RunExport, this, j, *from, *to);
}

void SimRecords::RunExport(std::shared_ptr<Job> j, long long from, long long to) {
  // Read once, so that the end of the recording stays put while the file is made.
  const long long now = Now();
  const std::string tmp = TempPath();
  std::string error;
  // Division drops the fraction, so -1 and 0 to 4 are the same step: the first report comes from 5
  // % on, unless more than a second has passed.
  int last = -1;
  auto lastSent = Clock::now();
  const int fps = std::max(1, device_->Settings().historyFps);
  const bool ok =
      !tmp.empty() &&
      SimWriteMp4(
          tmp, j->channel, RecorderFormat(fps), from, to,
          [&](long long t) { return history_.Recorded(j->channel, t, now); },
          [&](int percent) {
            // Every 5 %, and at least every second so that the client knows it goes on.
            if (percent / 5 != last / 5 || percent == 100 || Clock::now() - lastSent > std::chrono::seconds(1)) {
              last = percent;
              lastSent = Clock::now();
              Reply(j->conn, devproto::kExportProgress, static_cast<std::uint16_t>(j->channel), j->seq,
                    MakeElement({"ExportProgress", {{"Percent", std::to_string(percent)}}, {}}));
            }
            return !j->stop;
          },
          error);
  const std::string data = ok ? ReadAll(tmp) : std::string();
  if (!tmp.empty()) ::unlink(tmp.c_str());
  if (j->stop) return;
  if (!ok || data.empty()) {
    std::fprintf(stderr, "devsim: export failed: %s\n", error.c_str());
    Reply(j->conn, devproto::kExportFile, static_cast<std::uint16_t>(j->channel), j->seq,
          Result("ExportFile", -1, {{"Size", "0"}, {"Reason", error}}));
  } else {
    // Here the size is announced after the file is made, so it is the real one, unlike the listed
    // size of a card's file.
    Reply(j->conn, devproto::kExportFile, static_cast<std::uint16_t>(j->channel), j->seq,
          Result("ExportFile", 0, {{"Size", std::to_string(data.size())}}));
    SendFile(j, data);
  }
  // Set after the last piece, as Transferring refuses new transfers until then.
  j->done = true;
}
