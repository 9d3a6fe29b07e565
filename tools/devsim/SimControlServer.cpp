/*
 * Serves the control protocol of the simulated devices from one thread. Run polls a listening
 * socket per device and the accepted connections, reads frames, answers them, then runs queued
 * tasks, timers and the control file. Other threads reach the connections through Post, which
 * queues a function and wakes the poll, so connection state needs no lock. Closing a connection
 * only sets its descriptor to -1; the object is removed at the end of the pass, which keeps
 * references valid until then.
 */
#include "SimControlServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "SimRecords.h"
#include "components/devctrl/IDeviceControl.h"

using devproto::Element;
using devproto::Frame;
using devproto::MakeElement;

namespace {

// A connection is pinged after 10 s without input and closed after 30 s, so a peer gets pings at
// about 10 s and 20 s before it is given up.
constexpr auto kKeepAlive = std::chrono::seconds(10);
constexpr auto kDeadAfter = std::chrono::seconds(30);
constexpr auto kToneTick = std::chrono::milliseconds(20);
// Downloads stop filling a connection's queue here, so a slow reader does not get a whole file
// queued.
constexpr std::size_t kOutHighWater = 256 * 1024;

std::string Result(const std::string& name, int result, std::map<std::string, std::string> more = {},
                   std::string text = {}) {
  more["Result"] = std::to_string(result);
  return MakeElement(Element{name, std::move(more), std::move(text)});
}

}  // namespace

// One period takes 8 samples, which is 1000 Hz at 8000 samples a second: phases 0, 1, 2 and 6 give
// 0, 5657, 8000 and -8000 before coding. The caller keeps phase between packets so that the wave
// goes on without a jump.
std::string SimToneMuLaw(std::size_t count, std::size_t& phase) {
  constexpr double kPi = 3.14159265358979323846;
  std::string out(count, '\0');
  for (std::size_t i = 0; i < count; ++i, ++phase) {
    const double s = 8000.0 * std::sin(2 * kPi * static_cast<double>(phase % 8) / 8.0);
    out[i] = static_cast<char>(devproto::MuLawEncode(static_cast<std::int16_t>(std::lround(s))));
  }
  return out;
}

// One device with its listening socket. The port is kept over a reboot, while listenFd is -1 as
// long as the device is away.
struct SimControlServer::Slot {
  std::shared_ptr<SimDevice> dev;
  int listenFd = -1;
  std::uint16_t port = 0;
  bool rebooting = false;
  Clock::time_point backAt{};
  Clock::time_point nextAlarm{};
  std::unique_ptr<SimRecords> records;
};

// One client connection, from accept to close. The bytes from outPos to the end of out are still
// to be sent. In kHello only a login is accepted, in kOnline requests are served, and in kSilent
// input is read and thrown away.
struct SimControlServer::Conn {
  int fd = -1;
  std::uint64_t id = 0;
  std::size_t dev = 0;
  devproto::FrameReader reader;
  std::string out;
  std::size_t outPos = 0;
  enum class Stage { kHello, kOnline, kSilent } stage = Stage::kHello;
  bool closeAfterFlush = false;
  std::string nonce;
  Clock::time_point lastRx{}, lastPing{}, loginAt{};
  bool talk = false, broadcast = false;
  std::uint8_t audioType = devproto::kAudioG711U;  // what the running talk carries
  std::size_t tonePhase = 0;
  std::uint16_t audioSeq = 0;
  std::uint32_t audioKey = 0;
  Clock::time_point nextTone{};
  bool uploading = false;
  int upKind = 0;
  std::uint64_t upSize = 0;
  std::string upData;
  bool downloading = false;
  std::uint32_t dlSeq = 0;
  std::string dlData;
  std::size_t dlPos = 0;
};

SimControlServer::SimControlServer(std::vector<std::shared_ptr<SimDevice>> devices) : devices_(std::move(devices)) {
  for (auto& d : devices_) {
    auto s = std::make_unique<Slot>();
    s->dev = d;
    // The callback holds this server, so the records must be gone before the server is. It names a
    // connection by id, as the connection may have closed by the time a frame is ready.
    s->records = std::make_unique<SimRecords>(d, [this](std::uint64_t conn, std::string frame) {
      SendTo(conn, std::move(frame));
    });
    slots_.push_back(std::move(s));
  }
  if (!devices_.empty()) controlPath_ = devices_[0]->Settings().control;
}

