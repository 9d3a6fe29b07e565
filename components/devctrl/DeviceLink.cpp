/*
 * Runs the protocol with one device over a non-blocking TCP socket, as a state machine that goes
 * from waiting through connecting, hello and login to online, and back to waiting through Fail.
 * OnIo moves bytes, and Tick runs the timers and returns the time it next needs to run. Incoming
 * frames reach Handle, which matches answers to pending_ by sequence number; outgoing ones gather
 * in out_ until Flush gets them out. A send can itself end in Fail, so code that goes on after one
 * has to look at fd_ again. No lock is taken, so calls must not overlap.
 */
#include "components/devctrl/DeviceLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "components/devctrl/DevCtrlLog.h"
#include "components/devctrl/IDeviceControl.h"

namespace devctrl {

using devproto::Element;
using devproto::Frame;

namespace {

constexpr std::size_t kOutHighWater = 256 * 1024;  // above this, audio is dropped and uploads wait
constexpr std::size_t kAudioPiece = 160;           // 20 ms of 8 kHz µ-law

std::string Xml(const std::string& name, std::map<std::string, std::string> attrs, std::string text = {}) {
  return devproto::MakeElement(Element{name, std::move(attrs), std::move(text)});
}

// The device's result, held to the signed 8-bit range because it is packed beside a 24-bit code.
// Clamping keeps a refusal a refusal: 256 becomes 127, where cutting it to eight bits would give
// 0, which means success. A missing element or attribute counts as -1.
int ResultOf(const std::optional<Element>& e) {
  if (!e) return -1;
  auto r = e->Int("Result");
  return r ? static_cast<int>(std::clamp<long long>(*r, -128, 127)) : -1;
}

long long UtcNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool IsPresetListRequest(const std::string& text) { return text.find("GetPresetList") != std::string::npos; }

}  // namespace

DeviceLink::DeviceLink(int id, std::string address, int port, const DevCtrlTimings& timings, LinkEvents& events,
                       bool bySerial)
    : id_(id), address_(std::move(address)), port_(port), bySerial_(bySerial), timings_(timings), events_(events),
      retryMs_(timings.retryFirstMs) {}

DeviceLink::~DeviceLink() { Shutdown(); }

// Takes effect at once: a link in use is failed on purpose so that it logs in with the new pair.
// The same pair again changes nothing and leaves the connection alone.
void DeviceLink::SetCredentials(const std::string& user, const std::string& password) {
  const bool changed = user != user_ || password != password_;
  user_ = user;
  password_ = password;
  if (!changed || state_ == State::kClosed) return;
  // New credentials: log in again at once.
  if (state_ != State::kWaiting) Fail(kAuxStatusOffline3, "the login changed");
  // Set after Fail, which has just put retryAt_ into the future and doubled retryMs_; the other
  // way round the new login would wait out that delay.
  retryAt_ = Clock::now();
  retryMs_ = timings_.retryFirstMs;
}

// Negative limits become 0. The interval is at least one second, since with 0 a check would be due
// at every Tick. The first check is due at once, or after the login if the link is off line.
void DeviceLink::SetSync(bool enable, int maxDiffSeconds, int intervalSeconds) {
  syncEnable_ = enable;
  syncMaxDiff_ = std::max(0, maxDiffSeconds);
  syncIntervalS_ = std::max(1, intervalSeconds);
  nextSync_ = Clock::now();
}

void DeviceLink::Connect(Clock::time_point now) {
  if (!bySerial_) {
    ConnectTo(address_, now);
    return;
  }
  // The look-up may wait on the network: it runs elsewhere, the link waits.
  if (lookingUp_) return;
  // Stays set until LookedUp, and Tick makes no attempt meanwhile, so one attempt asks for one
  // look-up.
  lookingUp_ = true;
  events_.LinkLookUp(id_, address_);
}

// The answer to LinkLookUp. It is ignored when no look-up is open or the link has left the waiting
// state, for example because it was shut down while the look-up ran. A failed look-up goes through
// Fail like a failed connection and is therefore tried again after the usual delay.
void DeviceLink::LookedUp(bool found, const std::string& address, const std::string& reason) {
  if (!lookingUp_ || state_ != State::kWaiting) return;
  lookingUp_ = false;
  sockaddr_in probe{};
  if (!found) {
    Fail(kAuxStatusOffline2, "serial number look-up: " + reason);
  } else if (::inet_pton(AF_INET, address.c_str(), &probe.sin_addr) != 1) {
    Fail(kAuxStatusOffline2, "serial number look-up: no IPv4 address");
  } else {
    Log(kLogInfo, "Device %d (%s:%d) is at %s.", id_, address_.c_str(), port_, address.c_str());
    ConnectTo(address, Clock::now());
  }
}

// Starts one attempt. A refused or timed-out connection is retried through Fail, but an address or
// port that cannot be used sets unreachable_, after which Tick tries no more.
void DeviceLink::ConnectTo(const std::string& ip, Clock::time_point now) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port_));
  if (port_ <= 0 || port_ > 65535 || ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) {
    unreachable_ = true;
    SetState(State::kWaiting);
    Log(kLogWarning, "Device %d (%s:%d): not an IPv4 address and port; it stays off line.", id_, address_.c_str(),
        port_);
    // This path does not pass through Fail, so it keeps the rule of reporting a run of off-line
    // time once by itself.
    if (!offlineReported_) {
      offlineReported_ = true;
      events_.LinkStatus(id_, kAuxStatusOffline2, "bad address");
    }
    return;
  }
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // The system may give a new socket the number of the one just closed; the serial tells the two
  // apart where the number alone cannot.
  ++serial_;
  if (fd_ < 0) {
    Fail(kAuxStatusOffline2, std::string("socket: ") + std::strerror(errno));
    return;
  }
  // Many frames are small, such as a PTZ command or 160 bytes of audio. Without TCP_NODELAY they
  // could be held back until earlier data has been acknowledged.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A frame cut off by the last disconnect must not be joined to the first bytes of this
  // connection.
  reader_ = devproto::FrameReader();
  out_.clear();
  outPos_ = 0;
  SetState(State::kConnecting);
  stateDeadline_ = now + std::chrono::milliseconds(timings_.connectTimeoutMs);
  // A non-blocking connect seldom finishes here. The usual result is EINPROGRESS, and OnIo then
  // completes the step once the socket reports an event.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    connecting_ = false;
    SetState(State::kHello);
    stateDeadline_ = now + std::chrono::milliseconds(timings_.loginTimeoutMs);
  } else if (errno == EINPROGRESS) {
    connecting_ = true;
  } else {
    Fail(kAuxStatusOffline2, std::string("connect: ") + std::strerror(errno));
  }
  lastRx_ = lastTx_ = now;
}

