// Recordings kept on devices: record search, day maps, replay, download and
// export through the device control, against simulated devices on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "SimControlServer.h"
#include "SimHistory.h"
#include "components/blocks/Base64.h"
#include "components/devctrl/DeviceControl.h"
#include "components/devctrl/RecordProto.h"
#include "support/SimStamp.h"
#include "support/WaitFor.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using testsupport::WaitFor;
using devproto::RecordFileInfo;

namespace {

// Sim gives this to every simulated device and Online logs in with it, so the two sides agree as
// long as both take it from here.
constexpr char kPassword[] = "s3cret-pw";
using Wall = std::chrono::steady_clock;

// One replay frame as MediaDataRecv cut it up: kind is byte 14 of the 20-byte header, bytes is
// what follows the header, timeMs is the device's stamp, and at is the local arrival time that the
// speed measurement divides by.
struct Frame {
  int kind;
  bool key;
  double timeMs;
  std::string bytes;
  Wall::time_point at;
};

// One shape for several callbacks, so a and b mean different things in each list: a status code in
// statuses, a message and its result in aux, a state and its value in states, a media kind in
// params, and the progress value in progress.
struct Event {
  int id, a, b;
  std::string text;
};

// Sink that stores what the device control reports, for the test body to poll. The lock covers
// frames, params and the two flags. The status, aux, state and progress lists are filled and read
// without it, so those callbacks have to arrive on the thread that runs the test.
class Events : public IDeviceControlEvents {
 public:
  void StatusEvent(int id, int code, const std::string& text) override { statuses.push_back({id, code, 0, text}); }
  void PTZResponse(int, int, const std::string&) override {}
  void AUXResponse(int id, int packed, const std::string& xml) override {
    // The low 24 bits carry the message number, kept in a. The high 8 bits carry the result, kept
    // in b, which the tests compare with 0 for success and -1 for failure.
    aux.push_back({id, PackedLow24(packed), PackedHigh8(packed), xml});
  }
  void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
  void MediaDataRecv(int id, const unsigned char* data, int len, const media::FrameInfo& info, int kind) override {
    // The length check comes before any access: it guarantees that byte 14 exists and that len -
    // 20 cannot go negative. A frame of exactly 20 bytes is kept with empty contents.
    if (kind != kAuxMediaReplay || len < 20) return;
    std::lock_guard lk(mu);
    frames.push_back({data[14], info.keyFrame != 0, info.timeMs,
                      std::string(reinterpret_cast<const char*>(data) + 20, static_cast<std::size_t>(len - 20)),
                      Wall::now()});
    (void)id;
    // Checked under the same lock that MediaParamRecv takes, so the order of description and first
    // frame is settled. Clear empties params too, so a late frame of an earlier replay would also
    // set this flag.
    if (params.empty()) mediaBeforeParam = true;
  }
  void MediaParamRecv(int id, const std::string& xml, int kind) override {
    std::lock_guard lk(mu);
    params.push_back({id, kind, 0, xml});
    // Once set, the flag stays set; Clear leaves it alone, so one description on the wrong thread
    // is remembered for the whole test.
    paramOnUi = paramOnUi || std::this_thread::get_id() == uiThread;
  }
  void ReplayStateChange(int id, int state, int value) override { states.push_back({id, state, value, {}}); }
  void ReplayProgress(int id, int value) override { progress.push_back({id, value, 0, {}}); }

  // Returns a copy, so a test can walk it while more frames arrive. Frames are only appended until
  // Clear, so an index taken from FrameCount still points to the same frame in a later copy.
  std::vector<Frame> Frames() {
    std::lock_guard lk(mu);
    return frames;
  }
  std::size_t FrameCount() {
    std::lock_guard lk(mu);
    return frames.size();
  }
  std::size_t ParamCount() {
    std::lock_guard lk(mu);
    return params.size();
  }
  // Gives the first event with this state, or null. The pointer goes into the vector, so a further
  // state event or Clear can make it dangle; use it at once.
  const Event* State(int state) const {
    for (const Event& e : states)
      if (e.a == state) return &e;
    return nullptr;
  }
  int Count(int code) const {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const Event& e : statuses) n += e.a == code;
    return n;
  }
  // Collects the answers to one message in order of arrival. The pointers refer to elements of aux
  // and hold only until the next aux event or Clear.
  std::vector<const Event*> Aux(int code) const {
    std::vector<const Event*> v;
    for (const Event& e : aux)
      if (e.a == code) v.push_back(&e);
    return v;
  }
  // Called between the phases of a test, and before a second device logs in, so that a wait cannot
  // be satisfied by an event left over from before.
  void Clear() {
    std::lock_guard lk(mu);
    frames.clear();
    params.clear();
    states.clear();
    progress.clear();
    aux.clear();
    statuses.clear();
    mediaBeforeParam = false;
  }

  std::mutex mu;
  std::vector<Frame> frames;
  std::vector<Event> params;
  bool mediaBeforeParam = false;
  // Taken when the sink is constructed. The sink is a fixture member, so this is the thread that
  // also runs the test body.
  const std::thread::id uiThread = std::this_thread::get_id();
  bool paramOnUi = false;  // a description reached the sink on the UI thread
  std::vector<Event> statuses, aux, states, progress;
};

// Builds the settings for a simulated device on loopback. The misbehave word selects a fault in
// its record side, such as late or missing answers. The channel count may stay 0 for a camera,
// since StartDevice gives that type one channel anyway.
DevSimSettings Sim(const std::string& type, int channels = 0, const std::string& misbehave = "none") {
  DevSimSettings s;
  s.type = type;
  s.channels = channels;
  s.bind = "127.0.0.1";
  // Port 0 leaves the choice of a free port to the system, so several devices can run side by
  // side; Online asks the server which port it got.
  s.ptzPort = 0;
  s.ptzPortGiven = true;
  s.password = kPassword;
  s.lifetimeSeconds = 600;
  s.recordMisbehave = misbehave;
  std::string error;
  FinishDevSimSettings(s, error);
  return s;
}

std::string Attr(const std::string& xml, const std::string& name) {
  // The leading space keeps a short name from matching the tail of a longer one: "Time" must not
  // find "StartTime". It also means that an attribute preceded by a tab is not found.
  const std::string key = " " + name + "=\"";
  const std::size_t at = xml.find(key);
  // A missing attribute and an empty one both come back as an empty string, so callers cannot tell
  // them apart.
  if (at == std::string::npos) return {};
  const std::size_t b = at + key.size();
  return xml.substr(b, xml.find('"', b) - b);
}

// The record search text exactly as the record query page builds it.
std::string SearchText(const std::string& mode, long long start, long long end, const std::string& media,
                       const std::string& stream, const std::string& minSize, const std::string& maxSize, int page) {
  char buf[1024];
  // The runs of tabs and spaces belong to the test: the parser has to accept them. An empty mode,
  // media or stream leaves only white space in its place, which is how a filter is left out.
  std::snprintf(buf, sizeof buf,
                "<REQUEST_PARAM\t\t\t\t     %s\t\t\t\t\t StartTime=\"%s\"\t\t\t\t\t EndTime=\"%s\"\t\t\t\t\t %s\t\t\t\t\t "
                "%s\t\t\t\t\t MinSize=\"%s\"\t\t\t\t\t MaxSize=\"%s\"\t\t\t\t\t Page=\"%d\"\t\t            />",
                mode.c_str(), devproto::SearchTimeText(start).c_str(), devproto::SearchTimeText(end).c_str(),
                media.c_str(), stream.c_str(), minSize.c_str(), maxSize.c_str(), page);
  return buf;
}