SimControlServer::~SimControlServer() { Stop(); }

bool SimControlServer::Listen(Slot& s, std::string& error) {
  const DevSimSettings& st = s.dev->Settings();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The configured port counts only the first time. If it is 0 the system picks one, getsockname
  // below reads it back, and a later reboot binds that same port so that clients find the device
  // again.
  a.sin_port = htons(s.port ? s.port : static_cast<std::uint16_t>(st.ptzPort));
  if (::inet_pton(AF_INET, st.bind.c_str(), &a.sin_addr) != 1) {
    error = "bad bind address " + st.bind;
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets the port be bound again after a reboot while its old connections are still in TIME_WAIT.
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
    error = "cannot listen on " + st.bind + ":" + std::to_string(ntohs(a.sin_port)) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  s.port = ntohs(a.sin_port);
  s.listenFd = fd;
  return true;
}

// Opens all the listeners before the thread starts. If one fails, those already open are closed,
// no thread runs and error says why.
bool SimControlServer::Start(std::string& error) {
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (auto& s : slots_) {
    if (!Listen(*s, error)) {
      for (auto& o : slots_)
        if (o->listenFd >= 0) ::close(o->listenFd), o->listenFd = -1;
      return false;
    }
    // Without periodic alarms the time is set to the clock's maximum, which Timers does not reach.
    const int every = s->dev->Settings().alarmEvery;
    s->nextAlarm = every > 0 ? Clock::now() + std::chrono::seconds(every) : Clock::time_point::max();
  }
  thread_ = std::thread(&SimControlServer::Run, this);
  return true;
}

// Can be called again, as the destructor does after an explicit Stop. The thread is joined first
// because it uses the records and connections without a lock. The eventfd is closed last, since
// the records may still post frames until they are reset.
void SimControlServer::Stop() {
  stop_ = true;
  if (wake_ >= 0) {
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  for (auto& s : slots_) s->records.reset();  // their threads queue frames for this server
  for (auto& c : conns_)
    if (c->fd >= 0) ::close(c->fd);
  conns_.clear();
  for (auto& s : slots_)
    if (s->listenFd >= 0) ::close(s->listenFd), s->listenFd = -1;
  if (wake_ >= 0) ::close(wake_);
  wake_ = -1;
}

// Looks every 20 ms whether Run has finished, by Stop or by its end time. False means that ms
// passed first.
bool SimControlServer::WaitEnded(int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!ended_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ended_;
}

// The port really bound, also when the configured one is 0. An unknown device throws
// std::out_of_range.
std::uint16_t SimControlServer::Port(std::size_t device) const { return slots_.at(device)->port; }

// Tasks run on the server's thread in the order posted, after the socket events of a pass. A task
// may post another, which runs in the next pass.
void SimControlServer::Post(std::function<void()> fn) {
  {
    std::lock_guard lk(taskMu_);
    tasks_.push_back(std::move(fn));
  }
  std::uint64_t one = 1;
  if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

// The text is built when the task runs, so Time is the device's clock at sending. Connections that
// have not logged in get nothing.
void SimControlServer::RaiseAlarm(std::size_t device, int type, int channel) {
  Post([this, device, type, channel] {
    if (device >= slots_.size()) return;
    const std::string body =
        MakeElement({"Alarm", {{"Type", std::to_string(type)}, {"Time", slots_[device]->dev->ClockText()}}, {}});
    for (auto& c : conns_)
      if (c->fd >= 0 && c->dev == device && c->stage == Conn::Stage::kOnline)
        Send(*c, devproto::kAlarm, static_cast<std::uint16_t>(channel), 0, body);
  });
}

void SimControlServer::SetChannels(std::size_t device, int count, const std::string& states) {
  Post([this, device, count, states] {
    if (device >= slots_.size()) return;
    auto& dev = slots_[device]->dev;
    // The device changes even with no one connected; a later login is sent the new channels by
    // Handle.
    dev->SetChannels(count, states);
    const std::string body = dev->ChannelsBody();
    if (body.empty()) return;
    for (auto& c : conns_)
      if (c->fd >= 0 && c->dev == device && c->stage == Conn::Stage::kOnline) Send(*c, devproto::kChannels, 0, 0, body);
  });
}

void SimControlServer::StorePreset(std::size_t device, int channel, int preset) {
  Post([this, device, channel, preset] {
    if (device >= slots_.size()) return;
    if (auto cam = slots_[device]->dev->Camera(channel)) cam->SetPreset(preset);
  });
}

void SimControlServer::Report(std::size_t device) {
  Post([this, device] {
    if (device >= slots_.size()) return;
    const SimDevice& dev = *slots_[device]->dev;
    for (const auto& cam : dev.Cameras()) {
      const SimPtzPosition p = cam->Position();
      std::fprintf(stderr, "devsim ptz %s channel %d pan %+.1f tilt %+.1f zoom %.1f\n", dev.Settings().bind.c_str(),
                   cam->Channel(), p.pan, p.tilt, p.zoom);
    }
    std::fflush(stderr);
  });
}

void SimControlServer::Reboot(std::size_t device) {
  Post([this, device] { DoReboot(device); });
}

void SimControlServer::DropConnections(std::size_t device) {
  Post([this, device] {
    for (auto& c : conns_)
      if (c->dev == device) Close(*c);
  });
}

// Reads a verb and its arguments by position and queues the action; true means understood, not yet
// done. For example "alarm 14 2" raises type 14 on channel 2 of device 0.
bool SimControlServer::Command(const std::string& line, std::string& error) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::vector<std::string> args;
  for (std::string a; in >> a;) args.push_back(a);
  // A missing argument takes the fallback, which is not held against the range. With no devices
  // the number 0 therefore passes, and the queued tasks check the index again.
  auto num = [&](std::size_t i, int fallback, int lo, int hi, int& out) {
    if (i >= args.size()) {
      out = fallback;
      return true;
    }
    char* end = nullptr;
    long v = std::strtol(args[i].c_str(), &end, 10);
    if (*end || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
  };
  int device = 0, a = 0, b = 0;
  const int lastDevice = static_cast<int>(slots_.size()) - 1;
  if (verb == "alarm" && num(0, 14, 0, 0x7FFFFFFF, a) && num(1, 1, 0, 64, b) && num(2, 0, 0, lastDevice, device)) {
    RaiseAlarm(static_cast<std::size_t>(device), a, b);
  } else if (verb == "channels" && !args.empty() && num(0, 0, 0, 64, a)) {
    // A second word made only of 0 and 1 is taken as the states and moves the device number to
    // third place. "channels 4 0110 2" and "channels 4 2" both mean device 2, the latter without
    // states.
    std::string states = args.size() > 1 && args[1].find_first_not_of("01") == std::string::npos ? args[1] : "";
    std::size_t devArg = states.empty() ? 1 : 2;
    if (!num(devArg, 0, 0, lastDevice, device)) {
      error = "bad device number";
      return false;
    }
    SetChannels(static_cast<std::size_t>(device), a, states);
  } else if (verb == "reboot" && num(0, 0, 0, lastDevice, device)) {
    Reboot(static_cast<std::size_t>(device));
  } else if (verb == "drop" && num(0, 0, 0, lastDevice, device)) {
    DropConnections(static_cast<std::size_t>(device));
  } else if (verb == "preset" && !args.empty() && num(0, 0, 1, 255, a) && num(1, 1, 1, 64, b) &&
             num(2, 0, 0, lastDevice, device)) {
    // The line gives the preset before the channel, the call takes them the other way round:
    // "preset 5 2" stores preset 5 on channel 2.
    StorePreset(static_cast<std::size_t>(device), b, a);
  } else if (verb == "report" && num(0, 0, 0, lastDevice, device)) {
    Report(static_cast<std::size_t>(device));
  } else {
    error = "cannot understand: " + line;
    return false;
  }
  return true;
}

// Runs the lines added since the last call. The offset moves over complete lines only: after
// "drop" with its line end and a partial "rep" it stands at 5, and "rep" is read again once it is
// finished. It moves before the command runs, so a line that is not understood is reported once.
void SimControlServer::ReadControlFile() {
  if (controlPath_.empty()) return;
  FILE* f = std::fopen(controlPath_.c_str(), "r");
  if (!f) return;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  if (size < controlOffset_) controlOffset_ = 0;  // truncated: read it anew
  std::fseek(f, controlOffset_, SEEK_SET);
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    std::string l(line);
    if (l.empty() || l.back() != '\n') break;  // the rest is still being written
    controlOffset_ += static_cast<long long>(l.size());
    l.pop_back();
    if (l.empty() || l[0] == '#') continue;
    std::string error;
    if (!Command(l, error)) std::fprintf(stderr, "devsim: control file: %s\n", error.c_str());
  }
  std::fclose(f);
}

// Takes all waiting connections until accept4 reports none. What a client is greeted with depends
// on the device's misbehave setting; normally it is a Hello with a nonce made for this connection,
// against which CheckLogin later tests the login.
void SimControlServer::Accept(std::size_t device) {
  Slot& s = *slots_[device];
  for (;;) {
    int fd = ::accept4(s.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->id = ++nextConnId_;
    c->dev = device;
    c->lastRx = c->lastPing = Clock::now();
    if (s.dev->Settings().misbehave == "silent") {
      c->stage = Conn::Stage::kSilent;
    } else if (s.dev->Settings().misbehave == "nested") {
      // The largest greeting a frame may carry, one element inside the other.
      std::string nested;
      while (nested.size() + 3 <= devproto::kMaxBody) nested += "<a>";
      c->stage = Conn::Stage::kSilent;
      Send(*c, devproto::kHello, 0, 0, nested);
    } else {
      std::optional<std::string> nonce = devproto::RandomNonce();
      if (!nonce) {
        // No greeting that a login could answer: the device refuses the connection.
        std::fprintf(stderr, "devsim: no random source for a login nonce; connection refused\n");
        ::close(fd);
        continue;
      }
      c->nonce = std::move(*nonce);
      const DevSimSettings& st = s.dev->Settings();
      Send(*c, devproto::kHello, 0, 0,
           MakeElement({"Hello",
                        {{"Nonce", c->nonce}, {"Model", st.ModelText()}, {"Serial", st.serial}, {"Kind", st.type},
                         {"Protocol", std::to_string(s.records->Protocol())}},
                        {}}));
    }
    // Added even if the greeting failed and closed it; the end of the pass removes it. Appending
    // also leaves the connection indexes that Run is working through unchanged.
    conns_.push_back(std::move(c));
  }
}

// Tries to send at once, and what the socket does not take waits for POLLOUT. The connection may
// be closed on return, so callers that go on using it look at fd.
void SimControlServer::SendRaw(Conn& c, std::string_view bytes) {
  if (c.fd < 0) return;
  c.out.append(bytes);
  Flush(c);
}

void SimControlServer::Send(Conn& c, std::uint8_t type, std::uint16_t channel, std::uint32_t seq,
                            std::string_view body) {
  SendRaw(c, devproto::Encode(type, channel, seq, body));
}

// Sends until the queue is empty or the socket is full. Another error closes the connection.
// closeAfterFlush takes effect only once the queue is empty, so a last answer is not cut off.
void SimControlServer::Flush(Conn& c) {
  while (c.fd >= 0 && c.outPos < c.out.size()) {
    ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
    if (n > 0) {
      c.outPos += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    } else {
      Close(c);
      return;
    }
  }
  c.out.clear();
  c.outPos = 0;
  if (c.closeAfterFlush) Close(c);
}

// The records are told too, so that they can end what they do for this id.
void SimControlServer::Close(Conn& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  if (c.dev < slots_.size() && slots_[c.dev]->records) slots_[c.dev]->records->Closed(c.id);
}

// Called by the records, from their own threads as well. Ids count up and are not given out twice,
// unlike descriptors, so a late frame cannot reach a newer connection; it is dropped.
void SimControlServer::SendTo(std::uint64_t conn, std::string frame) {
  Post([this, conn, frame = std::move(frame)] {
    for (auto& c : conns_)
      if (c->id == conn && c->fd >= 0) SendRaw(*c, frame);
  });
}

void SimControlServer::OnReadable(Conn& c) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      Close(c);
      return;
    }
    if (n < 0) return;
    // Any byte counts as a sign of life, even part of a frame.
    c.lastRx = Clock::now();
    if (c.stage == Conn::Stage::kSilent) continue;
    c.reader.Feed(buf, static_cast<std::size_t>(n));
    Frame f;
    for (;;) {
      auto r = c.reader.Next(f);
      if (r == devproto::FrameReader::Result::kNeedMore) break;
      if (r == devproto::FrameReader::Result::kError) {
        Close(c);
        return;
      }
      Handle(c, f);
      // Handling a frame can close the connection, and the frames still in the reader must then
      // not be handled.
      if (c.fd < 0) return;
    }
  }
}