// Unsent bytes are thrown away with the socket, as they belong to the old connection. The pause is
// cleared too, since Tick takes a paused link as one that is not silent.
void DeviceLink::CloseSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connecting_ = false;
  readPaused_ = false;
  out_.clear();
  outPos_ = 0;
}

// The one way from a working or starting connection back to waiting. It closes the socket, fails
// everything still open on it, sets the next attempt and reports the link off line. The socket and
// state change come first, so anything the failure handlers try to send is dropped by Send instead
// of reaching a dead connection.
void DeviceLink::Fail(int code, const std::string& reason) {
  const bool wasOnline = state_ == State::kOnline;
  // Only a connection that lasted stableAfterMs resets the delay. A device that accepts the login
  // and drops the link soon after keeps its grown delay and is not called in quick succession.
  if (wasOnline && Clock::now() - onlineSince_ >= std::chrono::milliseconds(timings_.stableAfterMs))
    retryMs_ = timings_.retryFirstMs;
  CloseSocket();
  SetState(State::kWaiting);
  // Taken out of the member before the loop, because the handlers change pending_ themselves:
  // EndDownload erases from it, which would upset a loop running over the same map.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [seq, r] : pending) RequestFailed(seq, r, "connection closed");
  // A start still waiting for its answer was reported by RequestFailed in the loop above and is
  // off by now. What remains is mostly talk that was already running, which ends without an event
  // of its own.
  if (talk_ != Talk::kOff) {
    const bool starting = talk_ == Talk::kStarting;
    talk_ = Talk::kOff;
    if (starting) events_.LinkStatus(id_, EVENT_STARTAUDIOFAILED, "connection closed");
  }
  // An upload in the middle of its data has no request pending, so the loop above does not reach
  // it; the same holds for a download whose size has been answered.
  if (uploadFd_ >= 0) EndUpload(false, "connection closed");
  if (downloadFd_ >= 0) EndDownload(false, "connection closed");
  StopRecords(false);
  retryAt_ = Clock::now() + std::chrono::milliseconds(retryMs_);
  Log(kLogWarning, "Device %d (%s:%d) off line: %s; next attempt in %d ms.", id_, address_.c_str(), port_,
      reason.c_str(), retryMs_);
  // Doubles up to the limit: with a first delay of 1000 ms and a limit of 30000 ms the waits are
  // 1000, 2000, 4000, 8000, 16000 and then 30000 ms.
  retryMs_ = std::min(retryMs_ * 2, timings_.retryMaxMs);
  // A run of failed attempts is reported once, at its first failure; the later ones only reach the
  // log. The next successful login clears the flag.
  if (wasOnline || !offlineReported_) {
    offlineReported_ = true;
    events_.LinkStatus(id_, code, reason);
  }
}

// The final end, also run by the destructor. Unlike Fail it reports no failed request and plans no
// new attempt. A second call does nothing, and an unfinished download leaves no partial file
// behind.
void DeviceLink::Shutdown() {
  if (state_ == State::kClosed) return;
  SetState(State::kClosed);
  CloseSocket();
  pending_.clear();
  talk_ = Talk::kOff;
  if (uploadFd_ >= 0) ::close(uploadFd_);
  uploadFd_ = -1;
  if (downloadFd_ >= 0) {
    ::close(downloadFd_);
    ::unlink(downloadTmp_.c_str());
  }
  downloadFd_ = -1;
  StopRecords(true);
}

// Without a connected socket the frame is dropped silently. Otherwise it is queued behind what is
// still waiting and sent as far as the socket takes it, which can end in Fail before this returns.
void DeviceLink::Send(std::uint8_t type, std::uint16_t channel, std::uint32_t seq, std::string_view body) {
  if (fd_ < 0 || connecting_) return;
  if (outPos_ > 0 && outPos_ == out_.size()) {
    out_.clear();
    outPos_ = 0;
  }
  out_ += devproto::Encode(type, channel, seq, body);
  Flush();
}

// The request is entered in pending_ before it is sent: if the send fails, Fail finds it there and
// reports it. The returned number is then that of a request which has already failed.
std::uint32_t DeviceLink::SendRequest(Pending kind, int code, std::uint8_t type, std::uint16_t channel,
                                      std::string_view body, SearchEcho echo) {
  std::uint32_t seq = nextSeq_++;
  // 0 is skipped when the counter wraps, because a message reply with number 0 is one the device
  // sent on its own, and an export number of 0 means that none is running.
  if (nextSeq_ == 0) nextSeq_ = 1;
  pending_[seq] = Request{kind, code, Clock::now() + std::chrono::milliseconds(timings_.requestTimeoutMs),
                          std::move(echo)};
  Send(type, channel, seq, body);
  return seq;
}

