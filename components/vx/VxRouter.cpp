// The router's dispatch, live video, camera control, a parent's requests and
// the ends of peers. A child's answers for searches and sessions are in
// VxRouterFiles.cpp.
#include "components/vx/VxRouter.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>

#include "components/vx/VxLog.h"

namespace vx {

using namespace vxproto;

namespace {

// A parent further behind than this loses live frames until the next key
// frame rather than its connection.
constexpr std::size_t kMediaBacklog = 4 * 1024 * 1024;

}  // namespace

std::string Tag(const std::string& key, int stream, int ch) {
  return key + "|" + std::to_string(stream) + "|" + std::to_string(ch);
}
std::string LiveTag(const std::string& key, int stream, int ch) { return "L|" + Tag(key, stream, ch); }
std::string FileTag(char kind, long h, const std::string& key, int stream, int ch, const std::string& path) {
  return std::string(1, kind) + "|" + std::to_string(h) + "|" + Tag(key, stream, ch) + "|" + path;
}
std::string DateTag(long h, const std::string& key, int ch) {
  return "D|" + std::to_string(h) + "|" + key + "|" + std::to_string(ch);
}

void Router::Clear() {
  relays_.clear();
  forwards_.clear();
  sessions_.clear();
  presetAsks_.clear();
  localPresetAsks_.clear();
  childMacs_.clear();
  listAsked_.clear();
  alarmsDropped_.clear();
  refused_.clear();
}

// ---- dispatch

const char* Router::FromParent(Peer& p, const Frame& f) {
  if (f.type == kDevListRequest) {
    // One request at a time: a parent repeating it cannot flood the window.
    if (listAsked_.insert(p.id).second) sink_.Post(AppEvent::kDevListRequest, nullptr, VxMessage(p.id));
    return nullptr;
  }
  if (f.type == kLogin) return "login frame after the login";
  if (f.type == kHello || f.type == kLoginResult || f.type == kError || f.type == kDevList ||
      f.type == kDevListChanged || f.type == kDevState || f.type == kAlarm)
    return nullptr;  // frames of a child's role: not ours to take
  if (!IsMediaType(f.type)) {
    sink_.Send(p, kError, MakeInt(f.type));
    return nullptr;
  }
  auto request = ParseParentRequest(f);
  if (!request) return "malformed request";
  OnRequest(p, f, *request);
  return nullptr;
}

const char* Router::FromChild(Peer& c, const Frame& f) {
  switch (f.type) {
    case kDevListChanged:
      sink_.Post(AppEvent::kDevListChanged, nullptr, VxMessage(c.id));
      return nullptr;
    case kError:
      Log(kLogWarning, "vx: child %s did not take a request", c.address.c_str());
      return nullptr;
    case kHello:
    case kLoginResult:
      return "login frame after the login";
    case kLogin:
    case kDevListRequest:
      return nullptr;  // a parent's frame: we are its parent, not its child
    case kDevList:
    case kDevState:
    case kAlarm:
      break;
    default:
      if (!IsMediaType(f.type)) {
        sink_.Send(c, kError, MakeInt(f.type));
        return nullptr;
      }
  }
  auto report = ParseChildReport(f);
  if (!report) {
    switch (f.type) {
      case kDevList:
        return "malformed device list";
      case kDevState:
        return "malformed state report";
      case kAlarm:
        return "malformed alarm";
      default:
        return "malformed answer";
    }
  }
  OnReport(c, f, *report);
  return nullptr;
}

void Router::AnswerDevList(long conn, std::string_view body) {
  if (Peer* p = ReadyParent(conn)) {
    listAsked_.erase(conn);
    sink_.Send(*p, kDevList, body);
  }
}

long Router::RouteOf(const std::string& key) {
  const std::string mac = key.substr(0, key.find(':'));
  if (mac.empty()) return 0;
  for (auto& [h, macs] : childMacs_)
    if (macs.count(mac) && ReadyChild(h)) return h;
  return 0;
}

// ---- live video
//
// A stream a parent asked for is a Relay, one per channel key, stream and
// channel: the application opens it once (or, on a middle node, the child
// that owns the channel is asked once) and every parent that asked gets
// its frames. The last parent gone closes it.

int Router::ChannelUsersInUse() const {
  int n = 0;
  for (auto& [tag, r] : relays_) n += static_cast<int>(r.viewers.size() + r.waiting.size());
  return n;
}

std::string Router::VideoAnswerBody(std::int32_t result, const std::string& key, int stream, int ch,
                                    const media::VideoParams* video, const media::AudioParams* audio) {
  VX_VIDEO_ANSWER a{};
  CopyText(a.szKey, sizeof a.szKey, key.c_str());
  a.nStream = stream;
  a.nChannel = ch;
  if (video) a.video = *video;
  if (audio) a.audio = *audio;
  std::string body;
  Pack(body, result);
  Pack(body, a);
  return body;
}

void Router::PostVideoRequest(AppEvent e, const Relay& r, long conn) {
  VX_VIDEO_REQUEST q{};
  CopyText(q.szKey, sizeof q.szKey, r.key.c_str());
  q.nStream = r.stream;
  q.nChannel = r.ch;
  PostRecord(e, q, conn);
}

// A parent's request for a live stream.
void Router::OnVideoOpen(Peer& p, const VX_VIDEO_REQUEST& q) {
  const std::string key = q.szKey;
  const std::string tag = Tag(key, q.nStream, q.nChannel);
  auto it = relays_.find(tag);
  const bool already = it != relays_.end() && (it->second.viewers.count(p.id) || it->second.waiting.count(p.id));
  if (already) return;
  if (ChannelUsersInUse() >= channelUsers_) {
    Log(kLogWarning, "vx: video of %s for %s refused: %d channel users already", key.c_str(), p.address.c_str(),
        channelUsers_);
    sink_.Send(p, kVideoAnswer, VideoAnswerBody(kVideoChannelLimit, key, q.nStream, q.nChannel, nullptr, nullptr));
    return;
  }
  if (it == relays_.end()) {
    Relay r;
    r.key = key;
    r.stream = q.nStream;
    r.ch = q.nChannel;
    r.route = RouteOf(key);
    it = relays_.emplace(tag, std::move(r)).first;
  }
  Relay& r = it->second;
  if (!r.answer.empty()) {
    r.viewers[p.id] = true;
    sink_.Send(p, kVideoAnswer, r.answer);
    return;
  }
  r.waiting.insert(p.id);
  if (r.asked) return;
  r.asked = true;
  if (r.route) {
    if (Peer* c = ReadyChild(r.route)) sink_.Send(*c, kVideoOpen, Raw(q));
  } else {
    PostVideoRequest(AppEvent::kVideoRequest, r, p.id);
  }
}

// A parent no longer watches: the last one gone closes the stream.
void Router::Unwatch(const std::string& tag, long conn) {
  auto it = relays_.find(tag);
  if (it == relays_.end()) return;
  Relay& r = it->second;
  r.viewers.erase(conn);
  r.waiting.erase(conn);
  if (!r.viewers.empty() || !r.waiting.empty() || r.localWatch) return;
  if (r.route) {
    if (Peer* c = ReadyChild(r.route)) {
      VX_VIDEO_REQUEST q{};
      CopyText(q.szKey, sizeof q.szKey, r.key.c_str());
      q.nStream = r.stream;
      q.nChannel = r.ch;
      sink_.Send(*c, kVideoClose, Raw(q));
    }
  } else if (r.asked) {
    PostVideoRequest(AppEvent::kVideoClose, r, conn);
  }
  relays_.erase(it);
}

// Sends a live frame to every viewer; a viewer too far behind skips frames
// until the next key frame.
void Router::SendMedia(Relay& r, const std::string& body, bool keyFrame) {
  for (auto& [conn, waitKey] : r.viewers) {
    Peer* v = ReadyParent(conn);
    if (!v) continue;
    if (v->Unsent() > kMediaBacklog) {
      waitKey = true;
      continue;
    }
    if (waitKey && !keyFrame) continue;
    waitKey = false;
    sink_.Send(*v, kAvData, body);
  }
}

void Router::EndRelay(Relay& r, std::int32_t why) {
  VX_CHANNEL_NOTICE n{};
  CopyText(n.szKey, sizeof n.szKey, r.key.c_str());
  n.nStream = r.stream;
  n.nChannel = r.ch;
  const std::string ended = Raw(n);
  for (auto& [conn, w] : r.viewers)
    if (Peer* v = ReadyParent(conn)) sink_.Send(*v, kVideoEnded, ended);
  const std::string refusal = VideoAnswerBody(why, r.key, r.stream, r.ch, nullptr, nullptr);
  for (long conn : r.waiting)
    if (Peer* v = ReadyParent(conn)) sink_.Send(*v, kVideoAnswer, refusal);
}

void Router::PostLocalVideoAnswer(const VX_VIDEO_ANSWER& a, std::int32_t result) {
  VX_VIDEO_ANSWER v = a;
  if (result != kVideoOk) {
    v.video = {};
    v.audio = {};
  }
  PostRecord(AppEvent::kVideoAnswer, v, result);
}

void Router::AppVideoAnswer(std::int32_t result, const std::string& key, int stream, int ch, long handle,
                            std::string body) {
  auto it = relays_.find(Tag(key, stream, ch));
  if (it == relays_.end() || it->second.route) return;  // every parent left meanwhile: closed already
  Relay& r = it->second;
  if (result != kVideoOk) {
    EndRelay(r, kVideoRefused);
    relays_.erase(it);
    return;
  }
  r.handle = handle;
  r.answer = std::move(body);
  for (long conn : r.waiting) {
    if (Peer* v = ReadyParent(conn)) {
      r.viewers[conn] = true;
      sink_.Send(*v, kVideoAnswer, r.answer);
    }
  }
  r.waiting.clear();
}

void Router::AppVideoData(long handle, const std::string& key, int stream, int ch, bool keyFrame,
                          const std::string& body) {
  auto it = relays_.find(Tag(key, stream, ch));
  if (it == relays_.end() || it->second.route || it->second.handle != handle) return;
  SendMedia(it->second, body, keyFrame);
}

void Router::AppVideoClosed(long handle) {
  for (auto it = relays_.begin(); it != relays_.end(); ++it) {
    if (it->second.route || it->second.handle != handle) continue;
    EndRelay(it->second, kVideoRefused);
    relays_.erase(it);
    return;
  }
}

void Router::OnVideoAnswer(Peer& c, const Frame& f, const VideoAnswerMsg& m) {
  auto it = relays_.find(Tag(m.a.szKey, m.a.nStream, m.a.nChannel));
  if (it == relays_.end() || it->second.route != c.id) return;
  Relay& r = it->second;
  if (r.localWatch) PostLocalVideoAnswer(m.a, m.result);
  if (m.result != kVideoOk) {
    for (long conn : r.waiting)
      if (Peer* v = ReadyParent(conn)) sink_.Send(*v, kVideoAnswer, f.body);
    r.waiting.clear();
    EndRelay(r, kVideoRefused);  // viewers of a stream refused anew: it ended
    relays_.erase(it);
    return;
  }
  r.answer = f.body;
  for (long conn : r.waiting)
    if (Peer* v = ReadyParent(conn)) {
      r.viewers[conn] = true;
      sink_.Send(*v, kVideoAnswer, r.answer);
    }
  r.waiting.clear();
}

void Router::OnAvData(Peer& c, const Frame& f, const AvDataMsg& m) {
  auto it = relays_.find(Tag(m.n.szKey, m.n.nStream, m.n.nChannel));
  if (it == relays_.end() || it->second.route != c.id) return;
  SendMedia(it->second, f.body, m.header.nKeyFrame != 0);
  if (it->second.localWatch)
    sink_.Deliver(LiveTag(m.n.szKey, m.n.nStream, m.n.nChannel), std::make_shared<const std::string>(f.body), m,
                  Taken{});
}

void Router::OnVideoEnded(Peer& c, const VideoEndedMsg& m) {
  auto it = relays_.find(Tag(m.n.szKey, m.n.nStream, m.n.nChannel));
  if (it == relays_.end() || it->second.route != c.id) return;
  EndRelay(it->second, kVideoRefused);
  if (it->second.localWatch) {
    VX_VIDEO_ANSWER a{};
    CopyText(a.szKey, sizeof a.szKey, m.n.szKey);
    a.nStream = m.n.nStream;
    a.nChannel = m.n.nChannel;
    PostLocalVideoAnswer(a, kVideoEndedResult);
  }
  relays_.erase(it);
}

// This node's own pane watches a channel of child h.
void Router::WatchLocal(long h, const VX_VIDEO_REQUEST& q) {
  Peer* c = ReadyChild(h);
  if (!c) return;
  const std::string tag = Tag(q.szKey, q.nStream, q.nChannel);
  auto it = relays_.find(tag);
  if (it != relays_.end() && it->second.route != h) return;  // served by this node itself
  if (it == relays_.end()) {
    Relay r;
    r.key = q.szKey;
    r.stream = q.nStream;
    r.ch = q.nChannel;
    r.route = h;
    it = relays_.emplace(tag, std::move(r)).first;
  }
  Relay& r = it->second;
  r.localWatch = true;
  if (!r.answer.empty()) {
    // Already flowing for a parent of this node: answered at once.
    std::int32_t result = 0;
    VX_VIDEO_ANSWER a{};
    std::size_t pos = 0;
    Unpack(r.answer, pos, result);
    Unpack(r.answer, pos, a);
    PostLocalVideoAnswer(a, kVideoOk);
    return;
  }
  if (r.asked) return;
  r.asked = true;
  sink_.Send(*c, kVideoOpen, Raw(q));
}

void Router::UnwatchLocal(long h, const std::string& key, int stream, int ch) {
  auto it = relays_.find(Tag(key, stream, ch));
  if (it == relays_.end() || it->second.route != h) return;
  it->second.localWatch = false;
  Unwatch(it->first, 0);
}

// ---- camera control

void Router::AskPtz(long h, std::uint8_t type, const VX_PTZ_REQUEST& r) {
  Peer* c = ReadyChild(h);
  if (!c) {
    Log(kLogWarning, "vx: camera control of %s not sent: login %ld is not ready", r.szKey, h);
    return;
  }
  if (type == kPresetListAsk) localPresetAsks_.insert(std::to_string(h) + "|" + Tag(r.szKey, 0, r.nChannel));
  sink_.Send(*c, type, Raw(r));
}

void Router::AnswerPresetAskers(const std::string& key, int ch, const std::string& body) {
  auto it = presetAsks_.find(Tag(key, 0, ch));
  if (it == presetAsks_.end()) return;
  for (long conn : it->second)
    if (Peer* p = ReadyParent(conn)) sink_.Send(*p, kPresetList, body);
  presetAsks_.erase(it);
}

// ---- a parent's requests

// Passes a parent's request for a channel a child serves on to that child;
// false when this node serves the channel itself.
template <class Q>
bool Router::Pass(Peer& p, std::uint8_t type, Kind kind, const Q& q, int stream, const std::string& path) {
  const long h = RouteOf(q.szKey);
  if (!h) return false;
  if (Peer* c = ReadyChild(h))
    SendRequest(*c, type, kind, p.id, q.nRequestId, q.szKey, stream, q.nChannel, path, Raw(q), offsetof(Q, nRequestId));
  return true;
}

void Router::SendRequest(Peer& child, std::uint8_t type, Kind kind, long parent, int origId, const std::string& key,
                         int stream, int ch, const std::string& path, std::string body, std::size_t idOffset) {
  const int id = nextRequest_++;
  std::memcpy(body.data() + idOffset, &id, sizeof id);
  Forward& fw = forwards_[{child.id, id}] = Forward{kind, parent, origId, key, stream, ch, path};
  sink_.Send(child, type, body);
  if (IsFileKind(kind)) {
    fw.granted = CreditWindow(child.id, id);
    SendCredit(child, kind, id, fw.granted);
  }
}

bool Router::AskChild(long h, std::uint8_t type, Kind kind, const std::string& key, int stream, int ch,
                      const std::string& path, std::string body, std::size_t idOffset) {
  Peer* c = ReadyChild(h);
  if (!c) return false;
  SendRequest(*c, type, kind, 0, 0, key, stream, ch, path, std::move(body), idOffset);
  return !c->dead;
}

namespace {

AppEvent ReplayEvent(std::int32_t what) {
  return what == kReplayCode ? AppEvent::kReplayControl
         : what == kReplaySecond ? AppEvent::kReplaySeek
                                 : AppEvent::kReplaySpeed;
}

AppEvent DateReplayEvent(std::int32_t what) {
  return what == kDateReplayCode ? AppEvent::kDateReplayControl
         : what == kDateReplaySecond ? AppEvent::kDateReplaySeek
                                     : AppEvent::kDateReplaySpeed;
}

}  // namespace

void Router::OnRequest(Peer& p, const Frame& f, const ParentRequest& request) {
  std::visit(
      detail::Overload{
          [](std::monostate) {},
          [&](const VideoOpen& m) { OnVideoOpen(p, m.q); },
          [&](const VideoClose& m) { Unwatch(Tag(m.q.szKey, m.q.nStream, m.q.nChannel), p.id); },
          [&](const PtzAsk& m) {
            const bool asksList = m.type == kPresetListAsk;
            if (long h = RouteOf(m.q.szKey)) {
              if (Peer* c = ReadyChild(h)) sink_.Send(*c, m.type, f.body);
              if (asksList) presetAsks_[Tag(m.q.szKey, 0, m.q.nChannel)].insert(p.id);
              return;
            }
            static const AppEvent events[] = {AppEvent::kPtzDirection, AppEvent::kPresetListRequest,
                                              AppEvent::kPtzPreset, AppEvent::kPtzAdvance};
            if (asksList) presetAsks_[Tag(m.q.szKey, 0, m.q.nChannel)].insert(p.id);
            PostRecord(events[m.type - kPtzDirection], m.q, p.id);
          },
          [&](const SearchAsk& m) {
            if (!Pass(p, kSearch, Kind::kSearch, m.q, m.q.nStream, {}))
              PostRecord(AppEvent::kSearchRequest, m.q, p.id);
          },
          [&](const DateSearchAsk& m) {
            if (!Pass(p, kDateSearch, Kind::kDateSearch, m.q, 0, {}))
              PostRecord(AppEvent::kDateSearchRequest, m.q, p.id);
          },
          [&](const FileStart& m) {
            const Kind kind = m.type == kReplayStart ? Kind::kReplay : Kind::kDload;
            if (RefuseOverflow(p, m.type, m.q.szKey, m.q.nStream, m.q.nChannel, m.q.szFilePath, m.q.nRequestId,
                               f.body))
              return;
            if (Pass(p, m.type, kind, m.q, m.q.nStream, m.q.szFilePath)) return;
            AddSession(Session{kind, p.id, m.q.nRequestId, m.q.szKey, m.q.nStream, m.q.nChannel, m.q.szFilePath});
            PostRecord(m.type == kReplayStart ? AppEvent::kReplayRequest : AppEvent::kDloadRequest, m.q, p.id);
          },
          [&](const DateReplayStart& m) {
            if (RefuseOverflow(p, kDateReplayStart, m.q.szKey, 0, m.q.nChannel, {}, m.q.nRequestId, f.body)) return;
            if (Pass(p, kDateReplayStart, Kind::kDateReplay, m.q, 0, {})) return;
            AddSession(Session{Kind::kDateReplay, p.id, m.q.nRequestId, m.q.szKey, 0, m.q.nChannel, {}});
            PostRecord(AppEvent::kDateReplayRequest, m.q, p.id);
          },
          [&](const ReplayControlAsk& m) {
            const bool stop = m.head.what == kReplayCode && m.c.nValue == kCodeStop;
            ParentControl(p, f, Kind::kReplay, m.head, m.c.szKey, m.c.nStream, m.c.nChannel, m.c.szFilePath, stop);
            if (RouteOf(m.c.szKey)) return;
            if (stop)
              DropStopped(p.id, Kind::kReplay, m.head.requestId,
                          [&](const Session& s) { return s.path == m.c.szFilePath; });
            PostRecord(ReplayEvent(m.head.what), m.c, p.id);
          },
          [&](const DloadStopAsk& m) {
            ParentControl(p, f, Kind::kDload, m.head, m.c.szKey, m.c.nStream, m.c.nChannel, m.c.szFilePath, true);
            if (RouteOf(m.c.szKey)) return;
            DropStopped(p.id, Kind::kDload, m.head.requestId, [&](const Session& s) { return s.path == m.c.szFilePath; });
            PostRecord(AppEvent::kDloadStop, m.c, p.id);
          },
          [&](const CreditGrant& m) { OnCredit(p, m.c); },
          [&](const DateControlAsk& m) {
            const bool stop = m.head.what == kDateReplayCode && m.c.nValue == kCodeStop;
            ParentControl(p, f, Kind::kDateReplay, m.head, m.c.szKey, 0, m.c.nChannel, {}, stop);
            if (RouteOf(m.c.szKey)) return;
            if (stop)
              DropStopped(p.id, Kind::kDateReplay, m.head.requestId,
                          [&](const Session& s) { return s.key == m.c.szKey && s.ch == m.c.nChannel; });
            PostRecord(DateReplayEvent(m.head.what), m.c, p.id);
          },
      },
      request);
}

// A parent's control of a session that a child of this node serves: passed
// on to that child for the session the parent started.
void Router::ParentControl(Peer& p, const Frame& f, Kind kind, const ControlHead& head, const std::string& key,
                           int stream, int ch, const std::string& path, bool ends) {
  if (const long h = RouteOf(key))
    Control(h, p.id, f.type, kind, head, std::string_view(f.body).substr(sizeof head), key, stream, ch, path, ends);
}

// The control of the session that `parent` (0: this node's application)
// has at child h, under the request id the child knows.
void Router::Control(long h, long parent, std::uint8_t type, Kind kind, const ControlHead& head,
                     std::string_view record, const std::string& key, int stream, int ch, const std::string& path,
                     bool ends) {
  Peer* c = ReadyChild(h);
  // The session of the parent's request id, else the first of that file or channel.
  auto it = forwards_.end();
  for (auto i = forwards_.begin(); i != forwards_.end(); ++i) {
    const Forward& fw = i->second;
    if (i->first.first != h || fw.parent != parent || fw.kind != kind || fw.key != key || fw.ch != ch) continue;
    if (kind != Kind::kDateReplay && (fw.path != path || fw.stream != stream)) continue;
    if (it == forwards_.end() || (parent && fw.origId == head.requestId)) it = i;
    if (parent && fw.origId == head.requestId) break;
  }
  if (it != forwards_.end()) {
    const Forward& fw = it->second;
    if (c) {
      ControlHead out = head;
      out.requestId = it->first.second;
      std::string body;
      Pack(body, out);
      body.append(record);
      sink_.Send(*c, type, body);
    }
    if (ends) {
      if (parent) sink_.PurgeFiles(parent, SessionKey(kind, parent, fw.origId));
      forwards_.erase(it);
    }
  }
}

// ---- sessions this node's application serves

int Router::FileSessionCount(long conn) const {
  int n = 0;
  for (const Session& s : sessions_) n += s.conn == conn;
  for (const auto& [id, fw] : forwards_)
    n += fw.parent == conn && IsFileKind(fw.kind);
  return n;
}

// However many starts a parent sends, it holds at most kVxMaxFileSessions
// here: each is a worker thread and its queued data at the node serving it,
// and a window of credit at a middle node. The refusal is the answer of a
// start that fails (a replay by day has none: its stop notice).
// A parent that keeps starting is logged once when it reaches the bound, and
// the count of its starts refused once it is below the bound again or gone.
bool Router::RefuseOverflow(Peer& p, std::uint8_t type, const std::string& key, int stream, int ch,
                            const std::string& path, int requestId, const std::string& startBody) {
  if (FileSessionCount(p.id) < kVxMaxFileSessions) {
    LogRefusals(p.id);
    return false;
  }
  const auto [count, first] = refused_.try_emplace(p.id, 0);
  ++count->second;
  if (first) {
    const char* what = type == kReplayStart ? "replay" : type == kDloadStart ? "download" : "replay by day";
    Log(kLogWarning,
        "vx: %s of %s channel %d for %s (%ld) refused: it holds %d replays and downloads here already; "
        "further refusals are counted",
        what, key.c_str(), ch, p.address.c_str(), p.id, kVxMaxFileSessions);
  }
  std::string body;
  if (type == kReplayStart) {
    VX_REPLAY_ANSWER a{};
    CopyText(a.szKey, sizeof a.szKey, key.c_str());
    a.nStream = stream;
    a.nChannel = ch;
    a.nResult = 1;
    CopyText(a.szFilePath, sizeof a.szFilePath, path.c_str());
    Pack(body, static_cast<std::int32_t>(requestId));
    Pack(body, a);
    sink_.Send(p, kReplayAnswer, body);
  } else if (type == kDloadStart) {
    DloadAnswerHead head{};
    head.result = 1;
    head.requestId = requestId;
    head.file = FileNotice(key.c_str(), stream, ch, path.c_str());
    sink_.Send(p, kDloadAnswer, Raw(head));
  } else {
    body = startBody.substr(0, sizeof(VX_DATE_REPLAY_REQUEST));
    Pack(body, static_cast<std::int32_t>(ch));
    sink_.Send(p, kDateReplayStopped, body);
  }
  return true;
}

void Router::LogRefusals(long conn) {
  const auto it = refused_.find(conn);
  if (it == refused_.end()) return;
  Log(kLogWarning, "vx: %llu replays and downloads of parent %ld were refused at the bound",
      static_cast<unsigned long long>(it->second), conn);
  refused_.erase(it);
}

void Router::AddSession(Session s) {
  pacer_.Open(SessionKey(s.kind, s.conn, s.requestId));
  sessions_.push_back(std::move(s));
}

// Sessions ended by their parent (a stop, or the parent gone): their
// waiting data goes and their workers stop waiting; returns them.
template <class Pred>
std::vector<Router::Session> Router::DropSessions(long conn, Pred pred) {
  std::vector<Session> gone;
  std::erase_if(sessions_, [&](const Session& s) {
    if (s.conn != conn || !pred(s)) return false;
    gone.push_back(s);
    return true;
  });
  for (const Session& s : gone) {
    const Pacer::Key k = SessionKey(s.kind, s.conn, s.requestId);
    sink_.PurgeFiles(conn, k);
    pacer_.Close(k);
  }
  return gone;
}

// A parent's stop ends one session, as it stops one worker of the
// application: the one of its request id, else the first of its file or
// channel (match).
template <class Match>
void Router::DropStopped(long conn, Kind kind, int requestId, Match match) {
  const Session* one = nullptr;
  for (const Session& s : sessions_) {
    if (s.conn != conn || s.kind != kind || !match(s)) continue;
    if (!one || s.requestId == requestId) one = &s;
    if (s.requestId == requestId) break;
  }
  if (!one) return;
  const Session target = *one;
  bool dropped = false;
  DropSessions(conn, [&](const Session& s) {
    if (dropped || s.kind != target.kind || s.requestId != target.requestId || s.path != target.path ||
        s.key != target.key || s.ch != target.ch)
      return false;
    dropped = true;
    return true;
  });
}

void Router::SessionEnded(Kind kind, long conn, int requestId) {
  const auto n = std::erase_if(
      sessions_, [&](const Session& s) { return s.kind == kind && s.conn == conn && s.requestId == requestId; });
  for (std::size_t i = 0; i < n; ++i) pacer_.Close(SessionKey(kind, conn, requestId));
}

bool Router::FileSessions(long conn) const { return FileSessionCount(conn) > 0; }

// A session the application serves to a parent that went: stopped as the
// parent would.
void Router::StopForApp(long conn, const Session& s) {
  if (s.kind == Kind::kDateReplay)
    PostRecord(AppEvent::kDateReplayControl, StopDateControl(s.key, s.ch), conn);
  else
    PostRecord(s.kind == Kind::kReplay ? AppEvent::kReplayControl : AppEvent::kDloadStop,
               StopControl(s.key, s.stream, s.ch, s.path), conn);
}

// ---- peers gone

// A parent gone: what it watched or had running here ends.
void Router::ParentGone(long conn) {
  listAsked_.erase(conn);
  LogRefusals(conn);
  std::vector<std::string> tags;
  for (auto& [tag, r] : relays_)
    if (r.viewers.count(conn) || r.waiting.count(conn)) tags.push_back(tag);
  for (auto& t : tags) Unwatch(t, conn);
  for (auto& [tag, askers] : presetAsks_) askers.erase(conn);
  for (const Session& s : DropSessions(conn, [](const Session&) { return true; })) StopForApp(conn, s);
  // Sessions a child of this node serves to it: stopped at that child.
  for (auto it = forwards_.begin(); it != forwards_.end();) {
    if (it->second.parent != conn) {
      ++it;
      continue;
    }
    StopAtChild(it->first.first, it->first.second, it->second);
    it = forwards_.erase(it);
  }
}

// A child login gone: what went through it ends for those who asked.
void Router::ChildGone(long h) {
  childMacs_.erase(h);
  LogAlarmDrops(h);
  for (auto it = relays_.begin(); it != relays_.end();) {
    if (it->second.route != h) {
      ++it;
      continue;
    }
    EndRelay(it->second, kVideoRefused);
    it = relays_.erase(it);
  }
  for (auto it = forwards_.begin(); it != forwards_.end();) {
    if (it->first.first != h) {
      ++it;
      continue;
    }
    const Forward& fw = it->second;
    if (fw.parent)
      EndForParent(fw);
    else
      EndForApp(fw);
    it = forwards_.erase(it);
  }
  std::erase_if(localPresetAsks_, [&](const std::string& t) { return t.rfind(std::to_string(h) + "|", 0) == 0; });
}

}  // namespace vx