// Request for one channel's map of one day. The time is given only as a day, so any second within
// that day would yield the same text.
std::string DayMapText(int channel, long long day) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "<REQUEST_PARAM\t\t\t\t\t  ChannelId=\"%d\"\t\t\t\t\t  Time=\"%s\"\t\t\t\t\t  />", channel,
                devproto::DayText(day).c_str());
  return buf;
}

// ffprobe's duration of a media file in seconds, or -1.
double ProbeSeconds(const std::string& path) {
  // The path is put between single quotes for the shell, so it must not contain one itself. Errors
  // are discarded, which leaves no output for a file ffprobe cannot read.
  const std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[128] = {0};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  // No output line gives -1. A line that is not a number reads as 0, which also fails the duration
  // checks of the callers.
  return got ? std::atof(line) : -1;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

long long FileSize(const std::string& path) {
  struct stat st {};
  // A missing file gives -1, so it differs from an empty file, which gives 0.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Fixture that runs real control code against simulated devices. A test calls StartDevice for an
// index and then Online with that index for the control's device id. The first Online creates the
// control, so options such as requestTimeoutMs must be set before it.
class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/qj_records_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    folder = dir;
  }
  void TearDown() override {
    if (control) {
      // The sink is detached and the control destroyed before the servers stop, so the connections
      // lost by stopping them do not show up as events.
      control->Advise(nullptr);
      control.reset();
    }
    for (auto& s : servers) s->Stop();
    std::system(("rm -rf '" + folder + "'").c_str());
  }

  // Starts one device on a server of its own and returns its index in servers. Because each server
  // holds a single device, the helpers below can use Device(0).
  std::size_t StartDevice(DevSimSettings s) {
    const int n = s.type == "camera" ? 1 : s.channels;
    std::vector<std::shared_ptr<SimCamera>> cams;
    for (int ch = 1; ch <= n; ++ch) cams.push_back(std::make_shared<SimCamera>(s.serial, ch));
    auto dev = std::make_shared<SimDevice>(s, cams);
    servers.push_back(std::make_unique<SimControlServer>(std::vector<std::shared_ptr<SimDevice>>{dev}));
    std::string error;
    // A fatal ASSERT needs a function returning void; this one returns an index, so a failed start
    // is reported and the test goes on.
    EXPECT_TRUE(servers.back()->Start(error)) << error;
    return servers.size() - 1;
  }

  int Online(std::size_t i) {
    // One control serves all devices of a test. Later calls skip this block, so changing
    // requestTimeoutMs after the first Online has no effect.
    if (!control) {
      devctrl::DevCtrlOptions o;
      o.timings.requestTimeoutMs = requestTimeoutMs;
      o.timings.retryFirstMs = 100;
      o.timings.retryMaxMs = 400;
      control = std::make_unique<devctrl::DeviceControl>(o);
      control->Advise(&events);
    }
    const int id = control->AddDevice("127.0.0.1", servers.at(i)->Port(0), "admin", kPassword);
    // Counts a login of whichever device. When a second device is added, events must be cleared
    // first, or the first device's login ends this wait at once.
    EXPECT_TRUE(WaitFor([&] { return events.Count(kAuxStatusLoginOk) > 0; }));
    return id;
  }

  // The time without answer or data after which a request or a transfer
  // fails: the product's own by default, since a loaded machine can hold a
  // simulated device back for seconds; short where silence is the subject.
  int requestTimeoutMs = 10000;

  const DevSimSettings& Settings(std::size_t i) { return servers.at(i)->Device(0)->Settings(); }
  // The device's own clock in seconds, read from its clock text. The tests derive days from it and
  // not from the host's time, since the device's idea of "today" decides what it has recorded.
  // Text that does not parse makes value() throw.
  long long Now(std::size_t i) { return devproto::ParseCompactTime(servers.at(i)->Device(0)->ClockText()).value(); }
  // A second model of the recordings, built from the same serial and number of days as the device.
  // Tests compare the device's answers with what this model gives.
  SimHistory History(std::size_t i) { return SimHistory(Settings(i).serial, Settings(i).historyDays); }

  // A past day and channel whose recording covers the minutes [from, to).
  bool FindRecorded(std::size_t d, int channels, int from, int to, long long& day, int& channel) {
    const long long today = devproto::DayStart(Now(d));
    // Goes back from yesterday, so the day found is over and its map no longer grows. When nothing
    // fits, day and channel keep their old values.
    for (int back = 1; back < Settings(d).historyDays; ++back)
      for (int ch = 1; ch <= channels; ++ch) {
        const std::string map = History(d).DayMap(ch, today - back * 86400LL, Now(d));
        // The map has one letter per minute of the day, and C marks a minute without recording.
        // Minutes 740 to 761, for example, cut out 12:20 up to but not including 12:41; the
        // channel fits if no C is in that piece.
        if (map.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)).find('C') ==
            std::string::npos) {
          day = today - back * 86400LL;
          channel = ch;
          return true;
        }
      }
    return false;
  }

  // The first frame at or after index `from` stamped `timeMs`.
  bool WaitStamp(std::size_t from, double timeMs, int ms = 8000) {
    return WaitFor(
        [&] {
          auto f = events.Frames();
          // Starting at the index the caller noted before its command keeps an earlier frame with
          // the same stamp from counting. The stamps are compared exactly, with no tolerance.
          for (std::size_t i = from; i < f.size(); ++i)
            if (f[i].timeMs == timeMs) return true;
          return false;
        },
        ms);
  }

  std::string folder;
  Events events;
  std::vector<std::unique_ptr<SimControlServer>> servers;
  std::unique_ptr<devctrl::DeviceControl> control;
};