// Bytes already sent stay in out_ before outPos_ until the whole buffer is out, so the amount
// still waiting is out_.size() - outPos_ and not the size alone. When the socket is full the rest
// waits for OnIo's writable event.
void DeviceLink::Flush() {
  while (fd_ >= 0 && !connecting_ && outPos_ < out_.size()) {
    ssize_t n = ::send(fd_, out_.data() + outPos_, out_.size() - outPos_, MSG_NOSIGNAL);
    if (n > 0) {
      outPos_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    Fail(state_ == State::kOnline ? kAuxStatusOffline3 : kAuxStatusOffline2,
         std::string("send: ") + std::strerror(errno));
    return;
  }
  if (outPos_ == out_.size() && outPos_ > 0) {
    out_.clear();
    outPos_ = 0;
  }
}

void DeviceLink::OnIo(bool readable, bool writable) {
  if (fd_ < 0) return;
  // An event on a connecting socket says only that the attempt has ended. SO_ERROR tells how: 0
  // for connected, otherwise the error that goes into the report.
  if (connecting_ && (writable || readable)) {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      Fail(kAuxStatusOffline2, std::string("connect: ") + std::strerror(err));
      return;
    }
    connecting_ = false;
    SetState(State::kHello);
    // This one deadline covers both the greeting and the login answer; HandleLogin does not renew
    // it between the two.
    stateDeadline_ = Clock::now() + std::chrono::milliseconds(timings_.loginTimeoutMs);
    lastRx_ = Clock::now();
  }
  if (readable) ReadSome();
  // Reading may have failed the link, hence the second look at fd_. Flushing comes before the
  // upload is pumped, as it makes room below the high-water mark for the next chunks.
  if (fd_ >= 0 && writable) {
    Flush();
    if (uploadStreaming_) PumpUpload();
  }
}

// One read per reaction: a device that keeps its socket readable (frames
// coming faster than they are handled) gives the thread back to the other
// devices after every read. The socket stays readable, so the next wait
// brings it back at once; the frames of each read are all handled, unless
// the window is behind (LinkReadPaused): the rest then waits for the
// reaction after the pause, and nothing more is read until they are handled.
void DeviceLink::ReadSome() {
  readPaused_ = false;
  // Frames left over from a pause come before new bytes. False means that the link is paused again
  // or gone, and in both cases nothing may be read.
  if (!HandleFrames()) return;
  char buf[64 * 1024];
  // Goes round again only when a signal interrupted recv; every other outcome leaves the loop.
  while (fd_ >= 0) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0) {
      Fail(state_ == State::kOnline ? kAuxStatusOffline3 : kAuxStatusOffline2, "the device closed the connection");
      return;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      Fail(state_ == State::kOnline ? kAuxStatusOffline3 : kAuxStatusOffline2,
           std::string("recv: ") + std::strerror(errno));
      return;
    }
    reader_.Feed(buf, static_cast<std::size_t>(n));
    HandleFrames();
    return;
  }
}

// Handles the whole frames the reader holds. True means that it needs more bytes, false that the
// link paused or its connection ended.
bool DeviceLink::HandleFrames() {
  Frame f;
  for (;;) {
    // Asked before a frame is taken out of the reader, so a paused frame stays there and is not
    // lost. The login is exempt and goes on however far the window is behind.
    if (state_ == State::kOnline && events_.LinkReadPaused()) {
      readPaused_ = true;
      return false;
    }
    auto r = reader_.Next(f);
    if (r == devproto::FrameReader::Result::kNeedMore) return true;
    if (r == devproto::FrameReader::Result::kError) {
      Fail(state_ == State::kOnline ? kAuxStatusOffline3 : kAuxStatusOffline2,
           "bad frame from the device (" + reader_.Error() + "), connection closed");
      return false;
    }
    // Any whole frame counts as a sign of life, not just a pong; Tick measures the device's
    // silence from here.
    lastRx_ = Clock::now();
    if (const std::string why = devproto::OverBounds(f); !why.empty()) {
      Fail(state_ == State::kOnline ? kAuxStatusOffline3 : kAuxStatusOffline2,
           "frame refused from the device (XML " + why + "), connection closed");
      return false;
    }
    Handle(f);
    if (fd_ < 0) return false;
  }
}

