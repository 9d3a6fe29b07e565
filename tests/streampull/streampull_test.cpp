// The puller against the test RTSP server: frames, descriptions, loss and
// reconnection, unsupported addresses. Generous time-outs, no timing checks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <iterator>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "RtspTestServer.h"
#include "support/DecodeCheck.h"
#include "support/SchedulingLag.h"
#include "support/WaitFor.h"
#include "components/streampull/StreamPuller.h"
#include "components/streampull/StreamPullLog.h"

using namespace std::chrono_literals;
using streampull::PullTimings;
using streampull::StreamPuller;
using testsupport::RtspTestServer;

namespace {

// Streams take their time to open on a loaded machine.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 30000) {
  return testsupport::WaitFor(pred, timeoutMs);
}

// The status text's type, whatever the interface makes it.
template <class F>
struct ThirdArg;
template <class C, class A, class B, class T, class D>
struct ThirdArg<void (C::*)(A, B, T, D)> {
  using type = T;
};
using StatusText = ThirdArg<decltype(&IStreamPullEvents::OnStatus)>::type;

struct Event {
  int streamId;
  int type;  // status type, or 0 for a description
  media::MediaDescription desc;
};

class RecordingSink : public IStreamPullEvents {
 public:
  void OnStatus(int streamId, int type, StatusText, const DEV_ALARM_INFO*) override {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    events.push_back({streamId, type, {}});
  }
  void MediaRecv(int streamId, int mediaType, const media::MediaDescription& desc, int) override {
    EXPECT_EQ(mediaType, media::kMediaTypeDescription);
    events.push_back({streamId, 0, desc});
  }
  int Count(int streamId, int type) const {
    int n = 0;
    for (const auto& e : events) n += e.streamId == streamId && e.type == type;
    return n;
  }
  const media::MediaDescription* Description(int streamId, int nth = 0) const {
    for (const auto& e : events)
      if (e.streamId == streamId && e.type == 0 && nth-- == 0) return &e.desc;
    return nullptr;
  }
  std::vector<Event> events;
};

struct ReadFrame {
  std::vector<unsigned char> data;
  media::FrameInfo info;
};

// Reads what is waiting for a reader (never blocks).
bool ReadAs(IStreamPull& p, int id, int reader, bool video, ReadFrame& out) {
  static std::vector<unsigned char> buf(media::kMaxFrameSize);
  int len = media::kMaxFrameSize, infoLen = media::kFrameInfoSize;
  auto* info = reinterpret_cast<unsigned char*>(&out.info);
  const int rc = video ? p.ReadVideoFrame(id, reader, buf.data(), &len, info, &infoLen)
                       : p.ReadAudioFrame(id, reader, buf.data(), &len, info, &infoLen);
  if (rc != 0 || len <= 0) return false;
  EXPECT_EQ(infoLen, media::kFrameInfoSize);
  out.data.assign(buf.begin(), buf.begin() + len);
  return true;
}

bool ReadOne(IStreamPull& p, int id, bool video, ReadFrame& out) { return ReadAs(p, id, id, video, out); }

// Reads and drops whatever waits for the reader.
void Drain(IStreamPull& p, int id) {
  ReadFrame f;
  while (ReadOne(p, id, true, f) || ReadOne(p, id, false, f)) {
  }
}

bool StartsWithSps(const std::vector<unsigned char>& d) {
  return d.size() > 5 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1 && (d[4] & 0x1f) == 7;
}

std::mutex g_logMutex;
std::vector<std::string> g_log;
void CaptureLog(int, const char* text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.push_back(text);
}

class StreamPullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RtspTestServer::Options o;
    o.gop = 25;
    o.lifetimeSec = 240;
    ASSERT_TRUE(server.Start(o)) << server.Error();
  }
  RtspTestServer server;
};

}  // namespace