TEST_F(RecordsTest, SearchFindsTheCardFilesWithFiltersAndPages) {
  auto d = StartDevice(Sim("camera"));
  const int id = Online(d);
  const long long yesterday = devproto::DayStart(Now(d)) - 86400;
  devproto::RecordQuery all;
  all.start = yesterday;
  // The end of a query is inclusive, so a full day runs to 86399 seconds after midnight, which is
  // 23:59:59.
  all.end = yesterday + 86399;
  const auto videos = History(d).Search(all, Now(d));
  // The pages below use videos[44] as the end of their range, so at least 45 must exist.
  ASSERT_GE(videos.size(), 45u);
  // 45 files: three pages of 20, 20 and 5, in the order of their start.
  for (int page = 0; page < 3; ++page) {
    events.Clear();
    // The range ends at the very second the 45th video starts. That file still counts and the next
    // one does not, which makes the total exactly 45 however many videos the day has.
    ASSERT_EQ(control->SendMessage(id, kSystemControlMessage, kMsgRecordSearch, 0,
                                   SearchText("", videos[0].start, videos[44].start, "MediaType=\"VIDEO\"", "", "-1",
                                              "-1", page)
                                       .c_str()),
              0);
    ASSERT_TRUE(WaitFor([&] { return !events.Aux(kMsgRecordSearch).empty(); }));
    const Event& a = *events.Aux(kMsgRecordSearch)[0];
    ASSERT_EQ(a.b, 0) << a.text;
    auto answer = devproto::ParseRecordAnswer(a.text);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->fileCount, 45);
    EXPECT_EQ(answer->page, page);
    ASSERT_EQ(answer->files.size(), page < 2 ? 20u : 5u);
    for (std::size_t i = 0; i < answer->files.size(); ++i) {
      // On the last page, page 2 and i = 4 give index 2 * 20 + 4 = 44, the last file of the range.
      const RecordFileInfo& want = videos[static_cast<std::size_t>(page) * 20 + i];
      EXPECT_EQ(answer->files[i].path, want.path);
      EXPECT_EQ(answer->files[i].size, want.size);
    }
  }
  // Filters: each answer holds only what it asked for, and what the card has.
  struct Case {
    std::string mode, media, stream, minSize, maxSize;
    // Checks a property of each returned file directly, independent of the model that supplies the
    // expected count.
    std::function<bool(const RecordFileInfo&)> fits;
  };
  // The cases cover mode, media type, stream and size. A size of "-1" sets no limit, while
  // 50000000 and 70000000 are inclusive bounds in bytes.
  const Case cases[] = {
      {"RecordMode=\"ALARM\"", "MediaType=\"VIDEO\"", "", "-1", "-1",
       [](const RecordFileInfo& f) { return f.mode == "ALARM" && f.path.ends_with(".mp4"); }},
      {"RecordMode=\"MOTION\"", "MediaType=\"PICTURE\"", "", "-1", "-1",
       [](const RecordFileInfo& f) { return f.mode == "MOTION" && f.path.ends_with(".jpg"); }},
      {"", "MediaType=\"VIDEO\"", "StreamIndex=\"2\"", "-1", "-1",
       [](const RecordFileInfo& f) { return f.stream == 2; }},
      {"RecordMode=\"SCHEDULE\"", "MediaType=\"VIDEO\"", "StreamIndex=\"1\"", "50000000", "70000000",
       [](const RecordFileInfo& f) { return f.size >= 50000000 && f.size <= 70000000; }},
  };
  for (const Case& c : cases) {
    events.Clear();
    const std::string text = SearchText(c.mode, yesterday, yesterday + 86399, c.media, c.stream, c.minSize, c.maxSize, 0);
    ASSERT_EQ(control->SendMessage(id, kSystemControlMessage, kMsgRecordSearch, 0, text.c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return !events.Aux(kMsgRecordSearch).empty(); }));
    auto answer = devproto::ParseRecordAnswer(events.Aux(kMsgRecordSearch)[0]->text);
    ASSERT_TRUE(answer) << text;
    auto q = devproto::ParseRecordQuery(text);
    ASSERT_TRUE(q);
    // The same text is parsed here and run through the model, so a filter the device ignored would
    // show as a higher count. The count covers all pages, while the files checked below are those
    // of page 0.
    EXPECT_EQ(static_cast<std::size_t>(answer->fileCount), History(d).Search(*q, Now(d)).size()) << text;
    // Without this, a filter that matched nothing on both sides would pass.
    EXPECT_GT(answer->fileCount, 0) << text;
    for (const RecordFileInfo& f : answer->files) EXPECT_TRUE(c.fits(f)) << text << ": " << f.path;
  }
}

TEST_F(RecordsTest, DayMapOfEachChannelMatchesTheRecorderMinuteByMinute) {
  auto d = StartDevice(Sim("nvr", 4));
  const int id = Online(d);
  const long long today = devproto::DayStart(Now(d));
  // Joins the maps of all days and channels; the letters are looked for at the end, because a
  // single map need not contain every kind.
  std::string seen;
  for (long long day : {today - 86400, today - 2 * 86400, today}) {
    for (int ch = 1; ch <= 4; ++ch) {
      // Each request starts from an empty list, so element 0 is the answer to this channel and
      // day.
      events.Clear();
      ASSERT_EQ(control->SendMessage(id, kNvrReplayMessage, kMsgNvrDayMap, 0, DayMapText(ch, day).c_str()), 0);
      ASSERT_TRUE(WaitFor([&] { return !events.Aux(kMsgNvrDayMap).empty(); }));
      const Event& a = *events.Aux(kMsgNvrDayMap)[0];
      ASSERT_EQ(a.b, 0) << a.text;
      EXPECT_EQ(Attr(a.text, "ChannelId"), std::to_string(ch));
      const std::string map = Attr(a.text, "Stream");
      // One letter for each of the 24 * 60 minutes, also for a day that is not over.
      ASSERT_EQ(map.size(), 1440u);
      EXPECT_EQ(map, History(d).DayMap(ch, day, Now(d))) << "channel " << ch;
      seen += map;
      if (day == today) {
        const long long minute = (Now(d) - today) / 60;
        // Minutes still to come must be marked as not recorded. At 10:30 the current minute is
        // 630, so letters 631 to 1439 have to be C. At 23:59 the search starts at the end of the
        // map and finds nothing.
        EXPECT_EQ(map.find_first_not_of('C', static_cast<std::size_t>(minute + 1)), std::string::npos);
      }
    }
  }
  // Recordings, gaps and alarm stretches all occur.
  EXPECT_NE(seen.find('A'), std::string::npos);
  EXPECT_NE(seen.find('B'), std::string::npos);
  EXPECT_NE(seen.find('C'), std::string::npos);
  // A channel the recorder does not have: a failure with its reason.
  events.Clear();
  // Sending still returns 0 for a channel the recorder lacks; the refusal arrives later as an
  // answer with result -1.
  ASSERT_EQ(control->SendMessage(id, kNvrReplayMessage, kMsgNvrDayMap, 0, DayMapText(9, today).c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return !events.Aux(kMsgNvrDayMap).empty(); }));
  EXPECT_EQ(events.Aux(kMsgNvrDayMap)[0]->b, -1);
  EXPECT_NE(events.Aux(kMsgNvrDayMap)[0]->text.find("Reason=\"no such channel\""), std::string::npos);
  EXPECT_EQ(Attr(events.Aux(kMsgNvrDayMap)[0]->text, "ChannelId"), "9");
}