// Pings are answered in whatever state the link is, with the number they came with. During the
// login every other frame but a pong goes to HandleLogin, and the frames below are taken only on
// line.
void DeviceLink::Handle(const Frame& f) {
  if (f.type == devproto::kPing) {
    Send(devproto::kPong, 0, f.seq, {});
    return;
  }
  if (f.type == devproto::kPong) return;
  if (state_ == State::kHello || state_ == State::kLogin) {
    HandleLogin(f);
    return;
  }
  if (state_ != State::kOnline) return;
  switch (f.type) {
    case devproto::kMessageReply:
      if (f.seq == 0) {  // reported by the device on its own (upgrade result)
        auto e = devproto::ParseElement(f.body);
        int code = e ? static_cast<int>(e->Int("Code").value_or(0)) : 0;
        // The code must fit the 24 bits it gets beside the result, so 0 and anything above
        // 0xFFFFFF is ignored.
        if (code > 0 && code <= 0xFFFFFF) events_.LinkAuxReport(id_, PackHigh8Low24(ResultOf(e), code), e->text);
        return;
      }
      Answered(f.seq, f);
      return;
    case devproto::kPtzReply:
    case devproto::kAck:
    case devproto::kTime:
    case devproto::kTalkReply:
    case devproto::kDownloadInfo:
    case devproto::kReplayReply:
    case devproto::kError:
      Answered(f.seq, f);
      return;
    case devproto::kReplayParam:
    case devproto::kReplayData:
    case devproto::kReplayState:
    case devproto::kExportProgress:
    case devproto::kExportFile:
      OnRecordFrame(f);
      return;
    case devproto::kAlarm: {
      auto e = devproto::ParseElement(f.body);
      if (e) OnAlarm(f, *e);
      return;
    }
    case devproto::kChannels: {
      auto e = devproto::ParseElement(f.body);
      if (e) OnChannels(*e);
      return;
    }
    case devproto::kAudio:
      // Device audio is passed on only in two-way talk; during a broadcast, or before the start
      // was answered, it is dropped.
      if (talk_ == Talk::kOn && !talkBroadcast_ && devproto::AudioPayload(f.body)) events_.LinkTalkAudio(id_, f.body);
      return;
    case devproto::kDownloadData:
      // Exports and downloads use the same frame types. The export is asked first, and a false
      // from it leaves the frame to the download.
      if (!OnExportData(f)) OnDownloadData(f);
      return;
    case devproto::kDownloadEnd:
      if (OnExportData(f)) return;
      // The number must match, so the late end of a stopped download cannot finish the one that
      // followed it.
      if (downloadFd_ >= 0 && f.seq == downloadSeq_) {
        if (downloadGot_ == downloadSize_)
          EndDownload(true, {});
        else
          EndDownload(false, "the device ended the file early");
      }
      return;
    default:
      return;  // unknown frames are skipped: newer devices may send more
  }
}

// Two steps: the greeting is answered with the login, and the login result puts the link on line.
// A frame that does not fit its step, or cannot be parsed, ends the connection.
void DeviceLink::HandleLogin(const Frame& f) {
  auto e = devproto::ParseElement(f.body);
  if (state_ == State::kHello && f.type == devproto::kHello && e) {
    const std::string nonce = e->Str("Nonce");
    // The digest is computed from the password and this nonce, and the password itself is not put
    // into the frame. A nonce outside 16 to 128 characters ends the attempt before a digest is
    // sent.
    if (nonce.size() < 16 || nonce.size() > 128) {
      Fail(kAuxStatusOffline2, "the device's greeting has no usable nonce");
      return;
    }
    protocol_ = static_cast<int>(std::clamp<long long>(e->Int("Protocol").value_or(1), 1, 255));
    Send(devproto::kLogin, 0, 0,
         Xml("Login", {{"User", user_}, {"Digest", devproto::LoginDigest(password_, nonce)}}));
    SetState(State::kLogin);
    return;
  }
  if (state_ == State::kLogin && f.type == devproto::kLoginResult && e) {
    if (ResultOf(e) != 0) {
      Fail(kAuxStatusOffline5, "login refused (" + e->Str("Reason") + ")");
      return;
    }
    // State and times are set before the event goes out, so whoever handles it finds the link on
    // line. Setting nextSync_ to now makes a clock check due at the first Tick after each login.
    SetState(State::kOnline);
    offlineReported_ = false;
    lastRx_ = lastTx_ = onlineSince_ = Clock::now();
    nextSync_ = Clock::now();
    Log(kLogInfo, "Device %d (%s:%d) logged in as %s.", id_, address_.c_str(), port_, user_.c_str());
    events_.LinkStatus(id_, kAuxStatusLoginOk, {});
    return;
  }
  Fail(kAuxStatusOffline2, "unexpected frame during the login");
}

