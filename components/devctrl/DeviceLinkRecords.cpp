// DeviceLink's part for recordings kept on the device (protocol version 2):
// record search and day map answers, replay, export. I/O thread only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "components/devctrl/DevCtrlLog.h"
#include "components/devctrl/DeviceLink.h"
#include "components/devctrl/IDeviceControl.h"

namespace devctrl {

using devproto::Element;
using devproto::Frame;

namespace {

std::string Xml(const std::string& name, std::map<std::string, std::string> attrs) {
  return devproto::MakeElement(Element{name, std::move(attrs), {}});
}

// A missing element or a missing Result counts as -1, a failure. The clamp keeps the number within
// a signed byte without turning a failure into 0: 300 becomes 127.
int ResultOf(const std::optional<Element>& e) {
  if (!e) return -1;
  auto r = e->Int("Result");
  return r ? static_cast<int>(std::clamp<long long>(*r, -128, 127)) : -1;
}

// A failure as the sink passes it on: the reason, and what the request
// asked, so that the one waiting for it knows it is his.
std::string FailureXml(int result, const std::string& reason, const SearchEcho& echo) {
  // Reason and echoed values are escaped because they come from outside; the names are SearchKey's
  // own literals. An empty echo leaves just Result and Reason.
  std::string x = "<RESPONSE_PARAM Result=\"" + std::to_string(result) + "\" Reason=\"" + devproto::EscapeXml(reason) + "\"";
  for (const auto& [name, value] : echo) x += " " + name + "=\"" + devproto::EscapeXml(value) + "\"";
  return x + " />";
}

// Returns a reference into echo, or to a static empty string when the name is absent, so the
// result must not outlive echo.
const std::string& EchoOf(const SearchEcho& echo, const char* name) {
  static const std::string none;
  for (const auto& [n, v] : echo)
    if (n == name) return v;
  return none;
}

// The attribute of a request text, or empty.
std::string QueryAttr(const std::string& xml, const char* name) {
  auto e = devproto::ParseElement(xml);
  return e ? e->Str(name) : std::string();
}

}  // namespace

// Takes from the request text the values that CheckRecordAnswer later compares with the answer and
// FailureXml repeats. A code other than the record search gets the day map's pair.
SearchEcho DeviceLink::SearchKey(int code, const std::string& xml) const {
  auto e = devproto::ParseElement(xml);
  auto attr = [&](const char* name) { return e ? e->Str(name) : std::string(); };
  if (code == kMsgRecordSearch) {
    std::string page = attr("Page");
    // A search without a page means page 0. The answer's page is compared as printed decimal text,
    // so an empty string here could match no answer.
    if (page.empty()) page = "0";
    return {{"Page", page}, {"StartTime", attr("StartTime")}, {"EndTime", attr("EndTime")}};
  }
  return {{"ChannelId", attr("ChannelId")}, {"Time", attr("Time")}};
}

// Requests for the same channel and day share one key, so dayMapSeq_ holds a single sequence
// number for them: the newest.
std::string DeviceLink::DayMapKey(const SearchEcho& echo) {
  return EchoOf(echo, "ChannelId") + "/" + EchoOf(echo, "Time");
}

// True means the sink gets the answer, which may by now be a failure: result and xml are rewritten
// in place. False is returned just for a day map that is no longer the newest. Other message codes
// pass untouched.
bool DeviceLink::CheckRecordAnswer(std::uint32_t seq, const Request& r, int& result, std::string& xml,
                                   const std::string& deviceReason) {
  if (r.code != kMsgRecordSearch && r.code != kMsgNvrDayMap) return true;
  const bool search = r.code == kMsgRecordSearch;
  if (!search) {
    auto newest = dayMapSeq_.find(DayMapKey(r.echo));
    // If requests 7 and 9 ask for the same channel and day, the entry holds 9: the answer to 7 is
    // dropped and leaves the entry for 9 alone. No entry at all means the request was already
    // settled or the connection was closed.
    if (newest == dayMapSeq_.end() || newest->second != seq) {
      Log(kLogInfo, "Device %d: the answer of an earlier day map was dropped.", id_);
      return false;
    }
    // Erased before the result is looked at, since a refusal settles the request just as a good
    // answer does.
    dayMapSeq_.erase(newest);
  }
  if (result != 0) {
    // The reason must be read before xml is overwritten. The answer's own Reason goes first, then
    // deviceReason, then a fixed text.
    std::string reason = QueryAttr(xml, "Reason");
    if (reason.empty()) reason = deviceReason;
    xml = FailureXml(result, reason.empty() ? "refused by the device" : reason, r.echo);
    return true;
  }
  // Only an answer that names the search it answers reaches the page.
  bool ok;
  if (search) {
    auto a = devproto::ParseRecordAnswer(xml);
    // The comparison is textual, so times must come back exactly as the request wrote them. An
    // answer that does not parse stops at the first test and is not dereferenced.
    ok = a && std::to_string(a->page) == EchoOf(r.echo, "Page") && a->startTime == EchoOf(r.echo, "StartTime") &&
         a->endTime == EchoOf(r.echo, "EndTime");
  } else {
    auto a = devproto::ParseDayMapAnswer(xml);
    ok = a && std::to_string(a->channel) == EchoOf(r.echo, "ChannelId") && a->day == EchoOf(r.echo, "Time");
  }
  if (!ok) {
    Log(kLogWarning, "Device %d: malformed answer to message %d.", id_, r.code);
    // The device said 0 here; the caller sees the changed result and so reports a failure instead
    // of an empty success.
    result = -1;
    xml = FailureXml(-1, "malformed answer", r.echo);
  }
  return true;
}

// For requests that got no answer. Searches and day maps are reported with their echo, a failed
// start ends its run, and a failed control or stop command is just logged.
void DeviceLink::RecordRequestFailed(const Request& r, std::uint32_t seq, const std::string& reason) {
  switch (r.kind) {
    case Pending::kMessage: {
      if (r.code == kMsgNvrDayMap) {
        // An earlier day map that timed out after a newer one was sent says nothing.
        auto newest = dayMapSeq_.find(DayMapKey(r.echo));
        if (newest == dayMapSeq_.end() || newest->second != seq) return;
        dayMapSeq_.erase(newest);
      }
      events_.LinkAuxAnswer(id_, PackHigh8Low24(-1, r.code), FailureXml(-1, reason, r.echo));
      return;
    }
    case Pending::kReplayStart:
      // A replay stopped or replaced in the meantime has another number, or 0, so the late failure
      // of an old start cannot end the current one.
      if (seq == replay_.seq) EndReplay(-1, "replay start " + reason);
      return;
    case Pending::kExportStart:
      if (seq == export_.seq) EndExport(false, "export start " + reason);
      return;
    default:
      Log(kLogWarning, "Device %d: replay or export request not answered (%s).", id_, reason.c_str());
      return;
  }
}

void DeviceLink::RecordAnswered(std::uint32_t seq, const Request& r, int result,
                                const std::optional<Element>& e) {
  switch (r.kind) {
    case Pending::kReplayStart:
      if (seq != replay_.seq) return;  // a replay already replaced
      if (result != 0)
        EndReplay(result, "refused by the device (" + (e ? e->Str("Reason") : std::string()) + ")");
      else
        replay_.lastData = Clock::now();
      return;
    case Pending::kExportStart:
      if (seq != export_.seq) return;
      if (result != 0) EndExport(false, "refused by the device (" + std::to_string(result) + ")");
      // RecordTimers begins to measure silence once the start request has left pending_, so the
      // count runs from the answer, not from the sending. After a refusal this touches an empty
      // run, which StartExport replaces whole.
      export_.lastRx = Clock::now();
      return;
    default:
      if (result != 0) Log(kLogWarning, "Device %d: replay or export command refused (%d).", id_, result);
      return;
  }
}

// Returning 0 means the request was issued, not that the device accepted it: a refusal, a time-out
// or a broken connection arrives later as an ended state through EndReplay.
int DeviceLink::StartReplay(int channel, const std::string& path, long long startTime) {
  if (state_ != State::kOnline) return -1;
  if (protocol_ < devproto::kProtocolRecords) {
    Log(kLogWarning, "Device %d: replay is not supported by the device (protocol %d).", id_, protocol_.load());
    return -1;
  }
  // Replay and file transfers exclude each other on one link; StartExport makes the opposite
  // check.
  if (Transferring()) return kAuxBusyDownloading;
  // The old replay is stopped on the device and forgotten here without an ended event, so the sink
  // cannot take its end for that of the new one.
  if (replay_.seq) ControlReplay(kReplayCommandStop, 0, {});
  const bool recorder = path.empty();
  const std::string body =
      recorder ? Xml("Replay", {{"Channel", std::to_string(channel)}, {"Start", devproto::CompactTimeText(startTime)}})
               : Xml("Replay", {{"Path", path}});
  if (body.size() > devproto::kMaxBody) return -1;
  replay_ = ReplayRun{};
  replay_.recorder = recorder;
  replay_.channel = recorder ? channel : 0;
  replay_.lastData = Clock::now();
  // This relies on SendRequest using nextSeq_ as its number, so no other request may be sent
  // between this line and the call.
  replay_.seq = nextSeq_;  // known before sending: a send that fails ends it at once
  SendRequest(Pending::kReplayStart, 0, devproto::kReplayStart, static_cast<std::uint16_t>(recorder ? channel : 0),
              body);
  Log(kLogInfo, "Device %d: replay of %s started.", id_,
      recorder ? ("channel " + std::to_string(channel) + " from " + devproto::CompactTimeText(startTime)).c_str()
               : path.c_str());
  return 0;
}

// Translates the command number into an Action, sends it, and adapts replay_ at once without
// waiting for the answer. An unknown command or a bad seek target returns -1 with nothing sent.
int DeviceLink::ControlReplay(int command, int argument, const std::string& timeText) {
  if (!replay_.seq) return -1;
  std::map<std::string, std::string> a;
  auto speed = [&](bool slow) {
    // Factors other than 2, 4, 8 and 16 fall back to normal speed, in slow motion too: slow with 4
    // gives "1/4", slow with 3 gives "1".
    const bool known = argument == 2 || argument == 4 || argument == 8 || argument == 16;
    a = {{"Action", "speed"}, {"Speed", !known ? "1" : (slow ? "1/" : "") + std::to_string(argument)}};
  };
  switch (command) {
    case 1:
      a = {{"Action", "continue"}};
      break;
    case 2:
      a = {{"Action", "pause"}};
      break;
    case 3:
    case kReplayCommandStop:
      a = {{"Action", "stop"}};
      break;
    case 4:
      // One command with three meanings, chosen by the argument: 0 pauses, 1 continues, 8 plays at
      // speed 8, and 5 at normal speed.
      if (argument == 0)
        a = {{"Action", "pause"}};
      else if (argument == 1)
        a = {{"Action", "continue"}};
      else
        speed(false);
      break;
    case 5:
      a = {{"Action", "step"}};
      break;
    case 8:
      speed(true);
      break;
    case 12:
      speed(false);
      // Overrides whatever speed() derived, so the argument has no effect for this command.
      a["Speed"] = "1";
      break;
    case kReplayCommandSeek:
      // A recorder is positioned by a time text that must parse, a camera file by a second that
      // must not be negative.
      if (replay_.recorder) {
        if (!devproto::ParseCompactTime(timeText)) return -1;
        a = {{"Action", "seek"}, {"Time", timeText}};
      } else {
        if (argument < 0) return -1;
        a = {{"Action", "seek"}, {"Second", std::to_string(argument)}};
      }
      break;
    default:
      return -1;
  }
  const std::string action = a["Action"];
  SendRequest(Pending::kReplayControl, command, devproto::kReplayControl,
              static_cast<std::uint16_t>(replay_.channel), Xml("ReplayControl", a));
  if (action == "stop") {
    // Nothing of this replay reaches the sink from now on.
    Log(kLogInfo, "Device %d: replay stopped.", id_);
    // With the number back at 0, pieces still on their way no longer match in OnRecordFrame. This
    // has to follow the send, which needs the channel.
    replay_ = ReplayRun{};
  } else if (action == "pause" || action == "step") {
    // A step leaves the replay paused as well. RecordTimers ignores silence while this is set, as
    // a paused device has nothing to send.
    replay_.paused = true;
  } else if (action == "continue") {
    replay_.paused = false;
    // The silence count starts afresh; otherwise a pause of 60 s under a 10 s limit would end the
    // replay at the next timer run.
    replay_.lastData = Clock::now();
  } else if (action == "seek" || action == "speed") {
    replay_.lastData = Clock::now();
  }
  return 0;
}

void DeviceLink::EndReplay(int value, const std::string& reason) {
  if (!replay_.seq) return;
  if (value != 0) Log(kLogWarning, "Device %d: replay ended: %s.", id_, reason.c_str());
  else Log(kLogInfo, "Device %d: replay reached the end of the recording.", id_);
  // Reset before the event, so the sink sees no replay running and one it starts from the callback
  // is not wiped out afterwards.
  replay_ = ReplayRun{};
  events_.LinkReplayState(id_, kReplayStateEnded, value);
}

void DeviceLink::OnRecordFrame(const Frame& f) {
  // The test for a nonzero number matters: 0 means no replay, but it is also the sequence of
  // messages the device sends on its own, which would match otherwise. Frames that fit neither run
  // are ignored.
  if (replay_.seq && f.seq == replay_.seq) {
    switch (f.type) {
      case devproto::kReplayData:
        OnReplayData(f);
        return;
      case devproto::kReplayParam: {
        replay_.lastData = Clock::now();
        // The text ends at the first zero byte, if there is one; without one, substr takes the
        // whole body.
        const std::size_t nul = f.body.find('\0');
        events_.LinkMediaParam(id_, f.body.substr(0, nul), replay_.recorder ? kAuxMediaReplay : 1);
        return;
      }
      case devproto::kReplayState: {
        auto e = devproto::ParseElement(f.body);
        auto st = e ? e->Int("State") : std::nullopt;
        if (!st) return;
        const int value = static_cast<int>(std::clamp<long long>(e->Int("Value").value_or(0), -128, 127));
        if (*st == kReplayStateEnded) {
          EndReplay(value, "the device could not go on");
          return;
        }
        // States other than these two and the end are ignored.
        if (*st == 1 || *st == 2) events_.LinkReplayState(id_, static_cast<int>(*st), value);
        return;
      }
      default:
        return;
    }
  }
  if (export_.seq && f.seq == export_.seq) {
    // Any frame of this export counts as a sign of life, even one whose content is then ignored.
    export_.lastRx = Clock::now();
    auto e = devproto::ParseElement(f.body);
    if (f.type == devproto::kExportProgress) {
      auto p = e ? e->Int("Percent") : std::nullopt;
      if (!p || *p < 0 || *p > 100) return;
      // Building is the first nine tenths of the export, the file the last.
      const int percent = static_cast<int>(*p) * 9 / 10;
      // Reports changes only: 50 and 51 percent both give 45, so the second sends no event, while
      // 100 gives 90.
      if (percent != export_.reported) {
        export_.reported = percent;
        events_.LinkReplayProgress(id_, percent);
      }
    } else if (f.type == devproto::kExportFile) {
      const long long size = e ? e->Int("Size").value_or(-1) : -1;
      // Zero and negative sizes must go before the cast, which would turn -1 into a huge number. A
      // size above zero is also what lets OnExportData divide by it.
      if (ResultOf(e) != 0 || size <= 0 || static_cast<std::uint64_t>(size) > devproto::kMaxRecordFileSize) {
        // The cancel goes first because EndExport clears the number it needs.
        Send(devproto::kDownloadCancel, 0, export_.seq, {});
        EndExport(false, ResultOf(e) != 0 ? "the device could not build the file"
                         : size <= 0      ? "the device gave no valid file size"
                                          : "the file is too large");
        return;
      }
      export_.size = static_cast<std::uint64_t>(size);
      export_.receiving = true;
    }
  }
}

// Joins the pieces of a frame, which must come in order and without gaps. With a total of 2500,
// pieces at offsets 0, 1000 and 2000 are appended, and the last one, of 500 bytes, completes the
// frame and delivers it.
void DeviceLink::OnReplayData(const Frame& f) {
  auto p = devproto::ParseReplayData(f.body);
  if (!p) {
    Log(kLogWarning, "Device %d: a malformed replay frame was dropped.", id_);
    return;
  }
  replay_.lastData = Clock::now();
  // Offset 0 starts a new frame and discards an unfinished one.
  if (p->offset == 0) {
    replay_.frame.clear();
    replay_.frameNumber = p->frameNumber;
    replay_.frameTotal = p->total;
    // Kept for its numbers and flags, which describe the whole frame on delivery; the content
    // itself is gathered in replay_.frame.
    replay_.head = *p;
  } else if (p->frameNumber != replay_.frameNumber || p->total != replay_.frameTotal ||
             p->offset != replay_.frame.size()) {
    replay_.frame.clear();  // a piece out of order: the frame is lost
    // A total of 0 makes the remaining pieces of the lost frame fail the comparison above, until
    // one with offset 0 begins a new frame.
    replay_.frameTotal = 0;
    return;
  }
  // A first piece that announces a total of 0 stops here; otherwise the size test below would
  // deliver an empty frame.
  if (replay_.frameTotal == 0) return;
  replay_.frame.append(p->bytes);
  if (replay_.frame.size() < replay_.frameTotal) return;
  // The player's header in front of the frame; the frame's information beside it.
  MediaPacketHeader h{};
  h.sequence = replay_.head.sequence;
  h.kind = replay_.head.kind;
  h.orderKey = replay_.head.frameNumber;
  // The header is copied as it lies in memory, so its layout and byte order are part of what the
  // sink receives.
  std::string data(reinterpret_cast<const char*>(&h), sizeof h);
  data += replay_.frame;
  // Cleared before the sink is called. The data passed on is a local copy, so the callback may
  // stop or replace the replay.
  replay_.frame.clear();
  replay_.frameTotal = 0;
  media::FrameInfo info{};
  info.keyFrame = replay_.head.keyFrame;
  info.timeMs = replay_.head.timeMs;
  events_.LinkReplayMedia(id_, data, info);
}

int DeviceLink::StartExport(int channel, long long from, long long to, const std::string& localPath) {
  if (state_ != State::kOnline) return -1;
  if (protocol_ < devproto::kProtocolRecords) {
    Log(kLogWarning, "Device %d: export is not supported by the device (protocol %d).", id_, protocol_.load());
    return -1;
  }
  // Unlike StartReplay, which replaces a running replay, an export gives way to it.
  if (replay_.seq) return kAuxBusyReplaying;
  if (Transferring()) return kAuxBusyDownloading;
  // The file is written in the named folder under a plain name only.
  const std::size_t slash = localPath.rfind('/');
  // "/a/b" gives "/a", "/b" gives "/" and "b" gives "."; without the case for slash 0 the root
  // folder would become an empty string.
  const std::string dir = slash == std::string::npos ? "." : localPath.substr(0, slash == 0 ? 1 : slash);
  const std::string name = devproto::PlainFileName(slash == std::string::npos ? localPath : localPath.substr(slash + 1));
  struct stat st {};
  if (name.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Log(kLogWarning, "Device %d: export refused: no folder or no file name in the target path.", id_);
    return -1;
  }
  ExportRun x;
  x.final = dir + "/" + name;
  // The part file lies in the target folder so that the final rename stays on one file system and
  // puts the finished file in place in one step.
  x.tmp = dir + "/." + name + ".part";
  ::unlink(x.tmp.c_str());
  // Any leftover was just unlinked, so O_EXCL makes sure a new file is created, and an existing
  // file or link under that name is refused. Mode 0600 carries over to the finished file.
  x.fd = ::open(x.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (x.fd < 0) {
    Log(kLogWarning, "Device %d: export refused: cannot write in the target folder (%s).", id_, std::strerror(errno));
    return -1;
  }
  x.channel = channel;
  x.lastRx = Clock::now();
  // ExportRun has no destructor: x does not close the descriptor on return, and each path that
  // ends an export must close it and deal with the part file itself.
  export_ = std::move(x);
  export_.seq = nextSeq_;  // known before sending: a send that fails ends it at once
  SendRequest(Pending::kExportStart, 0, devproto::kExportStart, static_cast<std::uint16_t>(channel),
              Xml("Export", {{"Channel", std::to_string(channel)},
                             {"Start", devproto::CompactTimeText(from)},
                             {"End", devproto::CompactTimeText(to)}}));
  Log(kLogInfo, "Device %d: export of channel %d from %s to %s started.", id_, channel,
      devproto::CompactTimeText(from).c_str(), devproto::CompactTimeText(to).c_str());
  return 0;
}

// False leaves the frame to the caller, as it belongs to no running export; true means it was
// dealt with here, even if the export failed over it.
bool DeviceLink::OnExportData(const Frame& f) {
  if (!export_.seq || f.seq != export_.seq) return false;
  export_.lastRx = Clock::now();
  if (f.type == devproto::kDownloadEnd) {
    // Without the test of receiving, an end before the size was announced would compare 0 with 0
    // and pass as a finished empty file.
    if (export_.receiving && export_.got == export_.size)
      EndExport(true, {});
    else
      EndExport(false, "the device ended the file early");
    return true;
  }
  if (f.body.empty()) return true;  // still making the file
  // Checked before writing, so the part file cannot grow beyond the announced size.
  if (!export_.receiving || export_.got + f.body.size() > export_.size) {
    Send(devproto::kDownloadCancel, 0, export_.seq, {});
    EndExport(false, "the device sent more than the announced size");
    return true;
  }
  // A short write counts as a failure too; the rest is not tried again.
  if (::write(export_.fd, f.body.data(), f.body.size()) != static_cast<ssize_t>(f.body.size())) {
    Send(devproto::kDownloadCancel, 0, export_.seq, {});
    EndExport(false, std::string("write: ") + std::strerror(errno));
    return true;
  }
  export_.got += f.body.size();
  // With 500 of 1000 bytes this gives 94, and with all of them 99. EndExport reports 100 once the
  // file has its final name.
  const int percent = 90 + static_cast<int>(export_.got * 9 / export_.size);
  if (percent != export_.reported) {
    export_.reported = percent;
    events_.LinkReplayProgress(id_, percent);
  }
  return true;
}

void DeviceLink::EndExport(bool ok, const std::string& reason) {
  if (!export_.seq) return;
  pending_.erase(export_.seq);
  // The data is forced to disk before the rename, so the final name does not appear for a file
  // whose content may still be lost. If either step fails, the part file is removed.
  if (ok && ::fsync(export_.fd) != 0) ok = false;
  ::close(export_.fd);
  if (ok && ::rename(export_.tmp.c_str(), export_.final.c_str()) != 0) ok = false;
  if (!ok) ::unlink(export_.tmp.c_str());
  const int channel = export_.channel;
  const std::uint64_t bytes = export_.got;
  // Channel and byte count were copied out because this clears them; it comes before the events so
  // that the sink finds the link free for another transfer.
  export_ = ExportRun{};
  if (ok) {
    Log(kLogInfo, "Device %d: export of %llu bytes done.", id_, static_cast<unsigned long long>(bytes));
    events_.LinkReplayProgress(id_, 100);
  } else {
    Log(kLogWarning, "Device %d: export failed: %s.", id_, reason.c_str());
  }
  events_.LinkReplayState(id_, ok ? kReplayStateExportDone : kReplayStateExportFailed, channel);
}

// Ends the export at the caller's wish, so unlike EndExport it sends the sink neither a done nor a
// failed state.
int DeviceLink::StopExport() {
  if (!export_.seq) return -1;
  const std::uint32_t seq = export_.seq;
  // The cancel concerns the file transfer, so it is sent only once the file was announced; the
  // stop request follows in both cases.
  if (export_.receiving) Send(devproto::kDownloadCancel, 0, seq, {});
  SendRequest(Pending::kExportStop, 0, devproto::kExportStop, static_cast<std::uint16_t>(export_.channel),
              Xml("ExportStop", {{"Channel", std::to_string(export_.channel)}}));
  // If the start request is still unanswered, it must not time out later for an export that is
  // gone.
  pending_.erase(seq);
  ::close(export_.fd);
  ::unlink(export_.tmp.c_str());
  export_ = ExportRun{};
  Log(kLogInfo, "Device %d: export stopped.", id_);
  return 0;
}

// Lowers next to the earliest moment a silent run would fail and does not raise it. While a start
// request is in pending_, its own deadline applies instead, so the run is skipped here.
void DeviceLink::RecordTimers(Clock::time_point now, Clock::time_point& next) {
  const auto limit = std::chrono::milliseconds(timings_.requestTimeoutMs);
  // No wait without end: a replay, export or download that stays silent fails.
  if (replay_.seq && !replay_.paused && !pending_.count(replay_.seq)) {
    if (now - replay_.lastData >= limit) {
      // The device is told to stop before EndReplay clears the channel the request needs.
      SendRequest(Pending::kReplayControl, kReplayCommandStop, devproto::kReplayControl,
                  static_cast<std::uint16_t>(replay_.channel), Xml("ReplayControl", {{"Action", "stop"}}));
      EndReplay(-1, "the device stopped sending");
    } else {
      next = std::min(next, replay_.lastData + limit);
    }
  }
  if (export_.seq && !pending_.count(export_.seq)) {
    if (now - export_.lastRx >= limit) {
      Send(devproto::kDownloadCancel, 0, export_.seq, {});
      EndExport(false, "the device stopped sending");
    } else {
      next = std::min(next, export_.lastRx + limit);
    }
  }
  if (downloadFd_ >= 0 && !pending_.count(downloadSeq_)) {
    if (now - downloadLastRx_ >= limit) {
      Send(devproto::kDownloadCancel, 0, downloadSeq_, {});
      EndDownload(false, "the device stopped sending");
    } else {
      next = std::min(next, downloadLastRx_ + limit);
    }
  }
}

void DeviceLink::StopRecords(bool quiet) {
  // From here on a day map request that fails finds no entry, and RecordRequestFailed stays silent
  // about it.
  dayMapSeq_.clear();
  // The quiet way gives no events, so it has to close and delete the part file itself. The other
  // way leaves that to EndReplay and EndExport, which do nothing when no run is active.
  if (quiet) {
    replay_ = ReplayRun{};
    if (export_.seq) {
      ::close(export_.fd);
      ::unlink(export_.tmp.c_str());
    }
    export_ = ExportRun{};
    return;
  }
  EndReplay(-1, "connection closed");
  EndExport(false, "connection closed");
}

}  // namespace devctrl