TEST_F(StreamPullTest, ReadsKeyFlaggedFramesAndAStableDescription) {
  StreamPuller puller;
  RecordingSink sink;
  puller.Advise(&sink);
  const int id = puller.AddStream(server.Url("cif").c_str(), "", "", 1);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitFor([&] { return sink.Description(id) != nullptr; })) << "no media description";
  EXPECT_EQ(sink.Count(id, kStreamStatusOnline), 1);
  // On line comes right before the description.
  const auto desc = std::find_if(sink.events.begin(), sink.events.end(), [&](const Event& e) { return e.type == 0; });
  ASSERT_NE(desc, sink.events.begin());
  EXPECT_EQ(std::prev(desc)->type, kStreamStatusOnline);
  const media::MediaDescription first = *sink.Description(id);
  EXPECT_TRUE(media::HasCodecTag(first));
  EXPECT_EQ(first.videoPresent, 1);
  EXPECT_STREQ(first.video.codec, "H264");
  EXPECT_EQ(first.video.width, 352);
  EXPECT_EQ(first.video.height, 288);
  EXPECT_EQ(first.video.frameRate, 25);
  ASSERT_GT(first.video.codecDataLen, 8);
  EXPECT_TRUE(StartsWithSps(std::vector<unsigned char>(first.video.codecData, first.video.codecData + 8)));
  EXPECT_EQ(first.audioPresent, 1);
  EXPECT_STREQ(first.audio.codec, "G711");
  EXPECT_EQ(first.audio.sampleRate, 8000);
  EXPECT_EQ(first.audio.channels, 1);

  ASSERT_EQ(puller.RegisterReader(id, id), 0);
  std::vector<ReadFrame> video;
  int audio = 0, keys = 0;
  ASSERT_TRUE(WaitFor([&] {
    ReadFrame f;
    while (ReadOne(puller, id, true, f)) {
      keys += f.info.keyFrame != 0;
      video.push_back(f);
    }
    while (ReadOne(puller, id, false, f)) ++audio;
    return keys >= 2 && video.size() >= 30 && audio > 0;
  })) << video.size() << " video frames, " << keys << " key, " << audio << " audio";
  EXPECT_NE(video.front().info.keyFrame, 0u) << "a reader starts at a key frame";
  // A drained reader sleeps until the next frame rather than polling.
  {
    Drain(puller, id);
    EXPECT_EQ(puller.WaitForFrame(id, id, 5000), 0);
    ReadFrame f;
    EXPECT_TRUE(ReadOne(puller, id, true, f) || ReadOne(puller, id, false, f));
    EXPECT_LT(puller.WaitForFrame(id, id + 1000, 10), 0) << "no such reader";
    EXPECT_LT(puller.WaitForFrame(id + 1000, id, 10), 0) << "no such stream";
  }
  testsupport::DecodeCheck decode(first.video);
  for (const ReadFrame& f : video) decode.Decode(f.data.data(), int(f.data.size()), f.info.keyFrame != 0);
  EXPECT_EQ(decode.Errors(), 0) << "every frame is one whole picture";
  EXPECT_EQ(decode.Pictures(), int(video.size()));
  for (size_t i = 0; i < video.size(); ++i) {
    if (video[i].info.keyFrame) {
      EXPECT_TRUE(StartsWithSps(video[i].data)) << "key frame " << i;
    }
    if (i) {
      EXPECT_GE(video[i].info.timeMs, video[i - 1].info.timeMs);
    }
    EXPECT_EQ(video[i].info.reserved, 0u);
  }
  // The same stream opened again is described with the same bytes.
  EXPECT_EQ(puller.DeleteStream(id), 0);
  const int again = puller.AddStream(server.Url("cif").c_str(), "", "", 0);  // over UDP this time
  ASSERT_TRUE(WaitFor([&] { return sink.Description(again) != nullptr; }));
  EXPECT_EQ(std::memcmp(&first, sink.Description(again), sizeof first), 0);
  EXPECT_EQ(sink.Count(id, 0), 1) << "no event of a deleted stream";
}