void DeviceLink::Answered(std::uint32_t seq, const Frame& f) {
  auto it = pending_.find(seq);
  if (it == pending_.end()) return;  // late answer of a request that timed out
  // Copied and erased before it is handled. The handling may send or fail the link, and a request
  // still in pending_ would then be reported a second time as failed.
  const Request r = it->second;
  pending_.erase(it);
  auto e = devproto::ParseElement(f.body);
  int result = f.type == devproto::kError ? -1 : ResultOf(e);
  switch (r.kind) {
    case Pending::kPtz:
      // Code 1 marks a preset list request, whose text the sink needs. The answer to any other PTZ
      // command is only logged, and only if it was refused.
      if (r.code == 1) {
        events_.LinkPtzAnswer(id_, PackHigh8Low24(result, 0), e ? e->text : std::string());
      } else if (result != 0) {
        Log(kLogWarning, "Device %d: PTZ command refused (%d).", id_, result);
      }
      break;
    case Pending::kMessage: {
      std::string xml = e ? e->text : std::string();
      if (!CheckRecordAnswer(seq, r, result, xml, e ? e->Str("Reason") : std::string())) break;
      // A refusal that carries a reason but no XML still reaches the sink as XML. The reason is
      // text from the device and is escaped to keep the attribute whole.
      if (result != 0 && xml.empty() && e && !e->Str("Reason").empty())
        xml = "<RESPONSE_PARAM Result=\"" + std::to_string(result) + "\" Reason=\"" +
              devproto::EscapeXml(e->Str("Reason")) + "\" />";
      events_.LinkAuxAnswer(id_, PackHigh8Low24(result, r.code), xml);
      break;
    }
    case Pending::kReplayStart:
    case Pending::kReplayControl:
    case Pending::kExportStart:
    case Pending::kExportStop:
      RecordAnswered(seq, r, result, e);
      break;
    case Pending::kKeyFrame:
    case Pending::kTimeSet:
    case Pending::kTalkStop:
      if (result != 0) Log(kLogWarning, "Device %d: request refused (%d).", id_, result);
      break;
    case Pending::kTimeGet: {
      auto utc = e ? e->Int("Utc") : std::nullopt;
      if (!utc) break;
      const long long now = UtcNow();
      // Positive when the device is ahead. With a limit of 5 s, a device at 1007 against 1000 here
      // differs by 7 and is set; a difference of exactly 5 is left alone.
      const long long diff = *utc - now;
      if (diff > syncMaxDiff_ || -diff > syncMaxDiff_) {
        Log(kLogInfo, "Device %d: clock off by %lld s, set.", id_, diff);
        SendRequest(Pending::kTimeSet, 0, devproto::kTimeSet, 0, Xml("Time", {{"Utc", std::to_string(now)}}));
      }
      break;
    }
    case Pending::kTalk:
      // StopTalk may have been called while the start was on its way; its late answer must not
      // switch talk on again.
      if (talk_ != Talk::kStarting) break;
      if (result == 0) {
        talk_ = Talk::kOn;
        if (!talkBroadcast_) {
          // The XML part of the body ends at the first NUL, or at the end of the body if there is
          // none. It is passed on before the start is reported, so the sink has the audio
          // parameters first.
          const std::size_t nul = f.body.find('\0');
          events_.LinkMediaParam(id_, f.body.substr(0, nul), kAuxMediaTalk);
        }
        events_.LinkStatus(id_, EVENT_STARTAUDIOOK, {});
      } else {
        talk_ = Talk::kOff;
        events_.LinkStatus(id_, EVENT_STARTAUDIOFAILED, e ? e->Str("Reason") : std::string());
      }
      break;
    case Pending::kUploadBegin:
      if (uploadFd_ < 0) break;
      if (result == 0) {
        uploadStreaming_ = true;
        PumpUpload();
      } else {
        EndUpload(false, "the device refused the file" + (e ? " (" + e->Str("Reason") + ")" : std::string()));
      }
      break;
    case Pending::kUploadEnd:
      if (uploadFd_ >= 0) EndUpload(result == 0, "the device refused the file");
      break;
    case Pending::kDownload: {
      if (downloadFd_ < 0 || seq != downloadSeq_) break;
      // A missing size reads as -1: no valid file size either way.
      const long long size = e ? e->Int("Size").value_or(-1) : -1;
      // The size is checked against the limit for this kind of file before any data is accepted.
      // The cancel tells the device to stop sending what will not be taken.
      if (result != 0 || size < 0 || static_cast<std::uint64_t>(size) > downloadLimit_) {
        Send(devproto::kDownloadCancel, 0, downloadSeq_, {});
        EndDownload(false, result != 0 ? "the device refused the download"
                           : size < 0  ? "the device gave no valid file size"
                                       : "the file is too large");
        break;
      }
      downloadSize_ = static_cast<std::uint64_t>(size);
      downloadLastRx_ = Clock::now();
      break;
    }
  }
}

// Brings a request without an answer to the same end as a refusal, after a timeout or a lost
// connection. The caller has already taken it out of pending_. The kinds left to the default have
// no one waiting and are only logged.
void DeviceLink::RequestFailed(std::uint32_t seq, const Request& r, const std::string& reason) {
  switch (r.kind) {
    case Pending::kMessage:
      Log(kLogWarning, "Device %d: message %d not answered (%s).", id_, r.code, reason.c_str());
      if (r.code == kMsgRecordSearch || r.code == kMsgNvrDayMap) {
        RecordRequestFailed(r, seq, reason);
        break;
      }
      events_.LinkAuxAnswer(id_, PackHigh8Low24(-1, r.code), {});
      break;
    case Pending::kReplayStart:
    case Pending::kReplayControl:
    case Pending::kExportStart:
    case Pending::kExportStop:
      RecordRequestFailed(r, seq, reason);
      break;
    case Pending::kTalk:
      if (talk_ == Talk::kStarting) {
        talk_ = Talk::kOff;
        events_.LinkStatus(id_, EVENT_STARTAUDIOFAILED, reason);
      }
      break;
    case Pending::kUploadBegin:
    case Pending::kUploadEnd:
      if (uploadFd_ >= 0) EndUpload(false, reason);
      break;
    case Pending::kDownload:
      if (downloadFd_ >= 0) EndDownload(false, reason);
      break;
    default:
      Log(kLogWarning, "Device %d: request not answered (%s).", id_, reason.c_str());
      break;
  }
}

// The count is reported first, then the states, one character 0 or 1 each. Malformed states are
// left out while the count still goes through; a count outside 0 to 256 drops the whole frame.
void DeviceLink::OnChannels(const Element& e) {
  auto count = e.Int("Count");
  if (!count || *count < 0 || *count > 256) return;
  std::string states = e.Str("States");
  if (states.size() > 256 || states.find_first_not_of("01") != std::string::npos) states.clear();
  events_.LinkStatus(id_, kAuxStatusNvrChannelList, std::to_string(*count));
  if (!states.empty()) events_.LinkStatus(id_, kAuxStatusNvrChannelStatus, states);
}