TEST_F(RecordsTest, OverlappingSearchesAreEachAnsweredAndOnlyTheNewestDayMap) {
  // The recorder answers a second late: every search below is still open
  // when the others go out, as when the operator's and a parent node's
  // searches of one device cross.
  auto d = StartDevice(Sim("nvr", 2, "search-late"));
  const int id = Online(d);
  const long long day = devproto::DayStart(Now(d)) - 86400;
  struct Asked {
    int page;
    long long from, to;
  };
  const Asked asked[] = {
      {0, day, day + 86399},
      {1, day, day + 86399},
      {0, day - 86400, day - 1},
      {0, day, day + 86399},  // the same again: answered again
  };
  // All four go out without waiting in between, so the control has to hold them open together and
  // match each answer to its own request.
  for (const Asked& a : asked)
    ASSERT_EQ(control->SendMessage(id, kSystemControlMessage, kMsgRecordSearch, 0,
                                   SearchText("", a.from, a.to, "MediaType=\"VIDEO\"", "", "-1", "-1", a.page).c_str()),
              0);
  // Two day maps of one channel and day: the second is answered; another day's too.
  ASSERT_EQ(control->SendMessage(id, kNvrReplayMessage, kMsgNvrDayMap, 0, DayMapText(1, day).c_str()), 0);
  ASSERT_EQ(control->SendMessage(id, kNvrReplayMessage, kMsgNvrDayMap, 0, DayMapText(1, day).c_str()), 0);
  // This one differs from the two before it in the channel, so it is a request of its own and does
  // not replace them. Three requests therefore lead to two answers.
  ASSERT_EQ(control->SendMessage(id, kNvrReplayMessage, kMsgNvrDayMap, 0, DayMapText(2, day).c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return events.Aux(kMsgRecordSearch).size() == 4 && events.Aux(kMsgNvrDayMap).size() == 2; }));
  // The condition is never true, so this simply lets 1.5 s pass. A surplus answer would arrive in
  // that time and be caught by the exact comparisons below.
  WaitFor([] { return false; }, 1500);
  // Each search's own answer, naming its page and range, in whichever order the recorder gave them.
  std::multiset<std::string> want, got;
  // Two of the searches are identical, so their keys are equal. A multiset keeps both, and a
  // missing second answer would show; a plain set would hide it.
  for (const Asked& a : asked)
    want.insert(std::to_string(a.page) + " " + devproto::SearchTimeText(a.from) + " " + devproto::SearchTimeText(a.to));
  for (const Event* e : events.Aux(kMsgRecordSearch)) {
    EXPECT_EQ(e->b, 0) << e->text;
    auto answer = devproto::ParseRecordAnswer(e->text);
    ASSERT_TRUE(answer) << e->text;
    EXPECT_FALSE(answer->files.empty());
    got.insert(std::to_string(answer->page) + " " + answer->startTime + " " + answer->endTime);
  }
  EXPECT_EQ(got, want);
  ASSERT_EQ(events.Aux(kMsgNvrDayMap).size(), 2u);
  std::set<std::string> channels;
  for (const Event* e : events.Aux(kMsgNvrDayMap)) channels.insert(Attr(e->text, "ChannelId"));
  EXPECT_EQ(channels, (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(servers[d]->Device(0)->Stats().messages.size(), 0u);  // answered by the record side
}

TEST_F(RecordsTest, SearchesWithoutAnswerEachEndInAFailureNamingTheirRequest) {
  auto d = StartDevice(Sim("nvr", 2, "search-silent"));
  // Has to come before Online, which copies the value into the control's options.
  requestTimeoutMs = 2500;
  const int id = Online(d);
  const long long day = devproto::DayStart(Now(d)) - 86400;
  // Taken before the first request, so the measured time covers the full time-out. The lower bound
  // of 2400 ms leaves 100 ms of slack below the 2500 ms set above.
  const auto t0 = Wall::now();
  for (int page : {0, 1})
    ASSERT_EQ(control->SendMessage(id, kSystemControlMessage, kMsgRecordSearch, 0,
                                   SearchText("", day, day + 86399, "MediaType=\"VIDEO\"", "", "-1", "-1", page).c_str()),
              0);
  ASSERT_EQ(control->SendMessage(id, kNvrReplayMessage, kMsgNvrDayMap, 0, DayMapText(1, day).c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return events.Aux(kMsgRecordSearch).size() == 2 && !events.Aux(kMsgNvrDayMap).empty(); },
                      15000));
  EXPECT_GE(Wall::now() - t0, std::chrono::milliseconds(2400));  // after the request time-out, not before
  std::set<std::string> pages;
  for (const Event* a : events.Aux(kMsgRecordSearch)) {
    EXPECT_EQ(a->id, id);
    EXPECT_EQ(a->b, -1);
    EXPECT_EQ(Attr(a->text, "Reason"), "timed out");
    // A failure repeats the range and page of its request. With two searches open at once, that is
    // the only way to tell which of them failed.
    EXPECT_EQ(Attr(a->text, "StartTime"), devproto::SearchTimeText(day));
    EXPECT_EQ(Attr(a->text, "EndTime"), devproto::SearchTimeText(day + 86399));
    pages.insert(Attr(a->text, "Page"));
  }
  EXPECT_EQ(pages, (std::set<std::string>{"0", "1"}));
  const Event& map = *events.Aux(kMsgNvrDayMap)[0];
  EXPECT_EQ(map.b, -1);
  EXPECT_EQ(Attr(map.text, "Reason"), "timed out");
  EXPECT_EQ(Attr(map.text, "ChannelId"), "1");
  EXPECT_EQ(Attr(map.text, "Time"), devproto::DayText(day));
}