// Pings are answered in any parsed stage, before a login is asked for. Once online, the records
// see a frame first and the switch gets what they leave. Replies to requests carry the request's
// seq so that the client can pair them; frames the device sends by itself carry 0.
void SimControlServer::Handle(Conn& c, const Frame& f) {
  SimDevice& dev = *slots_[c.dev]->dev;
  const DevSimSettings& st = dev.Settings();
  if (f.type == devproto::kPing) {
    Send(c, devproto::kPong, 0, f.seq, {});
    return;
  }
  if (f.type == devproto::kPong) return;
  auto e = devproto::ParseElement(f.body);
  if (c.stage == Conn::Stage::kHello) {
    if (f.type != devproto::kLogin || !e) {
      Close(c);
      return;
    }
    if (!dev.CheckLogin(c.nonce, *e)) {
      Send(c, devproto::kLoginResult, 0, 0, Result("LoginResult", 1, {{"Reason", "bad user or password"}}));
      c.closeAfterFlush = true;
      // Send may have emptied the queue before closeAfterFlush was set, and only Flush acts on it.
      // Without this call the connection would stay open.
      Flush(c);
      return;
    }
    c.stage = Conn::Stage::kOnline;
    c.loginAt = Clock::now();
    Send(c, devproto::kLoginResult, 0, 0, Result("LoginResult", 0));
    const std::string channels = dev.ChannelsBody();
    if (!channels.empty()) Send(c, devproto::kChannels, 0, 0, channels);
    if (st.misbehave == "drop-after-login") {
      c.closeAfterFlush = true;
      Flush(c);
    } else if (st.misbehave == "garbage") {
      std::string junk(64, '\0');
      std::mt19937 rng(static_cast<unsigned>(c.fd));
      for (char& ch : junk) ch = static_cast<char>(rng());
      junk[0] = 'X';  // never a valid magic
      SendRaw(c, junk);
    } else if (st.misbehave == "oversize") {
      std::string h = devproto::Encode(devproto::kAlarm, 0, 0, {});
      // Bytes 12 to 15 hold the body length, high byte first. They announce one byte more than a
      // frame may have, and no body follows.
      const std::uint32_t len = devproto::kMaxBody + 1;
      h[12] = static_cast<char>(len >> 24);
      h[13] = static_cast<char>(len >> 16);
      h[14] = static_cast<char>(len >> 8);
      h[15] = static_cast<char>(len);
      SendRaw(c, h);
    }
    return;
  }
  if (slots_[c.dev]->records && slots_[c.dev]->records->Handle(c.id, f)) return;
  switch (f.type) {
    case devproto::kPtz: {
      std::string list;
      bool isList = false;
      int r = dev.Ptz(f.channel, f.body, list, isList);
      Send(c, devproto::kPtzReply, f.channel, f.seq, Result("PtzReply", r, {}, list));
      return;
    }
    case devproto::kKeyFrame: {
      auto cam = dev.Camera(f.channel);
      // A request without Stream means stream 0. The Ack tells only whether the channel has a
      // camera.
      if (cam && e) cam->RequestKeyFrame(static_cast<int>(e->Int("Stream").value_or(0)));
      Send(c, devproto::kAck, f.channel, f.seq, Result("Ack", cam ? 0 : -1));
      return;
    }
    case devproto::kMessage: {
      if (!e) {
        Send(c, devproto::kError, 0, f.seq, MakeElement({"Error", {{"Reason", "bad message"}}, {}}));
        return;
      }
      int recResult = 0;
      std::optional<std::string> recAnswer;
      if (slots_[c.dev]->records->Message(c.id, f.seq, static_cast<int>(e->Int("Code").value_or(0)), e->text,
                                          recResult, recAnswer)) {
        // The records took the message. With no answer here nothing is sent; they were given the
        // connection id and seq.
        if (recAnswer)
          Send(c, devproto::kMessageReply, 0, f.seq,
               Result("MessageReply", recResult, {{"Code", e->Str("Code")}}, *recAnswer));
        return;
      }
      auto a = dev.Message(*e);
      Send(c, devproto::kMessageReply, 0, f.seq,
           Result("MessageReply", a.result, {{"Code", e->Str("Code")}}, a.xml));
      // After the reply has been queued, because DoReboot lets the queue drain and then closes.
      if (a.reboot) DoReboot(c.dev);
      return;
    }
    case devproto::kTimeGet:
      Send(c, devproto::kTime, 0, f.seq, MakeElement({"Time", {{"Utc", std::to_string(dev.ClockUtc())}}, {}}));
      return;
    case devproto::kTimeSet: {
      auto utc = e ? e->Int("Utc") : std::nullopt;
      if (utc) dev.SetClockUtc(*utc);
      Send(c, devproto::kAck, 0, f.seq, Result("Ack", utc ? 0 : -1));
      return;
    }
    case devproto::kTalkStart: {
      // Two-way talk is G.711 only; a broadcast may also come as AAC.
      const std::string codec = e ? e->Str("Codec") : std::string();
      const bool broadcast = e && e->Str("Mode") == "broadcast";
      const bool aac = broadcast && codec == "AAC";
      if (codec != "G711U" && !aac) {
        Send(c, devproto::kTalkReply, 0, f.seq, Result("RA_START_RESPONSE", -1, {{"Reason", "codec not supported"}}));
        return;
      }
      c.talk = true;
      c.broadcast = broadcast;
      c.audioType = aac ? devproto::kAudioAacAdts : devproto::kAudioG711U;
      // The first tone packet is due at once, in the next run of Timers.
      c.nextTone = Clock::now();
      dev.CountTalkStart(codec);
      // aac implies a broadcast, which implies that the element was parsed, so e can be read here.
      if (aac)
        Send(c, devproto::kTalkReply, 0, f.seq,
             Result("RA_START_RESPONSE", 0,
                    {{"AudioCodec", "AAC"}, {"Samplerate", e->Str("Samplerate")}, {"BitsPerSample", "16"},
                     {"Channels", e->Str("Channels")}}));
      else
        Send(c, devproto::kTalkReply, 0, f.seq,
             Result("RA_START_RESPONSE", 0,
                    {{"AudioCodec", "G711U"}, {"Samplerate", "8000"}, {"BitsPerSample", "16"}, {"Channels", "1"}}));
      return;
    }
    case devproto::kTalkStop:
      c.talk = false;
      Send(c, devproto::kAck, 0, f.seq, Result("Ack", 0));
      return;
    case devproto::kAudio: {
      auto payload = devproto::AudioPayload(f.body);
      // Audio outside a talk or in another format than the one agreed on is dropped without an
      // answer. The payload is checked before byte 14, the format, is read.
      if (!c.talk || !payload || static_cast<std::uint8_t>(f.body[14]) != c.audioType) return;
      dev.CountAudio(*payload, c.audioType);
      if (!c.broadcast && st.talk == "echo") Send(c, devproto::kAudio, 0, 0, f.body);
      return;
    }
    case devproto::kUploadBegin: {
      auto kind = e ? e->Int("Kind") : std::nullopt;
      auto size = e ? e->Int("Size") : std::nullopt;
      // A new begin replaces an upload that is still running, also when the new one is refused.
      bool ok = kind && size && *size > 0 && dev.AcceptUpload(static_cast<int>(*kind), static_cast<std::uint64_t>(*size));
      c.uploading = ok;
      if (ok) {
        c.upKind = static_cast<int>(*kind);
        c.upSize = static_cast<std::uint64_t>(*size);
        c.upData.clear();
      }
      Send(c, devproto::kAck, 0, f.seq, Result("Ack", ok ? 0 : -1, ok ? std::map<std::string, std::string>{}
                                                                       : std::map<std::string, std::string>{{"Reason", "file refused"}}));
      return;
    }
    case devproto::kUploadData:
      if (!c.uploading) return;
      // The data must add up to exactly the announced size. For 100 bytes, parts of 60 and 50
      // would make 110: the upload is dropped here and kUploadEnd answers -1. A sum that is too
      // small fails there as well.
      if (c.upData.size() + f.body.size() > c.upSize) {
        c.uploading = false;  // the end is refused below
        c.upData.clear();
        return;
      }
      c.upData += f.body;
      return;
    case devproto::kUploadEnd: {
      const bool ok = c.uploading && c.upData.size() == c.upSize;
      c.uploading = false;
      if (ok) dev.StoreUpload(c.upKind, std::move(c.upData));  // stored before it is confirmed
      c.upData.clear();
      Send(c, devproto::kAck, 0, f.seq, Result("Ack", ok ? 0 : -1));
      if (!ok) return;
      if (c.upKind == 1) {
        // New firmware: report the upgrade, then restart with it.
        Send(c, devproto::kMessageReply, 0, 0,
             Result("MessageReply", 0, {{"Code", std::to_string(kMsgUpgradeResult)}}));
        DoReboot(c.dev);
      }
      return;
    }
    case devproto::kDownloadBegin: {
      std::string data;
      const bool ok = e && dev.DownloadFile(e->Str("Path"), data);
      Send(c, devproto::kDownloadInfo, 0, f.seq,
           Result("DownloadInfo", ok ? 0 : -1, {{"Size", std::to_string(ok ? data.size() : 0)}}));
      if (!ok) return;
      c.downloading = true;
      // The data and end frames carry the seq of the request, and a cancel must name it.
      c.dlSeq = f.seq;
      c.dlData = std::move(data);
      c.dlPos = 0;
      PumpDownload(c);
      return;
    }
    case devproto::kDownloadCancel:
      if (c.downloading && f.seq == c.dlSeq) c.downloading = false;
      return;
    default:
      Send(c, devproto::kError, 0, f.seq, MakeElement({"Error", {{"Reason", "unknown request"}}, {}}));
      return;
  }
}