void DeviceLink::OnAlarm(const Frame& f, const Element& e) {
  auto type = e.Int("Type");
  if (!type || *type < 0 || *type > 0x7FFFFFFF) return;
  DEV_ALARM_INFO a{};
  std::tm t{};
  const std::string when = e.Str("Time");  // the device's clock, YYYYMMDDhhmmss
  // Here tm only holds plain numbers, with the full year and months from 1. The fallback to this
  // computer's local time therefore adds 1900 and 1 to what localtime_r gives.
  if (when.size() != 14 || std::sscanf(when.c_str(), "%4d%2d%2d%2d%2d%2d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                                       &t.tm_hour, &t.tm_min, &t.tm_sec) != 6) {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &t);
    t.tm_year += 1900;
    t.tm_mon += 1;
  }
  a.nYear = t.tm_year;
  a.nMonth = t.tm_mon;
  a.nDay = t.tm_mday;
  a.nHour = t.tm_hour;
  a.nMinute = t.tm_min;
  a.nSecond = t.tm_sec;
  a.nType = static_cast<std::int32_t>(*type);
  events_.LinkAlarm(id_, a, static_cast<int>(f.channel));
}

// Does what is due and returns the time of the next thing to do. Off line that is the next attempt
// or the login deadline, on line the earliest of keep-alive, request deadlines, record timers and
// clock check.
Clock::time_point DeviceLink::Tick(Clock::time_point now) {
  using std::chrono::milliseconds;
  constexpr auto kFar = std::chrono::hours(1);
  switch (state_) {
    case State::kClosed:
      return now + kFar;
    case State::kWaiting:
      // Time alone brings nothing here: a bad address stays bad, and a look-up ends through
      // LookedUp.
      if (unreachable_ || lookingUp_) return now + kFar;
      if (now >= retryAt_) Connect(now);
      return state_ == State::kWaiting ? retryAt_ : stateDeadline_;
    case State::kConnecting:
    case State::kHello:
    case State::kLogin:
      if (now >= stateDeadline_) {
        Fail(kAuxStatusOffline2, state_ == State::kConnecting ? "connect timed out" : "the device did not answer the login");
        return retryAt_;
      }
      return stateDeadline_;
    case State::kOnline:
      break;
  }
  // Frames the link does not read for now are no silence for all it knows.
  if (readPaused_) lastRx_ = now;
  if (now - lastRx_ >= milliseconds(timings_.deadAfterMs)) {
    Fail(kAuxStatusOffline3, "no keep-alive from the device");
    return retryAt_;
  }
  // With a keep-alive of 10 s and a limit of 30 s, a device silent since 0 s is pinged at 10 s and
  // 20 s and given up at 30 s. lastTx_ marks the last ping, not the last frame sent.
  if (now - lastRx_ >= milliseconds(timings_.keepAliveMs) && now - lastTx_ >= milliseconds(timings_.keepAliveMs)) {
    lastTx_ = now;
    Send(devproto::kPing, 0, 0, {});
    if (fd_ < 0) return retryAt_;
  }
  Clock::time_point next = std::min(lastRx_ + milliseconds(timings_.deadAfterMs),
                                    std::max(lastRx_, lastTx_) + milliseconds(timings_.keepAliveMs));
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.deadline <= now) {
      // Copied and erased first, as the handler may change pending_. If it fails the link,
      // pending_ has been emptied and the iterator is no longer valid, so the loop has to be left.
      Request r = it->second;
      const std::uint32_t seq = it->first;
      it = pending_.erase(it);
      RequestFailed(seq, r, "timed out");
      if (fd_ < 0) return retryAt_;
    } else {
      next = std::min(next, it->second.deadline);
      ++it;
    }
  }
  RecordTimers(now, next);
  if (fd_ < 0) return retryAt_;
  if (syncEnable_) {
    if (now >= nextSync_) {
      // Counted from now and not from the missed time, so checks that fell due while the link was
      // off line are not made up in a row.
      nextSync_ = now + std::chrono::seconds(syncIntervalS_);
      CheckTime();
    }
    next = std::min(next, nextSync_);
  }
  return next;
}

void DeviceLink::CheckTime() { SendRequest(Pending::kTimeGet, 0, devproto::kTimeGet, 0, {}); }

// Returns 0 once the command is sent or queued; what the device says to it comes later through
// Answered. The channel prefix is cut from the text first, so the size check and the frame see
// only the command.
int DeviceLink::SendPtz(std::string text) {
  if (state_ != State::kOnline) return -1;
  const int channel = devproto::TakeChannelPrefix(text);
  if (text.size() > devproto::kMaxBody) return -1;
  SendRequest(Pending::kPtz, IsPresetListRequest(text) ? 1 : 0, devproto::kPtz, static_cast<std::uint16_t>(channel),
              text);
  return 0;
}

int DeviceLink::SendMessage(const std::string& type, int code, int flag, const std::string& xml) {
  if (state_ != State::kOnline || code <= 0 || code > 0xFFFFFF) return -1;
  std::string body = Xml("Message", {{"Type", type}, {"Code", std::to_string(code)}, {"Flag", std::to_string(flag)}},
                         xml);
  if (body.size() > devproto::kMaxBody) return -1;
  SearchEcho echo;
  if (code == kMsgRecordSearch || code == kMsgNvrDayMap) {
    echo = SearchKey(code, xml);
    // The newest day map of its channel and day from now on (known before
    // sending: a send that fails reports it at once).
    if (code == kMsgNvrDayMap) dayMapSeq_[DayMapKey(echo)] = nextSeq_;
  }
  SendRequest(Pending::kMessage, code, devproto::kMessage, 0, body, std::move(echo));
  return 0;
}

int DeviceLink::RequestKeyFrame(int stream) {
  if (state_ != State::kOnline) return -1;
  SendRequest(Pending::kKeyFrame, 0, devproto::kKeyFrame, 0, Xml("KeyFrame", {{"Stream", std::to_string(stream)}}));
  return 0;
}