// A reader that joins in the middle of a group of pictures starts at once,
// at the group's key frame, with the very pictures the first reader got.
TEST_F(StreamPullTest, AJoiningReaderStartsAtOnceAtTheLastKeyFrame) {
  StreamPuller puller;
  RecordingSink sink;
  puller.Advise(&sink);
  const int id = puller.AddStream(server.Url("cif").c_str(), "", "", 1);
  ASSERT_TRUE(WaitFor([&] { return sink.Description(id) != nullptr; }));
  ASSERT_EQ(puller.RegisterReader(id, 1), 0);
  std::vector<ReadFrame> first, joined;
  auto readFirst = [&] {
    ReadFrame f;
    while (ReadAs(puller, id, 1, true, f)) first.push_back(f);
  };
  // Well inside a group: a key frame read and ten pictures after it.
  ASSERT_TRUE(WaitFor([&] {
    readFirst();
    for (size_t i = first.size(); i-- > 0;)
      if (first[i].info.keyFrame) return first.size() - i > 10;
    return false;
  }));
  ASSERT_EQ(puller.RegisterReader(id, 2), 0);
  ReadFrame f;
  ASSERT_TRUE(ReadAs(puller, id, 2, true, f)) << "the joining reader waits for a picture";
  EXPECT_NE(f.info.keyFrame, 0u);
  joined.push_back(f);
  ASSERT_TRUE(WaitFor([&] {
    readFirst();
    while (ReadAs(puller, id, 2, true, f)) joined.push_back(f);
    return joined.size() >= 40;
  }));
  readFirst();
  size_t k = 0;
  // Found by its time too: a still scene may give groups with the same bytes.
  while (k < first.size() && (first[k].info.timeMs != joined[0].info.timeMs || first[k].data != joined[0].data)) ++k;
  ASSERT_LT(k, first.size()) << "the joining reader's first picture is not one the first reader got";
  ASSERT_GE(first.size() - k, joined.size());
  for (size_t i = 0; i < joined.size(); ++i) {
    EXPECT_EQ(joined[i].data, first[k + i].data) << "picture " << i;
    EXPECT_EQ(joined[i].info.keyFrame, first[k + i].info.keyFrame) << "picture " << i;
    EXPECT_EQ(joined[i].info.timeMs, first[k + i].info.timeMs) << "picture " << i;
  }
}

TEST_F(StreamPullTest, DescribesEachSize) {
  StreamPuller puller;
  RecordingSink sink;
  puller.Advise(&sink);
  struct Case {
    const char* mount;
    int width, height;
  };
  const Case cases[] = {{"cif", 352, 288}, {"d1", 704, 576}, {"720p", 1280, 720}, {"mpeg4cif", 352, 288}};
  std::vector<int> ids;
  for (const Case& c : cases) ids.push_back(puller.AddStream(server.Url(c.mount).c_str(), "", "", 1));
  ASSERT_TRUE(WaitFor([&] {
    for (int id : ids)
      if (!sink.Description(id)) return false;
    return true;
  }));
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[i].mount);
    EXPECT_EQ(sink.Description(ids[i])->video.width, cases[i].width);
    EXPECT_EQ(sink.Description(ids[i])->video.height, cases[i].height);
  }
  puller.StopAll();
}

TEST_F(StreamPullTest, ComesBackByItselfAfterTheServerRestarts) {
  PullTimings fast;
  fast.firstRetryPauseMs = 200;
  fast.maxRetryPauseMs = 1000;
  StreamPuller puller(fast);
  RecordingSink sink;
  puller.Advise(&sink);
  const int id = puller.AddStream(server.Url("d1").c_str(), "", "", 1);
  ASSERT_TRUE(WaitFor([&] { return sink.Description(id) != nullptr; }));
  const media::MediaDescription before = *sink.Description(id);
  ASSERT_EQ(puller.RegisterReader(id, id), 0);

  const int port = server.Port();
  server.Stop();
  ASSERT_TRUE(WaitFor([&] { return sink.Count(id, kStreamStatusOffline) == 1; })) << "no off-line status";
  std::this_thread::sleep_for(1500ms);  // a few failed reconnects while the server is away
  EXPECT_EQ(sink.Count(id, kStreamStatusOffline), 1) << "off line is said once";

  RtspTestServer::Options o;
  o.port = port;
  o.gop = 25;
  o.lifetimeSec = 120;
  ASSERT_TRUE(server.Start(o)) << server.Error();
  ASSERT_TRUE(WaitFor([&] { return sink.Count(id, kStreamStatusOnline) == 2 && sink.Description(id, 1); }, 60000))
      << "the stream did not come back";
  EXPECT_EQ(std::memcmp(&before, sink.Description(id, 1), sizeof before), 0);
  ReadFrame f;
  bool sawKey = false;
  EXPECT_TRUE(WaitFor([&] {
    while (ReadOne(puller, id, true, f)) sawKey = sawKey || f.info.keyFrame;
    return sawKey;
  })) << "the registered reader gets frames again";
}