// Queues chunks until the file ends or the queue reaches kOutHighWater. Stopping at that mark
// leaves unsent bytes, so Run asks for POLLOUT and calls this again when there is room. An empty
// file gives the end frame alone. The fd is tested each time because Send can close the
// connection.
void SimControlServer::PumpDownload(Conn& c) {
  while (c.fd >= 0 && c.downloading && c.out.size() - c.outPos < kOutHighWater) {
    if (c.dlPos >= c.dlData.size()) {
      c.downloading = false;
      Send(c, devproto::kDownloadEnd, 0, c.dlSeq, {});
      return;
    }
    std::size_t n = std::min(devproto::kChunkSize, c.dlData.size() - c.dlPos);
    Send(c, devproto::kDownloadData, 0, c.dlSeq, std::string_view(c.dlData).substr(c.dlPos, n));
    c.dlPos += n;
  }
}

// Takes the device off the network for rebootSeconds; Timers brings it back. Only the listener and
// connections go, while the SimDevice object and its state stay.
void SimControlServer::DoReboot(std::size_t device) {
  if (device >= slots_.size()) return;
  Slot& s = *slots_[device];
  // Answers already queued still go out before the device drops off.
  for (auto& c : conns_)
    if (c->dev == device && c->fd >= 0) {
      c->closeAfterFlush = true;
      Flush(*c);
    }
  if (s.listenFd >= 0) ::close(s.listenFd);
  s.listenFd = -1;
  s.rebooting = true;
  s.backAt = Clock::now() + std::chrono::seconds(s.dev->Settings().rebootSeconds);
}