// Off line, the failure is reported as an event as well as by the return value. If talk is already
// on or starting, the call changes nothing, neither the mode nor the format, and returns 0.
int DeviceLink::StartTalk(bool broadcast, const AudioFormat& format) {
  if (state_ != State::kOnline) {
    events_.LinkStatus(id_, EVENT_STARTAUDIOFAILED, "off line");
    return -1;
  }
  if (talk_ != Talk::kOff) return 0;
  // Set before the request goes out: if sending fails, RequestFailed reports the failed start only
  // when it finds this state.
  talk_ = Talk::kStarting;
  talkBroadcast_ = broadcast;
  SendRequest(Pending::kTalk, 0, devproto::kTalkStart, 0,
              Xml("Talk", {{"Mode", broadcast ? "broadcast" : "talk"},
                           {"Codec", format.codec == 1 ? "AAC" : "G711U"},
                           {"Samplerate", std::to_string(format.sampleRate)},
                           {"BitsPerSample", std::to_string(format.bitsPerSample)},
                           {"Channels", std::to_string(format.channels)}}));
  return 0;
}

// Off takes effect here at once, without waiting for the device, and the audio calls stop sending
// from then on.
void DeviceLink::StopTalk() {
  if (talk_ == Talk::kOff) return;
  talk_ = Talk::kOff;
  if (state_ == State::kOnline) SendRequest(Pending::kTalkStop, 0, devproto::kTalkStop, 0, {});
}

void DeviceLink::SendAudio(std::string_view muLaw) {
  if (talk_ != Talk::kOn || fd_ < 0) return;
  // 400 bytes go out as pieces of 160, 160 and 80. A dropped piece uses up no sequence number or
  // key, so the numbers the device sees have no gap.
  for (std::size_t off = 0; off < muLaw.size(); off += kAudioPiece) {
    if (out_.size() - outPos_ > kOutHighWater) return;  // the device cannot keep up: drop, never queue
    auto piece = muLaw.substr(off, kAudioPiece);
    Send(devproto::kAudio, 0, 0, devproto::MakeAudioPacket(audioSeq_++, audioKey_++, piece));
    if (fd_ < 0) return;
  }
}

// An ADTS frame goes out whole or is dropped whole, as a decoder could do nothing with a part of
// one.
void DeviceLink::SendAacFrame(std::string_view adts) {
  if (talk_ != Talk::kOn || fd_ < 0 || out_.size() - outPos_ > kOutHighWater) return;
  Send(devproto::kAudio, 0, 0, devproto::MakeAudioPacket(audioSeq_++, audioKey_++, adts, devproto::kAudioAacAdts));
}

// Takes over fileFd in every case: a refused call closes it, so the caller must not. One transfer
// runs at a time, upload or download. Data follows only after the device has accepted the file.
int DeviceLink::StartUpload(int kind, int fileFd, std::uint64_t size) {
  if (state_ != State::kOnline || uploadFd_ >= 0 || downloadFd_ >= 0) {
    ::close(fileFd);
    return -1;
  }
  uploadFd_ = fileFd;
  uploadSize_ = size;
  uploadSent_ = 0;
  uploadStreaming_ = false;
  uploadProgress_ = 0;
  SendRequest(Pending::kUploadBegin, 0, devproto::kUploadBegin, 0,
              Xml("Upload", {{"Kind", std::to_string(kind)}, {"Size", std::to_string(size)}}));
  return 0;
}

// Sends chunks until the waiting output reaches the high-water mark, then returns; OnIo calls it
// again when the socket has taken some. An empty file skips the loop, and with it the division by
// its size, and goes straight to the end request.
void DeviceLink::PumpUpload() {
  std::string chunk;
  while (uploadStreaming_ && fd_ >= 0 && out_.size() - outPos_ < kOutHighWater && uploadSent_ < uploadSize_) {
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(devproto::kChunkSize, uploadSize_ - uploadSent_)));
    // Reads at the offset sent so far, so a short read is simply continued in the next round.
    // Nothing read means that the file became shorter than announced.
    ssize_t n = ::pread(uploadFd_, chunk.data(), chunk.size(), static_cast<off_t>(uploadSent_));
    if (n <= 0) {
      EndUpload(false, "the file could not be read to its end");
      return;
    }
    chunk.resize(static_cast<std::size_t>(n));
    Send(devproto::kUploadData, 0, 0, chunk);
    uploadSent_ += static_cast<std::uint64_t>(n);
    // Scaled to 99, as 100 is kept for the device's confirmation: 50 of 200 bytes gives 24, all
    // 200 give 99.
    uploadProgress_ = static_cast<int>(uploadSent_ * 99 / uploadSize_);
  }
  if (uploadStreaming_ && fd_ >= 0 && uploadSent_ == uploadSize_) {
    uploadStreaming_ = false;
    SendRequest(Pending::kUploadEnd, 0, devproto::kUploadEnd, 0, {});
  }
}

void DeviceLink::EndUpload(bool ok, const std::string& reason) {
  if (uploadFd_ >= 0) ::close(uploadFd_);
  uploadFd_ = -1;
  uploadStreaming_ = false;
  TransferEnded(uploadProgress_, ok, "upload", uploadSize_, kAuxStatusUploadFailed, reason);
}

// Progress ends at 100 or -1. Only a failure is reported as a status from here; success shows in
// the progress and the log.
void DeviceLink::TransferEnded(std::atomic<int>& progress, bool ok, const char* what, std::uint64_t bytes,
                               int failStatus, const std::string& reason) {
  progress = ok ? 100 : -1;
  if (ok) {
    Log(kLogInfo, "Device %d: %s of %llu bytes done.", id_, what, static_cast<unsigned long long>(bytes));
  } else {
    Log(kLogWarning, "Device %d: %s failed: %s.", id_, what, reason.c_str());
    events_.LinkStatus(id_, failStatus, reason);
  }
}