TEST_F(RecordsTest, CameraFileReplayPausesStepsSpeedsSeeksAndStops) {
  auto d = StartDevice(Sim("camera"));
  const int id = Online(d);
  const long long yesterday = devproto::DayStart(Now(d)) - 86400;
  devproto::RecordQuery q;
  q.start = yesterday;
  q.end = yesterday + 86399;
  const RecordFileInfo file = History(d).Search(q, Now(d)).at(0);
  const long long seconds = file.end - file.start;
  const int fps = Settings(d).historyFps;
  // Time between two pictures in milliseconds; a rate of 25, for example, gives 40.
  const double step = 1000.0 / fps;
  EXPECT_EQ(control->CheckReplayReady(id), 1u);
  EXPECT_EQ(control->GetReplayContext(id), 1u);
  ASSERT_EQ(control->StartFileReplay(id, file.path.c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return events.FrameCount() >= 15; }));
  {
    // params and the flags are read directly here, so the lock is taken by hand. The block must
    // end before events.Frames() is called, since that locks the same non-recursive mutex.
    std::lock_guard lk(events.mu);
    ASSERT_EQ(events.params.size(), 1u);
    EXPECT_FALSE(events.mediaBeforeParam);  // the description comes first
    EXPECT_FALSE(events.paramOnUi);         // and is read off the window's thread
    EXPECT_EQ(events.params[0].a, 1);       // a camera file
    EXPECT_EQ(Attr(events.params[0].text, "VideoSeconds"), std::to_string(seconds));
    // The description carries a raw VideoParams structure as base64. Its size must equal the local
    // structure's before the bytes are copied into it.
    auto block = base64::Decode(Attr(events.params[0].text, "VideoParam"));
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), sizeof(media::VideoParams));
    media::VideoParams v;
    std::memcpy(&v, block->data(), sizeof v);
    EXPECT_STREQ(v.codec, "H264");
    EXPECT_EQ(v.width, 352);
    EXPECT_GT(v.codecDataLen, 8);
  }
  // The file's pictures in order from its start, a key picture with its
  // parameter sets first.
  auto frames = events.Frames();
  ASSERT_TRUE(frames[0].key);
  EXPECT_EQ(frames[0].kind, kReplayKindCameraVideo);
  // The length of 5 is given because the text starts with zero bytes, which would otherwise end
  // it. They form an H.264 start code, and 0x67 is the header of a sequence parameter set.
  EXPECT_NE(frames[0].bytes.find(std::string("\0\0\0\1\x67", 5)), std::string::npos);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].timeMs, step * static_cast<double>(i)) << i;

  // Pause: nothing more arrives; a step gives exactly the next picture.
  ASSERT_EQ(control->ControlFileReplay(id, 2, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return events.State(kReplayStatePaused) != nullptr; }));
  // Pictures already on their way when the pause was confirmed may still come in, so the count is
  // taken only after this wait.
  WaitFor([] { return false; }, 300);
  const std::size_t paused = events.FrameCount();
  WaitFor([] { return false; }, 700);
  EXPECT_EQ(events.FrameCount(), paused);
  const double last = events.Frames().back().timeMs;
  ASSERT_EQ(control->ControlFileReplay(id, 5, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return events.FrameCount() == paused + 1; }));
  // The wait above ends as soon as one picture is there; this one gives a second, unwanted picture
  // the chance to show itself.
  WaitFor([] { return false; }, 400);
  EXPECT_EQ(events.FrameCount(), paused + 1);
  EXPECT_EQ(events.Frames().back().timeMs, last + step);

  // Speed: the recording time the device stamps per second of wall clock.
  auto rate = [&](int ms) {
    // Only frames arriving from here on are measured, so what came at another speed or before a
    // pause does not count.
    const std::size_t from = events.FrameCount();
    WaitFor([] { return false; }, ms);
    auto f = events.Frames();
    // A rate needs two frames. With fewer the result is 0, which then fails the check on the
    // normal speed.
    if (f.size() < from + 2) return 0.0;
    const double wall = std::chrono::duration<double, std::milli>(f.back().at - f[from].at).count();
    // Recording time divided by arrival time: 5000 ms of stamps received within 2500 ms gives 2.0.
    return (f.back().timeMs - f[from].timeMs) / wall;
  };
  ASSERT_EQ(control->ControlFileReplay(id, 1, 0), 0);
  // Leaves time for the change to take effect, so the measurement starts with frames sent at the
  // new speed.
  WaitFor([] { return false; }, 300);
  const double normal = rate(2500);
  ASSERT_EQ(control->ControlFileReplay(id, 4, 2), 0);
  WaitFor([] { return false; }, 300);
  const double fast = rate(2500);
  EXPECT_GT(normal, 0.6);
  // The ratio should be near 2. The wide limits of 1.4 and 2.8 allow for uneven delivery on a
  // loaded machine while still telling it apart from unchanged speed.
  EXPECT_GT(fast / normal, 1.4) << normal << " " << fast;
  EXPECT_LT(fast / normal, 2.8) << normal << " " << fast;

  // Seek to a second: from the key picture at or before it.
  ASSERT_EQ(control->ControlFileReplay(id, 12, 0), 0);
  std::size_t mark = events.FrameCount();
  // Second 121 is asked for and stamp 120000 expected, because decoding can only begin at a key
  // picture and the one at or before 121 s lies there.
  ASSERT_EQ(control->ControlFileReplay(id, kReplayCommandSeek, 121), 0);
  ASSERT_TRUE(WaitStamp(mark, 120000.0));
  frames = events.Frames();
  // Frames sent before the seek took effect may still follow mark, so the first frame of the new
  // position is looked up. The loop ends because WaitStamp has already seen that stamp.
  std::size_t at = mark;
  while (frames[at].timeMs != 120000.0) ++at;
  EXPECT_TRUE(frames[at].key);
  for (std::size_t i = at + 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].timeMs, frames[i - 1].timeMs + step);

  // Stop: once the call returns, no picture of the replay arrives.
  ASSERT_EQ(control->ControlFileReplay(id, kReplayCommandStop, 0), 0);
  // Counted directly after the call, with no settling time as for the pause: stop promises that
  // nothing follows its return.
  mark = events.FrameCount();
  WaitFor([] { return false; }, 500);
  EXPECT_EQ(events.FrameCount(), mark);
  EXPECT_EQ(control->ControlFileReplay(id, 2, 0), -1);  // nothing to pause

  // The end of the file ends the replay.
  events.Clear();
  ASSERT_EQ(control->StartFileReplay(id, file.path.c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return events.FrameCount() > 0; }));
  // Starting two seconds before the end keeps the wait for the end of the file short.
  ASSERT_EQ(control->ControlFileReplay(id, kReplayCommandSeek, static_cast<int>(seconds - 2)), 0);
  ASSERT_TRUE(WaitFor([&] { return events.State(kReplayStateEnded) != nullptr; }, 8000));
  EXPECT_EQ(events.State(kReplayStateEnded)->b, 0);
  // The last picture begins one step before the end. A file of 600 s at 40 ms per picture would
  // end with stamp 599960.
  EXPECT_EQ(events.Frames().back().timeMs, static_cast<double>(seconds) * 1000 - step);

  // A file the camera does not have.
  events.Clear();
  // The call itself succeeds, since only the camera knows its files. The refusal comes back as an
  // ended state with value -1, where a normal end has 0.
  ASSERT_EQ(control->StartFileReplay(id, "/mnt/sd1/record/19990101/000000-001000_S.mp4"), 0);
  ASSERT_TRUE(WaitFor([&] { return events.State(kReplayStateEnded) != nullptr; }));
  EXPECT_EQ(events.State(kReplayStateEnded)->b, -1);
}