// With no relay that answers and no serial look-up (no cloud login).
TEST(StreamPull, P2pAndSerialAddressesWithNothingToReachThemStayOffLine) {
  streampull::SetLogHook(&CaptureLog);
  StreamPuller puller;
  RecordingSink sink;
  puller.Advise(&sink);
  const int p2p = puller.AddStream("p2p://DEV1@127.0.0.1:1/mpeg4cif#", "u", "secret-1", 1);
  const int serial = puller.AddStreamByAddr("KD0123456789", 554, "mpeg4", "u", "secret-2", 1);
  ASSERT_GT(p2p, 0);
  ASSERT_GT(serial, 0);
  ASSERT_TRUE(WaitFor([&] { return sink.Count(p2p, kStreamStatusOffline) && sink.Count(serial, kStreamStatusOffline); }));
  EXPECT_EQ(sink.Count(p2p, kStreamStatusOnline) + sink.Count(serial, kStreamStatusOnline), 0);
  EXPECT_NE(puller.SendPtzCommand(p2p, "<xml/>"), 0);
  EXPECT_EQ(puller.DeleteStream(p2p), 0);
  EXPECT_EQ(puller.DeleteStream(serial), 0);
  EXPECT_NE(puller.DeleteStream(serial), 0);
  streampull::SetLogHook(nullptr);
  std::lock_guard<std::mutex> lock(g_logMutex);
  bool p2pSaid = false, serialSaid = false;
  for (const auto& line : g_log) {
    p2pSaid = p2pSaid || line.find("P2P") != std::string::npos;
    serialSaid = serialSaid || line.find("serial number") != std::string::npos;
  }
  EXPECT_TRUE(p2pSaid);
  EXPECT_TRUE(serialSaid);
}

TEST(StreamPull, DeleteWhileConnectingToASilentPeerAndNoPasswordInTheLog) {
  // A peer that accepts and never answers: the open hangs until deleted.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  socklen_t alen = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen);
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/mpeg4";
  {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
  }
  streampull::SetLogHook(&CaptureLog);
  {
    PullTimings shortOpen;
    shortOpen.openTimeoutMs = 1000;
    shortOpen.firstRetryPauseMs = 100;
    StreamPuller puller(shortOpen);
    RecordingSink sink;
    puller.Advise(&sink);
    const int slow = puller.AddStream(url.c_str(), "admin", "Very$ecret", 1);
    const int timedOut = puller.AddStream(url.c_str(), "admin", "Very$ecret", 1);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(puller.DeleteStream(slow), 0);
    ASSERT_TRUE(WaitFor([&] { return sink.Count(timedOut, kStreamStatusOffline) == 1; }));
    EXPECT_EQ(sink.Count(timedOut, kStreamStatusOnline), 0);
  }  // the puller's destructor stops the rest
  streampull::SetLogHook(nullptr);
  close(fd);
  std::lock_guard<std::mutex> lock(g_logMutex);
  ASSERT_FALSE(g_log.empty());
  bool noAnswerSaid = false;
  for (const auto& line : g_log) {
    EXPECT_EQ(line.find("Very"), std::string::npos) << line;
    EXPECT_EQ(line.find("%24ecret"), std::string::npos) << line;
    // An unanswered request is said as such, not as the demuxer's guess.
    EXPECT_EQ(line.find("Invalid data"), std::string::npos) << line;
    noAnswerSaid = noAnswerSaid || line.find("no answer within 1000 ms") != std::string::npos;
  }
  EXPECT_TRUE(noAnswerSaid);
}

TEST_F(StreamPullTest, DescribesOtherCodecs) {
  StreamPuller puller;
  RecordingSink sink;
  puller.Advise(&sink);
  struct Case {
    const char* mount;
    const char* video;
    const char* audio;
    int rate;
  };
  const Case cases[] = {{"cif-alaw", "H264", "G711A", 8000}, {"cif-aac", "H264", "AAC", 16000}};
  std::vector<int> ids;
  for (const Case& c : cases) {
    ids.push_back(puller.AddStream(server.Url(c.mount).c_str(), "", "", 1));
    puller.RegisterReader(ids.back(), ids.back());
  }
  ASSERT_TRUE(WaitFor([&] {
    for (int id : ids)
      if (!sink.Description(id)) return false;
    return true;
  }));
  for (size_t i = 0; i < ids.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.mount);
    const media::MediaDescription& d = *sink.Description(ids[i]);
    EXPECT_STREQ(d.video.codec, c.video);
    EXPECT_EQ(d.video.width, 352);
    EXPECT_EQ(d.video.height, 288);
    EXPECT_GT(d.video.codecDataLen, 4);
    EXPECT_STREQ(d.audio.codec, c.audio);
    EXPECT_EQ(d.audio.sampleRate, c.rate);
    EXPECT_EQ(d.audio.channels, 1);
    ReadFrame f;
    bool key = false, audio = false;
    EXPECT_TRUE(WaitFor([&] {
      while (ReadOne(puller, ids[i], true, f)) key = key || f.info.keyFrame;
      while (ReadOne(puller, ids[i], false, f)) {
        audio = true;
        if (std::string(c.audio) == "AAC") {
          EXPECT_TRUE(f.data.size() > 7 && f.data[0] == 0xFF && (f.data[1] & 0xF0) == 0xF0)
              << "AAC frames carry an ADTS header";
        }
      }
      return key && audio;
    }));
  }
}