int DeviceLink::StartDownload(int kind, const std::string& remotePath, const std::string& localPath) {
  if (state_ != State::kOnline || downloadFd_ >= 0 || uploadFd_ >= 0) return -1;
  // The file lands in the folder named by the local path and nowhere else:
  // its name is one plain component, written beside as a hidden partial file
  // and renamed when complete.
  const std::size_t slash = localPath.rfind('/');
  // "/a/b.cfg" gives the folder "/a", "/b.cfg" gives "/", and a bare "b.cfg" gives the current
  // folder.
  const std::string dir = slash == std::string::npos ? "." : localPath.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
  struct stat st {};
  // A record file's name comes from the device: made plain.
  const bool record = kind == 0 && protocol_ >= devproto::kProtocolRecords && devproto::IsRecordPath(remotePath);
  const std::string plain = record ? devproto::PlainFileName(name) : name;
  if (plain.empty() || plain == "." || plain == ".." || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Log(kLogWarning, "Device %d: download refused: no folder or no file name in the target path.", id_);
    return -1;
  }
  // An export's data comes in the same frames as a download's, so the two do not run together.
  if (export_.seq != 0) {
    Log(kLogWarning, "Device %d: download refused: an export is running.", id_);
    return -1;
  }
  downloadFinal_ = dir + "/" + plain;
  downloadTmp_ = dir + "/." + plain + ".part";
  ::unlink(downloadTmp_.c_str());
  // With the leftover of an earlier run removed, O_EXCL makes sure that this call creates the file
  // and does not write through something already at that name.
  downloadFd_ = ::open(downloadTmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (downloadFd_ < 0) {
    Log(kLogWarning, "Device %d: download refused: cannot write in the target folder (%s).", id_,
        std::strerror(errno));
    return -1;
  }
  downloadLimit_ = record ? devproto::kMaxRecordFileSize
                          : (kind == 1 ? devproto::kMaxFirmwareSize : devproto::kMaxConfigSize);
  downloadSize_ = 0;
  downloadGot_ = 0;
  downloadProgress_ = 0;
  downloadRecord_ = record;
  // -1 is no real percentage, so the first data is reported even at 0 percent.
  downloadReported_ = -1;
  downloadLastRx_ = Clock::now();
  const int wireKind = record ? devproto::kDownloadKindRecord : kind;
  downloadSeq_ = SendRequest(Pending::kDownload, 0, devproto::kDownloadBegin, 0,
                             Xml("Download", {{"Kind", std::to_string(wireKind)}, {"Path", remotePath}}));
  return 0;
}

void DeviceLink::OnDownloadData(const Frame& f) {
  if (downloadFd_ < 0 || f.seq != downloadSeq_) return;
  if (f.body.empty()) {  // the device is still making the file
    downloadLastRx_ = Clock::now();
    return;
  }
  // While the request is still pending no size has been agreed, so data that comes before the
  // answer is refused just like data beyond the size.
  if (pending_.count(downloadSeq_) || downloadGot_ + f.body.size() > downloadSize_) {
    Send(devproto::kDownloadCancel, 0, downloadSeq_, {});
    EndDownload(false, "the device sent more than the announced size");
    return;
  }
  // A short write, as on a full disk, counts as a failure: the missing part would leave a hole in
  // the sequence of data.
  if (::write(downloadFd_, f.body.data(), f.body.size()) != static_cast<ssize_t>(f.body.size())) {
    Send(devproto::kDownloadCancel, 0, downloadSeq_, {});
    EndDownload(false, std::string("write: ") + std::strerror(errno));
    return;
  }
  downloadGot_ += f.body.size();
  downloadLastRx_ = Clock::now();
  downloadProgress_ = downloadSize_ ? static_cast<int>(downloadGot_ * 99 / downloadSize_) : 0;
  // Reported only when the percentage changes, so a large record file does not cause one event for
  // each frame.
  if (downloadRecord_ && downloadProgress_ != downloadReported_) {
    downloadReported_ = downloadProgress_;
    events_.LinkStatus(id_, kAuxStatusTransferProgress,
                       "<RESPONSE_PARAM start=\"" + std::to_string(downloadGot_) + "\" filesize=\"" +
                           std::to_string(downloadSize_) + "\" />");
  }
}

// Calling it twice does no harm. That matters after a cancel: sending it may fail the link, and
// Fail has then already ended the download.
void DeviceLink::EndDownload(bool ok, const std::string& reason) {
  if (downloadFd_ < 0) return;
  pending_.erase(downloadSeq_);
  // The data is forced to disk before the rename, so the final name does not appear for content
  // that could still be lost. Partial file and target share a folder, which lets rename put it in
  // place in one step.
  if (ok && ::fsync(downloadFd_) != 0) ok = false;
  ::close(downloadFd_);
  downloadFd_ = -1;
  if (ok && ::rename(downloadTmp_.c_str(), downloadFinal_.c_str()) != 0) ok = false;
  if (!ok) ::unlink(downloadTmp_.c_str());
  TransferEnded(downloadProgress_, ok, "download", downloadGot_, kAuxStatusTransferFailed17, reason);
  // Sent when a record file has arrived complete, whatever the constant's name suggests; other
  // downloads end without a status when they succeed.
  if (ok && downloadRecord_) events_.LinkStatus(id_, kAuxStatusTransferFailed16, {});
}

// The user's stop, unlike EndDownload, sends no failure status; the progress of -1 is the only
// sign. Erasing the request keeps a timeout from being reported for it later.
void DeviceLink::StopDownload() {
  if (downloadFd_ < 0) return;
  Send(devproto::kDownloadCancel, 0, downloadSeq_, {});
  pending_.erase(downloadSeq_);
  ::close(downloadFd_);
  downloadFd_ = -1;
  ::unlink(downloadTmp_.c_str());
  downloadProgress_ = -1;
  Log(kLogInfo, "Device %d: download stopped.", id_);
}

}  // namespace devctrl