TEST_F(RecordsTest, RecorderReplayByTimeInSegments) {
  auto d = StartDevice(Sim("nvr", 4));
  const int id = Online(d);
  long long day = 0;
  int ch = 0;
  // Minutes 740 to 761 cover every moment replayed below: the start at 12:34:56 and the jumps to
  // 12:40 and 12:20.
  ASSERT_TRUE(FindRecorded(d, 4, 12 * 60 + 20, 12 * 60 + 41, day, ch));
  const std::string date = devproto::DayText(day);
  ASSERT_EQ(control->StartNVRReplay(id, ch, (date + "123456").c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return events.FrameCount() > 3; }));
  {
    std::lock_guard lk(events.mu);
    ASSERT_FALSE(events.mediaBeforeParam);
    EXPECT_EQ(events.params.at(0).a, kAuxMediaReplay);
    EXPECT_EQ(Attr(events.params[0].text, "VideoSeconds"), "600");
  }
  auto frames = events.Frames();
  EXPECT_EQ(frames[0].kind, kReplayKindNvrVideo);
  EXPECT_TRUE(frames[0].key);
  // Recorder stamps count milliseconds from midnight, unlike a camera file's, which count from the
  // start of the file. 12:34:56 is 45296 s, so 45296000.
  const double asked = (12 * 3600 + 34 * 60 + 56) * 1000.0;
  // The first frame must be a key picture, so it may lie up to one second before the time asked
  // for, but not after it.
  EXPECT_LE(frames[0].timeMs, asked);
  EXPECT_GE(frames[0].timeMs, asked - 1000);
  // The picture itself shows when it was recorded.
  {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(dec, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    // The packet only points at the bytes of the local copy in frames, which has to outlive the
    // decoding. The decoder gets no separate parameters, so this key picture must bring its own.
    pkt->data = reinterpret_cast<std::uint8_t*>(frames[0].bytes.data());
    pkt->size = static_cast<int>(frames[0].bytes.size());
    avcodec_send_packet(dec, pkt);
    // An empty packet marks the end of the stream. It makes the decoder hand out the one picture
    // it may still be holding back.
    avcodec_send_packet(dec, nullptr);
    ASSERT_EQ(avcodec_receive_frame(dec, picture), 0);
    const std::string day = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
    EXPECT_EQ(testsupport::ReadSimStamp(picture), day + " 12:34:56");
    av_frame_free(&picture);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
  }
  // Busy: an export while the replay runs.
  EXPECT_EQ(control->StartNVRExport(id, ch, (date + "120000").c_str(), (date + "120500").c_str(),
                                    (folder + "/busy.mp4").c_str()),
            kAuxBusyReplaying);
  // "Next" and "previous": the page seeks by 600 s from the segment's start.
  std::size_t mark = events.FrameCount();
  // The expected picture is the one at the time in the text, 12:40:00, which is stamp 45600000.
  // The 600 is the page's step and is not added on top of it.
  ASSERT_EQ(control->ControlNVRReplay(id, ch, kReplayCommandSeek, 600, (date + "124000").c_str()), 0);
  ASSERT_TRUE(WaitStamp(mark, (12 * 3600 + 40 * 60) * 1000.0));
  mark = events.FrameCount();
  ASSERT_EQ(control->ControlNVRReplay(id, ch, kReplayCommandSeek, -600, (date + "122000").c_str()), 0);
  ASSERT_TRUE(WaitStamp(mark, (12 * 3600 + 20 * 60) * 1000.0));
  EXPECT_EQ(control->ControlNVRReplay(id, ch, kReplayCommandSeek, 0, "bad"), -1);
  // A stop needs no time, so null is passed for the text.
  ASSERT_EQ(control->ControlNVRReplay(id, ch, kReplayCommandStop, 0, nullptr), 0);
  mark = events.FrameCount();
  WaitFor([] { return false; }, 400);
  EXPECT_EQ(events.FrameCount(), mark);
  // A day older than the recorder keeps: refused, reported as the end.
  events.Clear();
  // Text that parses but names a day no longer kept is accepted here and refused by the recorder
  // later. Text in the wrong form, as in the last check of this test, is turned down by the call
  // itself.
  ASSERT_EQ(control->StartNVRReplay(id, 1, (devproto::DayText(day - 30 * 86400) + "120000").c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return events.State(kReplayStateEnded) != nullptr; }));
  EXPECT_EQ(events.State(kReplayStateEnded)->b, -1);
  EXPECT_EQ(control->StartNVRReplay(id, 1, "2026-01-01"), -1);
}

TEST_F(RecordsTest, DownloadOfACardFileEndsInAWholeFile) {
  auto d = StartDevice(Sim("camera"));
  const int id = Online(d);
  const long long yesterday = devproto::DayStart(Now(d)) - 86400;
  devproto::RecordQuery q;
  q.start = yesterday;
  q.end = yesterday + 86399;
  auto files = History(d).Search(q, Now(d));
  // Picks the recording with the shortest duration, to keep the full download short.
  const RecordFileInfo file = *std::min_element(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.end - a.start < b.end - b.start;
  });
  // The page names the local copy after the device's path; the name is made plain.
  const std::string local = folder + "/..\\..\\" + file.path.substr(file.path.rfind('/') + 1);
  // Backslashes count as separators just like slashes, so the "..\\..\\" part is dropped and the
  // file must land directly in folder.
  const std::string written = folder + "/" + file.path.substr(file.path.rfind('/') + 1);
  ASSERT_EQ(control->DownloadFile(id, 0, file.path.c_str(), local.c_str()), 0);
  // Busy while downloading.
  EXPECT_EQ(control->StartFileReplay(id, file.path.c_str()), kAuxBusyDownloading);
  EXPECT_EQ(control->CheckReplayReady(id), 0u);
  EXPECT_EQ(control->DownloadFile(id, 0, file.path.c_str(), (folder + "/second.mp4").c_str()), -1);
  // Despite its name, the code ending in 16 is the one expected after a complete download, and the
  // one ending in 17 after a failed one. Waiting for either ends the test quickly in both cases.
  ASSERT_TRUE(WaitFor([&] { return events.Count(kAuxStatusTransferFailed16) + events.Count(kAuxStatusTransferFailed17) > 0; },
                      120000));
  ASSERT_EQ(events.Count(kAuxStatusTransferFailed16), 1);
  EXPECT_EQ(control->GetDownloadProgress(id), 100);
  // Progress as the page reads it, ending at the file's size.
  long long lastStart = -1;
  int progress = 0;
  for (const Event& e : events.statuses)
    if (e.a == kAuxStatusTransferProgress) {
      ++progress;
      const long long start = std::stoll(Attr(e.text, "start"));
      // Each report must be further along than the one before it; a repeated position would fail
      // as well.
      EXPECT_GT(start, lastStart);
      EXPECT_EQ(std::stoll(Attr(e.text, "filesize")), file.size);
      lastStart = start;
    }
  EXPECT_GT(progress, 5);
  EXPECT_EQ(FileSize(written), file.size);
  EXPECT_NEAR(ProbeSeconds(written), static_cast<double>(file.end - file.start), 1.0);
  // While the transfer runs, the data is kept under a hidden name with ".part" added. None of that
  // may remain once the file has its final name.
  EXPECT_FALSE(Exists(folder + "/." + file.path.substr(file.path.rfind('/') + 1) + ".part"));
  // A name that is nothing but dots is refused.
  EXPECT_EQ(control->DownloadFile(id, 0, file.path.c_str(), (folder + "/..").c_str()), -1);
}