void SimControlServer::Timers(Clock::time_point now) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = *slots_[i];
    if (s.rebooting && now >= s.backAt) {
      std::string error;
      if (Listen(s, error))
        s.rebooting = false;
      else
        s.backAt = now + std::chrono::seconds(1);
    }
    if (now >= s.nextAlarm) {
      // Counted from now and not from the time that was due, so a delayed pass raises one alarm
      // and not a burst.
      s.nextAlarm = now + std::chrono::seconds(s.dev->Settings().alarmEvery);
      RaiseAlarm(i, kAlarmMotion, 1);
    }
  }
  for (auto& cp : conns_) {
    Conn& c = *cp;
    if (c.fd < 0 || c.stage == Conn::Stage::kSilent) continue;
    const DevSimSettings& st = slots_[c.dev]->dev->Settings();
    if (now - c.lastRx >= kDeadAfter) {
      Close(c);
      continue;
    }
    if (c.stage != Conn::Stage::kOnline) continue;
    // Counted from the login, however busy the connection is.
    if (st.dropAfter > 0 && now - c.loginAt >= std::chrono::seconds(st.dropAfter)) {
      Close(c);
      continue;
    }
    if (now - c.lastRx >= kKeepAlive && now - c.lastPing >= kKeepAlive) {
      c.lastPing = now;
      Send(c, devproto::kPing, 0, 0, {});
    }
    // The due time moves by whole ticks so that a late pass catches up and the rate holds: 50 ms
    // after the due time, three packets go out, for 0, 20 and 40 ms. A packet has 160 samples,
    // which is 20 ms at 8000 a second.
    while (c.fd >= 0 && c.talk && !c.broadcast && st.talk == "tone" && now >= c.nextTone) {
      c.nextTone += kToneTick;
      Send(c, devproto::kAudio, 0, 0,
           devproto::MakeAudioPacket(c.audioSeq++, c.audioKey++, SimToneMuLaw(160, c.tonePhase)));
    }
  }
}