TEST_F(StreamPullTest, SilentStreamIsLostAfterTheReadTimeOut) {
  // The server stops sending but keeps the connection open.
  PullTimings t;
  t.readTimeoutMs = 2000;
  t.firstRetryPauseMs = 60000;  // no reconnect within the test
  StreamPuller puller(t);
  RecordingSink sink;
  puller.Advise(&sink);
  const int id = puller.AddStream(server.Url("cif").c_str(), "", "", 1);
  ASSERT_TRUE(WaitFor([&] { return sink.Description(id) != nullptr; }));
  ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
  using Clock = std::chrono::steady_clock;
  const testsupport::SchedulingLag lag;
  const auto stalled = Clock::now();
  // What was on the way when the server stopped still arrives, and on a busy
  // machine that can take seconds: the time-out counts from the last picture.
  auto lastPicture = stalled;
  ReadFrame f;
  const bool lost = WaitFor([&] {
    while (ReadOne(puller, id, true, f)) lastPicture = Clock::now();
    return sink.Count(id, kStreamStatusOffline) == 1;
  }, 15000);
  const auto now = Clock::now();
  kill(server.Pid(), SIGCONT);
  ASSERT_TRUE(lost) << "no off-line status";
  const auto sinceStop = std::chrono::duration_cast<std::chrono::milliseconds>(now - stalled).count();
  const auto sinceLast = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastPicture).count();
  EXPECT_GE(sinceStop, 1500);
  EXPECT_GE(sinceLast, t.readTimeoutMs - 500);
  // A time-out restarted by held-back packets would come about twice as
  // late; a starved machine is late by the time the process waited for a core.
  EXPECT_LE(sinceLast, t.readTimeoutMs + 1500 + lag.TotalMs()) << "the process waited " << lag.TotalMs() << " ms for a core";
  puller.StopAll();
}

namespace {

// A reader as the client's poll thread: it reads what waits and otherwise
// waits for the next frame, which may have it read the connection itself.
class WaitingReader {
 public:
  WaitingReader(IStreamPull& p, int id) : p_(p), id_(id) {
    p_.RegisterReader(id_, id_);
    thread_ = std::thread([this] { Run(); });
  }
  ~WaitingReader() { Stop(); }
  void Stop() {
    run_ = false;
    p_.StopWaiting(id_, id_);
    if (thread_.joinable()) thread_.join();
  }
  // While held, the reader neither reads nor waits (as a poll thread held by
  // a slow consumer).
  void Hold(bool on) { held_ = on; }
  int Pictures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(frames_.size());
  }
  std::vector<ReadFrame> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  void Run() {
    while (run_) {
      if (held_) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      ReadFrame f;
      bool any = false;
      while (ReadOne(p_, id_, true, f)) {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(f);
        any = true;
      }
      while (ReadOne(p_, id_, false, f)) any = true;
      if (!any && p_.WaitForFrame(id_, id_, 50) < 0) std::this_thread::sleep_for(5ms);
    }
  }
  IStreamPull& p_;
  const int id_;
  std::atomic<bool> run_{true};
  std::atomic<bool> held_{false};
  std::mutex mutex_;
  std::vector<ReadFrame> frames_;
  std::thread thread_;
};

}  // namespace

