// The router's handling of a child's reports and answers: the device list,
// states and alarms, and the answers, data and ends of the searches, replays
// and downloads passed on to it (for a parent of this node or for this
// node's own application).
#include <algorithm>
#include <cstring>
#include <limits>

#include "components/vx/VxLog.h"
#include "components/vx/VxRouter.h"

namespace vx {

using namespace vxproto;

namespace {

// A child keeps to the credit it is granted, so a session's data waiting at
// a middle node stays within its window of credit. A child that sends on regardless
// (one that ignores credit) loses the session past this backlog; the parent
// keeps its connection.
constexpr std::int64_t kMaxForwardBacklog = 16 * 1024 * 1024;
// A flood of alarms is over when none was dropped for this long; while it
// goes on its count is logged this often.
constexpr auto kFloodOver = std::chrono::seconds(2);
constexpr auto kFloodCountEvery = std::chrono::seconds(10);

std::uint8_t StartType(Kind kind) {
  return kind == Kind::kReplay ? kReplayStart : kind == Kind::kDateReplay ? kDateReplayStart : kDloadStart;
}

// A message whose object, and an array inside it, the message owns.
VxMessage Owning(long lParam, void* object, std::uint64_t serial, void* inner = nullptr,
                 std::uint64_t innerSerial = 0) {
  VxMessage m(lParam);
  m.Own(object, serial);
  if (inner) m.Own(inner, innerSerial);
  return m;
}

}  // namespace

void Router::OnReport(Peer& c, const Frame& f, const ChildReport& report) {
  std::visit(detail::Overload{
                 [](std::monostate) {},
                 [&](const DevListMsg& m) {
                   auto& macs = childMacs_[c.id];
                   macs.clear();
                   for (const VSS_DEV_ITEM& it : m.items)
                     if (it.nParentIndex == 0 && it.szNodeMac[0]) macs.insert(it.szNodeMac);
                   std::uint64_t s1 = 0, s2 = 0;
                   auto* answer = NewObject<VX_DEVLIST_ANSWER>(s1);
                   answer->nCount = m.result == 0 ? static_cast<std::int32_t>(m.items.size()) : 0;
                   if (answer->nCount > 0) {
                     answer->pItems = NewArray<VSS_DEV_ITEM>(m.items.size(), s2);
                     std::memcpy(answer->pItems, m.items.data(), m.items.size() * sizeof(VSS_DEV_ITEM));
                   }
                   sink_.Post(AppEvent::kDevList, answer, Owning(c.id, answer, s1, answer->pItems, s2));
                 },
                 [&](const DevStateMsg& m) { PostRecord(AppEvent::kDevState, m.n, m.n.nValue); },
                 [&](const AlarmMsg& m) { OnAlarm(c, m); },
                 [&](const VideoAnswerMsg& m) { OnVideoAnswer(c, f, m); },
                 [&](const AvDataMsg& m) { OnAvData(c, f, m); },
                 [&](const VideoEndedMsg& m) { OnVideoEnded(c, m); },
                 [&](const PresetListMsg& m) {
                   AnswerPresetAskers(m.a.szKey, m.a.nChannel, f.body);
                   const std::string local = std::to_string(c.id) + "|" + Tag(m.a.szKey, 0, m.a.nChannel);
                   if (localPresetAsks_.erase(local)) PostRecord(AppEvent::kPresetList, m.a, 0);
                 },
                 [&](const SearchAnswerMsg& m) { OnSearchAnswer(c, f, m); },
                 [&](const DateSearchAnswerMsg& m) { OnDateSearchAnswer(c, m.a); },
                 [&](const ReplayAnswerMsg& m) { OnReplayAnswer(c, m); },
                 [&](const ReplayDataMsg& m) { OnReplayData(c, f, m); },
                 [&](const FileEndMsg& m) { OnFileEnd(c, m); },
                 [&](const DateDataMsg& m) { OnDateData(c, f, m); },
                 [&](const DateStoppedMsg& m) { OnDateStopped(c, m); },
                 [&](const DloadAnswerMsg& m) { OnDloadAnswer(c, m.head); },
                 [&](const DloadDataMsg& m) { OnDloadData(c, f, m); },
             },
             report);
}

// A child's alarm goes to the window while it has room for it; a child that
// sends more than the window takes loses the surplus: one log line when it
// starts, then the count every 10 s while it goes on and within 2 s of its
// end (Tick), or when the child is gone.
void Router::OnAlarm(Peer& c, const AlarmMsg& m) {
  if (!sink_.Room(AppEvent::kAlarm)) {
    const auto now = std::chrono::steady_clock::now();
    const auto [it, fresh] = alarmsDropped_.try_emplace(c.id);
    if (fresh) {
      it->second.since = now;
      Log(kLogWarning, "vx: child %ld sends alarms faster than the window takes them; the surplus is dropped", c.id);
    }
    ++it->second.count;
    it->second.last = now;
    return;
  }
  std::uint64_t s1 = 0, s2 = 0;
  auto* key = NewObject<VX_CHANNEL_NOTICE>(s1);
  *key = m.n;
  auto* alarm = NewObject<DEV_ALARM_INFO>(s2);
  *alarm = m.alarm;
  sink_.Post(AppEvent::kAlarm, key, Owning(reinterpret_cast<LPARAM>(alarm), key, s1, alarm, s2));
}

void Router::Tick(std::chrono::steady_clock::time_point now) {
  for (auto it = alarmsDropped_.begin(); it != alarmsDropped_.end();) {
    const long h = it->first;
    AlarmDrops& d = it->second;
    ++it;
    if (now - d.last >= kFloodOver) {
      LogAlarmDrops(h);
    } else if (now - d.since >= kFloodCountEvery) {
      Log(kLogWarning, "vx: %llu alarms of child %ld were dropped", static_cast<unsigned long long>(d.count), h);
      d.count = 0;
      d.since = now;
    }
  }
}

void Router::LogAlarmDrops(long h) {
  const auto it = alarmsDropped_.find(h);
  if (it == alarmsDropped_.end()) return;
  if (it->second.count > 0)
    Log(kLogWarning, "vx: %llu alarms of child %ld were dropped", static_cast<unsigned long long>(it->second.count), h);
  alarmsDropped_.erase(it);
}

void Router::OnSearchAnswer(Peer& c, const Frame& f, const SearchAnswerMsg& m) {
  auto it = forwards_.find({c.id, m.head.requestId});
  if (it == forwards_.end() || it->second.kind != Kind::kSearch) return;
  const Forward fw = it->second;
  forwards_.erase(it);
  if (fw.parent) {
    if (Peer* p = ReadyParent(fw.parent)) {
      std::string body = f.body;
      SearchAnswerHead head = m.head;
      head.requestId = fw.origId;
      std::memcpy(body.data(), &head, sizeof head);
      sink_.Send(*p, kSearchAnswer, body);
    }
    return;
  }
  std::uint64_t s1 = 0, s2 = 0;
  auto* a = NewObject<VX_SEARCH_ANSWER>(s1);
  CopyText(a->szKey, sizeof a->szKey, m.head.key);
  a->nStream = fw.stream;
  a->nChannel = fw.ch;
  a->nFileCount = m.head.count < 0 ? 0 : m.head.count;
  a->nResult = m.head.result;
  const std::size_t n = f.body.size() - m.pos;
  if (n > 0) {
    a->pList = NewArray<char>(n + 1, s2);
    std::memcpy(a->pList, f.body.data() + m.pos, n);
    a->pList[n] = '\0';
  }
  sink_.Post(AppEvent::kSearchAnswer, a, Owning(c.id, a, s1, a->pList, s2));
}

void Router::OnDateSearchAnswer(Peer& c, DateSearchAnswer a) {
  auto it = forwards_.find({c.id, a.request.nRequestId});
  if (it == forwards_.end() || it->second.kind != Kind::kDateSearch) return;
  const Forward fw = it->second;
  forwards_.erase(it);
  if (fw.parent) {
    if (Peer* p = ReadyParent(fw.parent)) {
      a.request.nRequestId = fw.origId;
      sink_.Send(*p, kDateSearchAnswer, Raw(a));
    }
    return;
  }
  std::uint64_t s1 = 0, s2 = 0;
  auto* obj = NewObject<VX_DATE_SEARCH_ANSWER>(s1);
  CopyText(obj->szKey, sizeof obj->szKey, a.request.szKey);
  obj->nChannel = a.channel;
  obj->nYear = a.request.nYear;
  obj->nMonth = a.request.nMonth;
  obj->nDay = a.request.nDay;
  obj->pMinuteMap = NewArray<char>(1441, s2);
  std::memcpy(obj->pMinuteMap, a.minuteMap, 1440);
  sink_.Post(AppEvent::kDateSearchAnswer, obj, Owning(c.id, obj, s1, obj->pMinuteMap, s2));
}

void Router::OnReplayAnswer(Peer& c, const ReplayAnswerMsg& m) {
  auto it = forwards_.find({c.id, m.requestId});
  if (it == forwards_.end() || it->second.kind != Kind::kReplay) return;
  const Forward fw = it->second;
  if (m.a.nResult != 0) forwards_.erase(it);
  if (fw.parent) {
    if (Peer* p = ReadyParent(fw.parent)) {
      std::string body;
      Pack(body, static_cast<std::int32_t>(fw.origId));
      Pack(body, m.a);
      sink_.Send(*p, kReplayAnswer, body);
    }
    return;
  }
  PostRecord(AppEvent::kReplayAnswer, m.a, c.id);
}

void Router::OnReplayData(Peer& c, const Frame& f, const ReplayDataMsg& m) {
  auto it = forwards_.find({c.id, m.head.requestId});
  if (it == forwards_.end() || it->second.kind != Kind::kReplay) return;
  Forward& fw = it->second;
  if (fw.parent) {
    std::string body = f.body;
    FileDataHead head = m.head;
    head.requestId = fw.origId;
    std::memcpy(body.data(), &head, sizeof head);
    ForwardFile(c, it, kReplayData, std::move(body));
    return;
  }
  fw.received += static_cast<std::int64_t>(f.body.size());
  sink_.Deliver(FileTag('R', c.id, fw.key, fw.stream, fw.ch, fw.path), std::make_shared<const std::string>(f.body), m,
                Taken{c.id, m.head.requestId, f.body.size()});
}

void Router::OnFileEnd(Peer& c, const FileEndMsg& m) {
  const Kind kind = m.type == kReplayStopped ? Kind::kReplay : Kind::kDload;
  auto it = forwards_.find({c.id, m.requestId});
  if (it == forwards_.end() || it->second.kind != kind) return;
  const Forward fw = it->second;
  forwards_.erase(it);
  if (fw.parent) {
    if (Peer* p = ReadyParent(fw.parent)) {
      std::string body;
      Pack(body, static_cast<std::int32_t>(fw.origId));
      Pack(body, m.n);
      sink_.SendFile(*p, FileFrame{m.type, std::move(body), SessionKey(kind, p->id, fw.origId), 0});
    }
    return;
  }
  PostAfterData(m.type == kReplayStopped ? AppEvent::kReplayStopped : AppEvent::kDloadFinished, m.n, c.id);
}

void Router::OnDateData(Peer& c, const Frame& f, const DateDataMsg& m) {
  auto it = forwards_.find({c.id, m.head.request.nRequestId});
  if (it == forwards_.end() || it->second.kind != Kind::kDateReplay) return;
  Forward& fw = it->second;
  if (fw.parent) {
    std::string body = f.body;
    DateDataHead head = m.head;
    head.request.nRequestId = fw.origId;
    std::memcpy(body.data(), &head, sizeof head);
    ForwardFile(c, it, kDateReplayData, std::move(body));
    return;
  }
  fw.received += static_cast<std::int64_t>(f.body.size());
  sink_.Deliver(DateTag(c.id, fw.key, fw.ch), std::make_shared<const std::string>(f.body), m,
                Taken{c.id, m.head.request.nRequestId, f.body.size()});
}

void Router::OnDateStopped(Peer& c, DateStoppedMsg m) {
  auto it = forwards_.find({c.id, m.r.nRequestId});
  if (it == forwards_.end() || it->second.kind != Kind::kDateReplay) return;
  const Forward fw = it->second;
  forwards_.erase(it);
  if (fw.parent) {
    if (Peer* p = ReadyParent(fw.parent)) {
      m.r.nRequestId = fw.origId;
      std::string body;
      Pack(body, m.r);
      Pack(body, m.channel);
      sink_.SendFile(*p, FileFrame{kDateReplayStopped, std::move(body), SessionKey(fw.kind, p->id, fw.origId), 0});
    }
    return;
  }
  VX_CHANNEL_NOTICE n{};
  CopyText(n.szKey, sizeof n.szKey, m.r.szKey);
  n.nChannel = m.channel;
  PostAfterData(AppEvent::kDateReplayStopped, n, c.id);
}

void Router::OnDloadAnswer(Peer& c, DloadAnswerHead head) {
  auto it = forwards_.find({c.id, head.requestId});
  if (it == forwards_.end() || it->second.kind != Kind::kDload) return;
  const Forward fw = it->second;
  if (head.result != 0) forwards_.erase(it);
  if (fw.parent) {
    if (Peer* p = ReadyParent(fw.parent)) {
      head.requestId = fw.origId;
      sink_.Send(*p, kDloadAnswer, Raw(head));
    }
    return;
  }
  // A refusal after data (a middle node ending the transfer) follows that data.
  PostAfterData(AppEvent::kDloadAnswer, head.file, head.result);
}

void Router::OnDloadData(Peer& c, const Frame& f, const DloadDataMsg& m) {
  auto it = forwards_.find({c.id, m.head.requestId});
  if (it == forwards_.end() || it->second.kind != Kind::kDload) return;
  Forward& fw = it->second;
  if (fw.parent) {
    std::string body = f.body;
    DloadDataHead head = m.head;
    head.requestId = fw.origId;
    std::memcpy(body.data(), &head, sizeof head);
    ForwardFile(c, it, kDloadData, std::move(body));
    return;
  }
  // Download data is never dropped: the file would have a hole.
  fw.received += static_cast<std::int64_t>(f.body.size());
  sink_.Deliver(FileTag('W', c.id, fw.key, fw.stream, fw.ch, fw.path), std::make_shared<const std::string>(f.body), m,
                Taken{c.id, m.head.requestId, f.body.size()});
}

// A child's file data passed on to the parent that asked, behind its live
// frames, within what that parent granted for the session (when it grants).
// The child gets more credit as the data enters the parent's connection
// (OnTaken). A session whose child sends past its credit by far ends
// (stopped at the child, ended for the parent); the parent keeps its
// connection.
void Router::ForwardFile(Peer& child, Forwards::iterator it, std::uint8_t type, std::string body) {
  Forward& fw = it->second;
  Peer* p = ReadyParent(fw.parent);
  if (!p) return;
  const Pacer::Key k = SessionKey(fw.kind, p->id, fw.origId);
  const std::size_t n = body.size();
  fw.received += static_cast<std::int64_t>(n);
  if (fw.received - fw.taken <= kMaxForwardBacklog) {
    FileFrame frame{type, std::move(body), k, 0};
    frame.via = child.id;
    frame.viaId = it->first.second;
    sink_.SendFile(*p, std::move(frame));
    return;
  }
  const Forward gone = fw;
  Log(kLogWarning, "vx: child %s sends %s past its credit; the transfer ends", child.address.c_str(),
      gone.path.c_str());
  sink_.PurgeFiles(p->id, k);
  StopAtChild(child.id, it->first.second, gone);
  forwards_.erase(it);
  EndForParent(gone);
}

void Router::SendCredit(Peer& child, Kind kind, int id, std::int64_t allowance) {
  CreditBody c{StartType(kind), id, allowance};
  sink_.Send(child, kFileCredit, Raw(c));
}

std::int64_t Router::CreditWindow(long h, int id) const {
  std::int64_t sessions = 0;
  std::int64_t othersAhead = 0;
  for (auto it = forwards_.lower_bound({h, std::numeric_limits<int>::min()});
       it != forwards_.end() && it->first.first == h; ++it) {
    const Forward& fw = it->second;
    if (!IsFileKind(fw.kind)) continue;
    ++sessions;
    if (it->first.second != id) othersAhead += std::max<std::int64_t>(0, fw.granted - fw.received);
  }
  const std::int64_t share = kChildCredit / std::max<std::int64_t>(1, sessions);
  return std::max(kMinSessionCredit, std::min(share, kChildCredit - othersAhead));
}

// The child gets a new allowance (what was taken plus the session's window)
// once that is a quarter of a window more than the last; a window shrinks as
// sessions join and grows back as they end.
void Router::OnTaken(const Taken& t) {
  auto it = forwards_.find({t.h, t.id});
  if (it == forwards_.end()) return;
  Forward& fw = it->second;
  fw.taken += static_cast<std::int64_t>(t.bytes);
  const std::int64_t window = CreditWindow(t.h, t.id);
  if (fw.taken + window - fw.granted < window / 4) return;
  fw.granted = fw.taken + window;
  if (Peer* c = ReadyChild(t.h)) SendCredit(*c, fw.kind, t.id, fw.granted);
}

// A parent's credit for a session this node serves it or passes on to it,
// or whose data still waits for it (its worker may be done); credit for a
// session it does not have is ignored.
void Router::OnCredit(Peer& p, const CreditBody& c) {
  const Kind kind = c.session == kReplayStart        ? Kind::kReplay
                    : c.session == kDateReplayStart ? Kind::kDateReplay
                                                    : Kind::kDload;
  bool known = p.credits.count(SessionKey(kind, p.id, c.requestId)) > 0;
  for (const Session& s : sessions_)
    known = known || (s.kind == kind && s.conn == p.id && s.requestId == c.requestId);
  for (const auto& [id, fw] : forwards_)
    known = known || (fw.parent == p.id && fw.kind == kind && fw.origId == c.requestId);
  if (known) sink_.Grant(p, SessionKey(kind, p.id, c.requestId), c.allowance);
}

// Stops at child h the session (request id) that a parent of this node had there.
void Router::StopAtChild(long h, int id, const Forward& fw) {
  Peer* c = ReadyChild(h);
  if (!c) return;
  ControlHead head{kStopDownload, id};
  std::string body;
  if (fw.kind == Kind::kReplay || fw.kind == Kind::kDload) {
    head.what = fw.kind == Kind::kReplay ? kReplayCode : kStopDownload;
    Pack(body, head);
    Pack(body, StopControl(fw.key, fw.stream, fw.ch, fw.path));
    sink_.Send(*c, fw.kind == Kind::kReplay ? kReplayControl : kDloadStop, body);
  } else if (fw.kind == Kind::kDateReplay) {
    head.what = kDateReplayCode;
    Pack(body, head);
    Pack(body, StopDateControl(fw.key, fw.ch));
    sink_.Send(*c, kDateReplayControl, body);
  }
}

// Tells a parent that a session it had through this node ended.
void Router::EndForParent(const Forward& fw) {
  Peer* p = ReadyParent(fw.parent);
  if (!p) return;
  std::string body;
  switch (fw.kind) {
    case Kind::kSearch: {
      SearchAnswerHead head{};
      head.result = 1;
      head.requestId = fw.origId;
      CopyText(head.key, sizeof head.key, fw.key.c_str());
      Pack(body, head);
      sink_.Send(*p, kSearchAnswer, body);
      return;
    }
    case Kind::kReplay:
      Pack(body, fw.origId);
      Pack(body, FileNotice(fw.key.c_str(), fw.stream, fw.ch, fw.path.c_str()));
      sink_.SendFile(*p, FileFrame{kReplayStopped, std::move(body), SessionKey(fw.kind, p->id, fw.origId), 0});
      return;
    case Kind::kDload: {
      DloadAnswerHead head{};
      head.result = 1;
      head.requestId = fw.origId;
      head.file = FileNotice(fw.key.c_str(), fw.stream, fw.ch, fw.path.c_str());
      Pack(body, head);
      sink_.SendFile(*p, FileFrame{kDloadAnswer, std::move(body), SessionKey(fw.kind, p->id, fw.origId), 0});
      return;
    }
    case Kind::kDateReplay: {
      VX_DATE_REPLAY_REQUEST r{};
      CopyText(r.szKey, sizeof r.szKey, fw.key.c_str());
      r.nChannel = fw.ch;
      r.nRequestId = fw.origId;
      Pack(body, r);
      Pack(body, static_cast<std::int32_t>(fw.ch));
      sink_.SendFile(*p, FileFrame{kDateReplayStopped, std::move(body), SessionKey(fw.kind, p->id, fw.origId), 0});
      return;
    }
    case Kind::kDateSearch:
      return;  // a day search has no failure answer: the page keeps its ruler
  }
}

// Tells this node's application that a session it had with a child ended.
void Router::EndForApp(const Forward& fw) {
  const VX_FILE_NOTICE file = FileNotice(fw.key.c_str(), fw.stream, fw.ch, fw.path.c_str());
  if (fw.kind == Kind::kReplay) PostAfterData(AppEvent::kReplayStopped, file, 0);
  if (fw.kind == Kind::kDload) PostAfterData(AppEvent::kDloadAnswer, file, 1);
  if (fw.kind == Kind::kDateReplay) {
    VX_CHANNEL_NOTICE n{};
    CopyText(n.szKey, sizeof n.szKey, fw.key.c_str());
    n.nChannel = fw.ch;
    PostAfterData(AppEvent::kDateReplayStopped, n, 0);
  }
}

}  // namespace vx