TEST_F(RecordsTest, ExportOfFiveMinutesIsAnMp4OfThreeHundredSeconds) {
  auto d = StartDevice(Sim("nvr", 4));
  const int id = Online(d);
  long long day = 0;
  int ch = 0;
  ASSERT_TRUE(FindRecorded(d, 4, 10 * 60, 10 * 60 + 5, day, ch));
  const std::string date = devproto::DayText(day);
  const std::string path = folder + "/export.mp4";
  ASSERT_EQ(control->StartNVRExport(id, ch, (date + "100000").c_str(), (date + "100500").c_str(), path.c_str()), 0);
  EXPECT_EQ(control->StartNVRReplay(id, ch, (date + "100000").c_str()), kAuxBusyDownloading);
  EXPECT_EQ(control->StartNVRExport(id, ch, (date + "100000").c_str(), (date + "100500").c_str(),
                                    (folder + "/again.mp4").c_str()),
            kAuxBusyDownloading);
  // Waits for either outcome, so a failed export shows at once and not only after three minutes.
  ASSERT_TRUE(WaitFor([&] { return events.State(kReplayStateExportDone) || events.State(kReplayStateExportFailed); },
                      180000));
  ASSERT_TRUE(events.State(kReplayStateExportDone));
  // For a finished export the value is the recorder channel, not a result code.
  EXPECT_EQ(events.State(kReplayStateExportDone)->b, ch);
  ASSERT_GT(events.progress.size(), 3u);
  for (std::size_t i = 1; i < events.progress.size(); ++i) EXPECT_GE(events.progress[i].a, events.progress[i - 1].a);
  EXPECT_EQ(events.progress.back().a, 100);
  EXPECT_NEAR(ProbeSeconds(path), 300.0, 1.0);
  EXPECT_FALSE(Exists(folder + "/.export.mp4.part"));

  // Stopped half way (an hour takes the device a while): no file is left.
  events.Clear();
  ASSERT_EQ(control->StartNVRExport(id, ch, (date + "100000").c_str(), (date + "110000").c_str(),
                                    (folder + "/stopped.mp4").c_str()),
            0);
  // Progress shows that the export is really under way, so the stop below interrupts a running
  // transfer.
  ASSERT_TRUE(WaitFor([&] { return !events.progress.empty(); }, 30000));
  // The files are checked straight after this call, so stopping has to remove them before it
  // returns. A second stop finds nothing to stop and gives -1.
  ASSERT_EQ(control->StopNVRExport(id, ch), 0);
  EXPECT_EQ(control->StopNVRExport(id, ch), -1);
  EXPECT_FALSE(Exists(folder + "/stopped.mp4"));
  EXPECT_FALSE(Exists(folder + "/.stopped.mp4.part"));
  // Bad ranges are refused before anything is sent.
  EXPECT_EQ(control->StartNVRExport(id, ch, (date + "100000").c_str(), (date + "100000").c_str(), path.c_str()), -1);
  // From 23:00 to 01:00 of the next day: an export may not run past midnight. The call before it
  // fails because its start and end are equal.
  EXPECT_EQ(control->StartNVRExport(id, ch, (date + "230000").c_str(), (devproto::DayText(day + 86400) + "010000").c_str(),
                                    path.c_str()),
            -1);
}

// The recorder's export holds the minutes it recorded, and no others.
TEST_F(RecordsTest, ExportOfARangeWithAGapHoldsOnlyTheRecordedMinutes) {
  auto d = StartDevice(Sim("nvr", 4));
  const int id = Online(d);
  const long long today = devproto::DayStart(Now(d));
  long long from = 0;
  int ch = 0, recorded = 0;
  // from doubles as the "found" mark: 0 means not yet, and a value other than 0 ends all three
  // loops.
  for (int back = 1; back < Settings(d).historyDays && !from; ++back)
    for (int c = 1; c <= 4 && !from; ++c) {
      const std::string map = History(d).DayMap(c, today - back * 86400LL, Now(d));
      for (int m = 0; m + 10 <= devproto::kDayMinutes && !from; m += 10) {
        // Counts the recorded minutes of the window as 10 less those marked C. Four gap minutes
        // leave 6 recorded, so the export should last 360 s.
        const auto n = static_cast<int>(10 - std::count(map.begin() + m, map.begin() + m + 10, 'C'));
        // Staying between 3 and 7 keeps the expected length well away from both an empty export
        // and the full 600 s.
        if (n >= 3 && n <= 7) {
          from = today - back * 86400LL + m * 60LL;
          ch = c;
          recorded = n;
        }
      }
    }
  ASSERT_NE(from, 0) << "no ten minutes with a gap in the simulated history";
  // Turns seconds into the day followed by hours, minutes and seconds, the form the export calls
  // take. Second 45000 of a day becomes 123000.
  auto text = [](long long t) {
    // Seconds into the day, bounded so that each field has two digits.
    const int s = static_cast<int>(((t - devproto::DayStart(t)) % 86400 + 86400) % 86400);
    char hms[8];
    std::snprintf(hms, sizeof hms, "%02d%02d%02d", s / 3600, s / 60 % 60, s % 60);
    return devproto::DayText(t) + hms;
  };
  const std::string path = folder + "/gap.mp4";
  ASSERT_EQ(control->StartNVRExport(id, ch, text(from).c_str(), text(from + 600).c_str(), path.c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return events.State(kReplayStateExportDone) || events.State(kReplayStateExportFailed); },
                      180000));
  ASSERT_TRUE(events.State(kReplayStateExportDone));
  // The gap is left out of the file, not filled, so the length follows the recorded minutes and
  // not the ten minutes asked for.
  EXPECT_NEAR(ProbeSeconds(path), recorded * 60.0, 1.0);
}

TEST_F(RecordsTest, BrokenOffTransfersAndStalledReplaysFail) {
  // A device that stops sending half way, and one that ends the file there
  // as if it were whole: neither transfer is kept or reported done.
  for (const char* misbehave : {"transfer-break", "transfer-short"}) {
    SCOPED_TRACE(misbehave);
    events.Clear();
    auto cam = StartDevice(Sim("camera", 0, misbehave));
    // Works in the first round only, where Online creates the control; the second round keeps
    // using that control and its 2500 ms.
    requestTimeoutMs = 2500;
    const int id = Online(cam);
    const long long yesterday = devproto::DayStart(Now(cam)) - 86400;
    devproto::RecordQuery q;
    q.start = yesterday;
    q.end = yesterday + 86399;
    q.media = "PICTURE";
    const RecordFileInfo picture = History(cam).Search(q, Now(cam)).at(0);
    ASSERT_EQ(control->DownloadFile(id, 0, picture.path.c_str(), (folder + "/snap.jpg").c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Count(kAuxStatusTransferFailed17) == 1; }, 20000));
    EXPECT_EQ(events.Count(kAuxStatusTransferFailed16), 0);
    EXPECT_FALSE(Exists(folder + "/snap.jpg"));
    EXPECT_FALSE(Exists(folder + "/.snap.jpg.part"));

    auto nvr = StartDevice(Sim("nvr", 2, misbehave));
    // Drops the camera's login and failure events. Otherwise Online would return on the old login
    // before the recorder is connected.
    events.Clear();
    const int rid = Online(nvr);
    long long day = 0;
    int ch = 0;
    // Minute 600 is 10:00, and the single minute checked covers the 30 seconds exported below.
    ASSERT_TRUE(FindRecorded(nvr, 2, 600, 601, day, ch));
    ASSERT_EQ(control->StartNVRExport(rid, ch, (devproto::DayText(day) + "100000").c_str(),
                                      (devproto::DayText(day) + "100030").c_str(), (folder + "/cut.mp4").c_str()),
              0);
    ASSERT_TRUE(WaitFor([&] {
      return events.State(kReplayStateExportFailed) != nullptr || events.State(kReplayStateExportDone) != nullptr;
    }, 60000));
    EXPECT_NE(events.State(kReplayStateExportFailed), nullptr);
    EXPECT_EQ(events.State(kReplayStateExportDone), nullptr);
    EXPECT_FALSE(Exists(folder + "/cut.mp4"));
    EXPECT_FALSE(Exists(folder + "/.cut.mp4.part"));
  }

  long long day = 0;
  int ch = 0;
  auto stall = StartDevice(Sim("nvr", 2, "replay-stall"));
  events.Clear();
  const int sid = Online(stall);
  ASSERT_TRUE(FindRecorded(stall, 2, 600, 602, day, ch));
  ASSERT_EQ(control->StartNVRReplay(sid, ch, (devproto::DayText(day) + "100000").c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return events.State(kReplayStateEnded) != nullptr; }, 20000));
  EXPECT_EQ(events.State(kReplayStateEnded)->b, -1);
  // Frames must have come before the failure, which shows that the replay stalled on its way and
  // was not refused at the start.
  EXPECT_GT(events.FrameCount(), 0u);
}