// The server's thread: ends on Stop or at the end time from the first device's settings, and at
// once if there are no devices.
void SimControlServer::Run() {
  const auto end = devices_.empty() ? Clock::now() : DevSimEnd(devices_[0]->Settings());
  std::vector<pollfd> fds;
  std::vector<int> owner;  // -1 wake, -2 - i listener i, >= 0 connection index
  while (!stop_ && Clock::now() < end) {
    fds.clear();
    owner.clear();
    fds.push_back({wake_, POLLIN, 0});
    owner.push_back(-1);
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i]->listenFd >= 0) {
        fds.push_back({slots_[i]->listenFd, POLLIN, 0});
        owner.push_back(-2 - static_cast<int>(i));
      }
    bool fast = false;
    for (std::size_t i = 0; i < conns_.size(); ++i) {
      Conn& c = *conns_[i];
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.size() > c.outPos ? POLLOUT : 0)), 0});
      owner.push_back(static_cast<int>(i));
      // A tone is due every 20 ms, so the poll then waits 10 ms at most. Otherwise 100 ms is
      // enough for the timers.
      fast = fast || c.downloading || (c.talk && !c.broadcast);
    }
    ::poll(fds.data(), fds.size(), fast ? 10 : 100);
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      if (owner[k] == -1) {
        std::uint64_t v;
        // Reading sets the counter back to zero; left as it is, each poll would return at once. It
        // is done before the tasks are taken, so one posted later wakes the next poll.
        while (::read(wake_, &v, sizeof v) > 0) {
        }
      } else if (owner[k] <= -2) {
        // Turns the code back into a device index: listener 1 is stored as -3, and -2 + 3 gives 1.
        Accept(static_cast<std::size_t>(-2 - owner[k]));
      } else {
        Conn& c = *conns_[static_cast<std::size_t>(owner[k])];
        if (c.fd < 0) continue;
        if (fds[k].revents & POLLOUT) Flush(c);
        // A hang-up or error also goes to the read, where recv returns what is left and then the
        // end. The flush before it may already have closed the connection.
        if (c.fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) OnReadable(c);
        if (c.fd >= 0) PumpDownload(c);
      }
    }
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lk(taskMu_);
      // Taken out under the lock but run without it, since a task may call Post, which locks the
      // same mutex.
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
    const auto now = Clock::now();
    Timers(now);
    if (now >= nextControlRead_) {
      nextControlRead_ = now + std::chrono::milliseconds(200);
      ReadControlFile();
    }
    // Closed connections go only here, when no index or reference from this pass is in use any
    // more.
    std::erase_if(conns_, [](const std::unique_ptr<Conn>& c) { return c->fd < 0; });
  }
  // The records hear of each connection's end before ended_ lets WaitEnded return.
  for (auto& c : conns_) Close(*c);
  ended_ = true;
}