TEST_F(StreamPullTest, AWaitingReaderGetsWholePicturesAndAHeldOneDoesNotStallTheConnection) {
  PullTimings t;
  t.readTimeoutMs = 2000;
  t.firstRetryPauseMs = 200;
  StreamPuller puller(t);
  RecordingSink sink;
  puller.Advise(&sink);
  const int id = puller.AddStream(server.Url("cif").c_str(), "", "", 1);
  ASSERT_TRUE(WaitFor([&] { return sink.Description(id) != nullptr; }));
  WaitingReader reader(puller, id);
  ASSERT_TRUE(WaitFor([&] { return reader.Pictures() >= 50; })) << reader.Pictures() << " pictures";

  // Held for 2 s: the stream's own thread takes the connection back and
  // reads on, so the pictures of that time are stamped as they came, not in
  // one burst when the reader comes back, and wait for it.
  reader.Hold(true);
  std::this_thread::sleep_for(200ms);
  const int before = reader.Pictures();
  std::this_thread::sleep_for(2000ms);
  reader.Hold(false);
  ASSERT_TRUE(WaitFor([&] { return reader.Pictures() >= before + 50; }, 5000));
  {
    const std::vector<ReadFrame> held = reader.Frames();
    double widest = 0;
    for (size_t i = size_t(before) + 1; i < held.size(); ++i)
      widest = std::max(widest, held[i].info.timeMs - held[i - 1].info.timeMs);
    EXPECT_LT(widest, 1200) << "no picture was read from the connection for " << widest << " ms";
  }

  // A device gone silent is found lost with a waiting reader too, and the
  // reader gets pictures again once it is back.
  ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
  const bool lost = WaitFor([&] { return sink.Count(id, kStreamStatusOffline) == 1; }, 15000);
  kill(server.Pid(), SIGCONT);
  ASSERT_TRUE(lost) << "no off-line status";
  const int beforeBack = reader.Pictures();
  ASSERT_TRUE(WaitFor([&] { return sink.Count(id, kStreamStatusOnline) == 2; }, 60000));
  EXPECT_TRUE(WaitFor([&] { return reader.Pictures() >= beforeBack + 25; }));
  reader.Stop();

  std::vector<ReadFrame> frames = reader.Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames.front().info.keyFrame, 0u);
  testsupport::DecodeCheck decode(sink.Description(id)->video);
  for (const ReadFrame& f : frames) decode.Decode(f.data.data(), int(f.data.size()), f.info.keyFrame != 0);
  EXPECT_EQ(decode.Errors(), 0) << "every frame is one whole picture";
}

TEST_F(StreamPullTest, StopWaitingEndsAWaitReadingASilentConnection) {
  PullTimings t;
  t.readTimeoutMs = 30000;  // far beyond the test: only StopWaiting can end the read
  StreamPuller puller(t);
  RecordingSink sink;
  puller.Advise(&sink);
  const int id = puller.AddStream(server.Url("cif").c_str(), "", "", 1);
  ASSERT_TRUE(WaitFor([&] { return sink.Description(id) != nullptr; }));
  ASSERT_EQ(puller.RegisterReader(id, id), 0);
  // Drain and wait until waits end with a frame: the reader reads by then.
  for (int i = 0; i < 20; ++i) {
    Drain(puller, id);
    puller.WaitForFrame(id, id, 1000);
  }
  Drain(puller, id);
  ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
  // The waiter reads what was still on the way, then waits on the silent
  // connection until StopWaiting.
  std::atomic<int> rc{-100};
  std::thread waiter([&] {
    do {
      Drain(puller, id);
      rc = puller.WaitForFrame(id, id, 20000);
    } while (rc == 0);
  });
  std::this_thread::sleep_for(1500ms);
  const auto stopAt = std::chrono::steady_clock::now();
  EXPECT_EQ(puller.StopWaiting(id, id), 0);
  waiter.join();
  const auto took = std::chrono::steady_clock::now() - stopAt;
  kill(server.Pid(), SIGCONT);
  EXPECT_EQ(rc, 1);
  EXPECT_LT(took, 5s) << "the wait ended well before its time-out and the read time-out";
  const auto again = std::chrono::steady_clock::now();
  puller.WaitForFrame(id, id, 20000);  // 0 when a frame waits, else 1: either at once
  EXPECT_LT(std::chrono::steady_clock::now() - again, 5s) << "later waits return at once";
  EXPECT_LT(puller.StopWaiting(id + 1000, id), 0);
  EXPECT_EQ(puller.DeleteStream(id), 0);
}