TEST_F(RecordsTest, AnOldDeviceIsAnsweredNotSupported) {
  DevSimSettings s = Sim("nvr", 2);
  // The older protocol has to be set before StartDevice, which copies the settings into the
  // device.
  s.protocol = 1;
  auto d = StartDevice(s);
  const int id = Online(d);
  EXPECT_EQ(control->StartFileReplay(id, "/mnt/sd1/record/20260101/000000-001000_S.mp4"), -1);
  EXPECT_EQ(control->StartNVRReplay(id, 1, "20260101120000"), -1);
  EXPECT_EQ(control->StartNVRExport(id, 1, "20260101120000", "20260101120500", (folder + "/x.mp4").c_str()), -1);
  EXPECT_EQ(control->CheckReplayReady(id), 0u);
  EXPECT_EQ(control->GetReplayContext(id), 0u);
  // Unlike the replay and export calls above, which fail at once, a search is accepted and then
  // answered with result -1 and a text, so the page gets its reply in the usual way.
  ASSERT_EQ(control->SendMessage(id, kSystemControlMessage, kMsgRecordSearch, 0,
                                 SearchText("", 0, 86399, "", "", "-1", "-1", 0).c_str()),
            0);
  ASSERT_TRUE(WaitFor([&] { return !events.Aux(kMsgRecordSearch).empty(); }));
  EXPECT_EQ(events.Aux(kMsgRecordSearch)[0]->b, -1);
  EXPECT_FALSE(events.Aux(kMsgRecordSearch)[0]->text.empty());
  EXPECT_FALSE(Exists(folder + "/x.mp4"));
}

// The texts both sides read, at their edges.
TEST(RecordProto, TextsAndFramesAtTheirEdges) {
  // The page's search text with "All" places left empty.
  auto q = devproto::ParseRecordQuery(SearchText("", 1000, 2000, "MediaType=\"VIDEO\"", "", "-1", "-1", 2));
  ASSERT_TRUE(q);
  // An omitted mode is read as empty and an omitted stream as 0; both stand for no filter.
  EXPECT_EQ(q->mode, "");
  EXPECT_EQ(q->stream, 0);
  EXPECT_EQ(q->page, 2);
  EXPECT_EQ(q->minSize, -1);
  // Three texts that must be refused: a date that does not exist (30 February), an end before the
  // start, and the mode "ALL", since no filter is expressed by leaving the mode out.
  EXPECT_FALSE(devproto::ParseRecordQuery("<REQUEST_PARAM StartTime=\"20260230 00:00:00\" EndTime=\"20260301 00:00:00\"/>"));
  EXPECT_FALSE(devproto::ParseRecordQuery("<REQUEST_PARAM StartTime=\"20260302 00:00:00\" EndTime=\"20260301 00:00:00\"/>"));
  EXPECT_FALSE(devproto::ParseRecordQuery("<REQUEST_PARAM StartTime=\"20260301 00:00:00\" EndTime=\"20260301 01:00:00\" RecordMode=\"ALL\"/>"));

  struct Name {
    const char* device;
    const char* plain;
  };
  // Only the part after the last slash or backslash is kept. A leading dot, a colon and a control
  // character each become an underscore, and a name of dots alone becomes empty, which callers
  // treat as unusable.
  for (const Name& n : {Name{"/mnt/sd1/record/20260101/a.mp4", "a.mp4"}, Name{"..", ""}, Name{"/x/..", ""},
                        Name{"a\\..\\..\\b.mp4", "b.mp4"}, Name{".hidden", "_hidden"}, Name{"c:d\x01.mp4", "c_d_.mp4"},
                        Name{"", ""}})
    EXPECT_EQ(devproto::PlainFileName(n.device), n.plain) << n.device;
  EXPECT_TRUE(devproto::IsRecordPath("/mnt/sd1/record/20260101/a.mp4"));
  // The right beginning is not enough: a path that climbs out of the record folder with ".." is
  // refused too.
  EXPECT_FALSE(devproto::IsRecordPath("/mnt/sd1/record/../../etc/passwd"));
  EXPECT_FALSE(devproto::IsRecordPath("/mnt/nand/config.xml"));

  // Replay pieces: a frame split and put together; bad pieces refused.
  std::string big(100000, 'x');
  devproto::ReplayPiece p;
  p.kind = 2;
  p.timeMs = 5000;
  auto pieces = devproto::SplitReplayFrame(p, big);
  // Two pieces for 100000 bytes mean that one body holds less than the whole frame but at least
  // half of it.
  ASSERT_EQ(pieces.size(), 2u);
  std::string joined;
  for (const std::string& b : pieces) {
    ASSERT_LE(b.size(), devproto::kMaxBody);
    auto r = devproto::ParseReplayData(b);
    ASSERT_TRUE(r);
    // Each offset must equal the number of bytes joined so far, so the pieces come in order with
    // no gap or overlap.
    EXPECT_EQ(r->offset, joined.size());
    joined.append(r->bytes);
  }
  EXPECT_EQ(joined, big);
  std::string bad = pieces[0];
  bad[30] = 9;  // unknown kind
  EXPECT_FALSE(devproto::ParseReplayData(bad));
  bad = pieces[1];
  bad[20] = 0;  // a piece reaching past its frame
  bad[21] = 0;
  bad[22] = 0x7F;
  EXPECT_FALSE(devproto::ParseReplayData(bad));
  // Twenty bytes do not even reach the kind at byte 30, so the header is incomplete and the piece
  // is refused.
  EXPECT_FALSE(devproto::ParseReplayData(std::string(20, '\0')));

  EXPECT_EQ(*devproto::ParseReplaySpeed("1/4"), 0.25);
  // Well-formed numbers are not enough: 3 is not among the accepted speeds.
  EXPECT_FALSE(devproto::ParseReplaySpeed("3"));
  // A map of three letters is refused, so a reader of a parsed answer can count on a full day.
  EXPECT_FALSE(devproto::ParseDayMapAnswer("<RESPONSE_PARAM ChannelId=\"1\" Stream=\"AAB\"/>"));
}

}  // namespace
