// Live video, camera control, record search, replay and download through
// the node library, with two and three nodes in one process on loopback: a
// child C serving its devices, parents logged in to it, and a grandparent G
// reaching C's cameras through the middle node M.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "components/vx/VxApi.h"
#include "components/vx/VxLog.h"
#include "components/vx/VxMessages.h"
#include "components/vx/VxNode.h"
#include "components/vx/VxObjects.h"
#include "components/vx/VxProto.h"
#include "components/vx/VxProtoMedia.h"
#include "platform/WinMessages.h"
#include "support/NodeMessages.h"
#include "support/WaitFor.h"

#include <QTimer>

using testsupport::WaitFor;

namespace {

constexpr const char* kDigest = "21232F297A57A5A743894A0E4A801FC3";  // "admin"
constexpr const char* kLoop = "127.0.0.1";
constexpr const char* kChildMac = "0C-0C-0C-0C-0C-0C";
const std::string kCam = std::string(kChildMac) + ":192.168.46.10";
const std::string kCam2 = std::string(kChildMac) + ":192.168.46.11";

using Window = testsupport::NodeMessageWindow;

// Frames a data callback received.
struct Sink {
  std::mutex m;
  struct Frame {
    int kind;
    std::string data;
    VX_FRAME_HEADER header;
    std::string path;
    std::int64_t offset = 0, total = 0;
  };
  std::vector<Frame> frames;
  std::atomic<int> count{0};
  void Add(Frame f) {
    std::lock_guard<std::mutex> lock(m);
    frames.push_back(std::move(f));
    ++count;
  }
  std::vector<Frame> Take() {
    std::lock_guard<std::mutex> lock(m);
    return frames;
  }
};

int LiveCb(int, int, int, int kind, const unsigned char* data, int size, const VX_FRAME_HEADER* h, void* ctx) {
  static_cast<Sink*>(ctx)->Add({kind, std::string(reinterpret_cast<const char*>(data), size), *h, {}});
  return 1;
}

int ReplayCb(int, int, int, int, int kind, const unsigned char* data, int size, const VX_FRAME_HEADER* h,
             const char* path, void* ctx) {
  static_cast<Sink*>(ctx)->Add({kind, std::string(reinterpret_cast<const char*>(data), size), *h, path});
  return 1;
}

int DloadCb(int, int, int, int, int, const unsigned char* data, int length, std::int64_t offset, std::int64_t total,
            const char* path, void* ctx) {
  Sink::Frame f{0, std::string(reinterpret_cast<const char*>(data), length), {}, path};
  f.offset = offset;
  f.total = total;
  static_cast<Sink*>(ctx)->Add(std::move(f));
  return 1;
}

// One node with its window.
struct Site {
  vx::Node node;
  Window wnd;
  Site() {
    EXPECT_EQ(1, node.Init());
    node.SetMsgWnd(wnd.Hwnd());
  }
  ~Site() {
    wnd.wnd.reset();
    node.Release();
  }
  int Serve(int channelUsers = 100) {
    EXPECT_EQ(1, node.StartVX(kLoop, 0, channelUsers, 10));
    return node.ServicePort();
  }
  VX_HANDLE LoginTo(int port) {
    auto f = std::async(std::launch::async, [&] { return node.Login(kLoop, port, "admin", kDigest); });
    EXPECT_TRUE(WaitFor([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    return f.get();
  }
};

media::VideoParams H264Params() {
  media::VideoParams v{};
  std::strcpy(v.codec, "H264");
  v.width = 704;
  v.height = 576;
  v.frameRate = 25;
  v.codecDataLen = 4;
  std::memcpy(v.codecData, "\0\0\0\1", 4);
  return v;
}

VX_FRAME_HEADER Header(bool key, double t, unsigned n) {
  VX_FRAME_HEADER h{};
  h.nKeyFrame = key ? 1 : 0;
  h.dTime = t;
  h.nFrameNo = n;
  return h;
}

std::string Payload(int i) { return "frame-" + std::to_string(i) + std::string(1000 + i, static_cast<char>('a' + i % 26)); }

class VxRelayTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(WaitFor([] { return vx::LiveObjects() == 0; })); }
};

// Answers the child's pending video request and sends n video frames.
VX_HANDLE AnswerAndSend(Site& child, const std::string& key, int n, int first = 1) {
  const auto v = H264Params();
  const VX_HANDLE video = child.node.RspDeviceVideo(0, key.c_str(), 1, 0, 0, &v, nullptr);
  for (int i = first; i < first + n; ++i) {
    const std::string d = Payload(i);
    const auto h = Header(i == first, 40.0 * i, static_cast<unsigned>(i));
    child.node.ReportAVData(video, key.c_str(), 1, 0, 0, reinterpret_cast<const unsigned char*>(d.data()),
                            static_cast<int>(d.size()), &h);
  }
  return video;
}

}  // namespace

TEST_F(VxRelayTest, OneDeviceStreamServesEveryParentAndTheLastViewerClosesIt) {
  Site child, p1, p2;
  const int port = child.Serve();
  const VX_HANDLE h1 = p1.LoginTo(port), h2 = p2.LoginTo(port);
  ASSERT_NE(0, h1);
  ASSERT_NE(0, h2);
  Sink s1, s2;
  p1.node.SetRealDataCallback(LiveCb, kCam.c_str(), 1, 0, &s1);
  p2.node.SetRealDataCallback(LiveCb, kCam.c_str(), 1, 0, &s2);

  p1.node.InviteDeviceVideo(h1, kCam.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_VIDEO_REQUEST) == 1; }));
  const auto req = child.wnd.Obj<VX_VIDEO_REQUEST>(WM_VX_VIDEO_REQUEST);
  EXPECT_EQ(kCam, req.szKey);
  EXPECT_EQ(1, req.nStream);

  // The description first, then the frames with their headers, in order.
  const VX_HANDLE video = AnswerAndSend(child, kCam, 3);
  ASSERT_NE(0, video);
  ASSERT_TRUE(WaitFor([&] { return p1.wnd.Count(WM_VX_VIDEO_RESPONSE) == 1 && s1.count == 3; }));
  EXPECT_EQ(vxproto::kVideoOk, p1.wnd.Last(WM_VX_VIDEO_RESPONSE)->lParam);
  const auto answer = p1.wnd.Obj<VX_VIDEO_ANSWER>(WM_VX_VIDEO_RESPONSE);
  EXPECT_STREQ("H264", answer.video.codec);
  EXPECT_EQ(704, answer.video.width);
  EXPECT_EQ(kCam, answer.szKey);
  auto frames = s1.Take();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Payload(i + 1), frames[i].data);
    EXPECT_EQ(static_cast<unsigned>(i + 1), frames[i].header.nFrameNo);
    EXPECT_EQ(40.0 * (i + 1), frames[i].header.dTime);
    EXPECT_EQ(i == 0 ? 1u : 0u, frames[i].header.nKeyFrame);
  }

  // A second parent: answered at once from the open stream, no second open.
  p2.node.InviteDeviceVideo(h2, kCam.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return p2.wnd.Count(WM_VX_VIDEO_RESPONSE) == 1; }));
  EXPECT_EQ(1, child.wnd.Count(WM_VX_VIDEO_REQUEST));
  const std::string d = Payload(9);
  auto hk = Header(true, 400, 4);
  child.node.ReportAVData(video, kCam.c_str(), 1, 0, 0, reinterpret_cast<const unsigned char*>(d.data()),
                          static_cast<int>(d.size()), &hk);
  ASSERT_TRUE(WaitFor([&] { return s1.count == 4 && s2.count == 1; }));

  // The first leaves: the stream stays for the second; nothing more reaches
  // the first once its close returned.
  p1.node.InviteCloseDeviceVideo(h1, kCam.c_str(), 1, 0);
  const int after = s1.count;
  child.node.ReportAVData(video, kCam.c_str(), 1, 0, 0, reinterpret_cast<const unsigned char*>(d.data()),
                          static_cast<int>(d.size()), &hk);
  ASSERT_TRUE(WaitFor([&] { return s2.count == 2; }));
  EXPECT_EQ(after, s1.count.load());
  EXPECT_EQ(0, child.wnd.Count(WM_VX_VIDEO_CLOSE));

  // The last leaves: the child is told to close the stream, once.
  p2.node.InviteCloseDeviceVideo(h2, kCam.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_VIDEO_CLOSE) == 1; }));
  EXPECT_EQ(kCam, child.wnd.Obj<VX_VIDEO_REQUEST>(WM_VX_VIDEO_CLOSE).szKey);
  child.node.CloseDeviceVideo(video);
}

TEST_F(VxRelayTest, ChannelUserLimitIsRefusedAtTheParentAndADisconnectClosesWhatItHadOpen) {
  Site child, p1, p2;
  const int port = child.Serve(1);
  const VX_HANDLE h1 = p1.LoginTo(port), h2 = p2.LoginTo(port);
  ASSERT_NE(0, h1);
  ASSERT_NE(0, h2);

  p1.node.InviteDeviceVideo(h1, kCam.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_VIDEO_REQUEST) == 1; }));
  p2.node.InviteDeviceVideo(h2, kCam2.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return p2.wnd.Count(WM_VX_VIDEO_RESPONSE) == 1; }));
  EXPECT_EQ(vxproto::kVideoChannelLimit, p2.wnd.Last(WM_VX_VIDEO_RESPONSE)->lParam);
  const auto refused = p2.wnd.Obj<VX_VIDEO_ANSWER>(WM_VX_VIDEO_RESPONSE);
  EXPECT_EQ(kCam2, refused.szKey);
  EXPECT_EQ(0, refused.video.width);
  EXPECT_EQ(1, child.wnd.Count(WM_VX_VIDEO_REQUEST));

  // A refusal by the child's application reaches the parent as such.
  p2.node.InviteCloseDeviceVideo(h2, kCam2.c_str(), 1, 0);
  child.node.RspDeviceVideo(1, kCam.c_str(), 1, 0, 0, nullptr, nullptr);
  ASSERT_TRUE(WaitFor([&] { return p1.wnd.Count(WM_VX_VIDEO_RESPONSE) == 1; }));
  EXPECT_EQ(vxproto::kVideoRefused, p1.wnd.Last(WM_VX_VIDEO_RESPONSE)->lParam);

  // Raised limit; the parent that goes away closes what it watched.
  ASSERT_EQ(1, child.node.ModifyChannelCount(2, 10));
  p1.node.InviteDeviceVideo(h1, kCam.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_VIDEO_REQUEST) == 2; }));
  const VX_HANDLE video = AnswerAndSend(child, kCam, 1);
  ASSERT_TRUE(WaitFor([&] { return p1.wnd.Count(WM_VX_VIDEO_RESPONSE) == 2; }));
  p1.node.LoginOut(h1);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_VIDEO_CLOSE) == 1; }));
  EXPECT_EQ(kCam, child.wnd.Obj<VX_VIDEO_REQUEST>(WM_VX_VIDEO_CLOSE).szKey);
  child.node.CloseDeviceVideo(video);

  // The stream ended at the child: a parent still watching is told.
  Sink s2;
  p2.node.SetRealDataCallback(LiveCb, kCam.c_str(), 1, 0, &s2);
  p2.node.InviteDeviceVideo(h2, kCam.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_VIDEO_REQUEST) == 3; }));
  const VX_HANDLE v2 = AnswerAndSend(child, kCam, 2);
  ASSERT_TRUE(WaitFor([&] { return s2.count == 2; }));
  child.node.CloseDeviceVideo(v2);
  ASSERT_TRUE(WaitFor([&] { return p2.wnd.Count(WM_VX_VIDEO_RESPONSE) == 3; }));
  EXPECT_EQ(vxproto::kVideoEndedResult, p2.wnd.Last(WM_VX_VIDEO_RESPONSE)->lParam);
  p2.node.SetRealDataCallback(nullptr, kCam.c_str(), 1, 0, nullptr);
}

namespace {

// C lists a camera of its own; M logs in to C and reads its list; G logs in
// to M. Returns the handles M->C and G->M.
struct ThreeLevels {
  Site c, m, g;
  VX_HANDLE mc = 0, gm = 0;
  void Build() {
    const int cport = c.Serve();
    mc = m.LoginTo(cport);
    ASSERT_NE(0, mc);
    ASSERT_EQ(1, m.node.InviteDeviceList(mc));
    ASSERT_TRUE(WaitFor([&] { return c.wnd.Count(WM_VX_DEVLIST_REQUEST) == 1; }));
    VSS_DEV_ITEM it{};
    it.nKind = 1;
    std::strcpy(it.szAddress, "192.168.46.10");
    std::strcpy(it.szName, "door");
    std::strcpy(it.szNodeMac, kChildMac);
    it.nIndex = 1;
    it.nState = 1;
    c.node.RspDeviceList(0, static_cast<int>(c.wnd.Last(WM_VX_DEVLIST_REQUEST)->lParam), &it, 1);
    ASSERT_TRUE(WaitFor([&] { return m.wnd.Count(WM_VX_DEVLIST_RESPONSE) == 1; }));
    gm = g.LoginTo(m.Serve());
    ASSERT_NE(0, gm);
  }
};

}  // namespace

TEST_F(VxRelayTest, AGrandparentWatchesAGrandchildsCameraThroughTheMiddleNode) {
  ThreeLevels t;
  t.Build();
  Sink sg, sm;
  t.g.node.SetRealDataCallback(LiveCb, kCam.c_str(), 1, 0, &sg);
  t.g.node.InviteDeviceVideo(t.gm, kCam.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_VIDEO_REQUEST) == 1; }));
  EXPECT_EQ(0, t.m.wnd.Count(WM_VX_VIDEO_REQUEST));  // the middle passes it on
  const VX_HANDLE video = AnswerAndSend(t.c, kCam, 3);
  ASSERT_TRUE(WaitFor([&] { return t.g.wnd.Count(WM_VX_VIDEO_RESPONSE) == 1 && sg.count == 3; }));
  EXPECT_STREQ("H264", t.g.wnd.Obj<VX_VIDEO_ANSWER>(WM_VX_VIDEO_RESPONSE).video.codec);
  EXPECT_EQ(Payload(3), sg.Take()[2].data);

  // The middle's own pane joins the same stream: no second open at C.
  t.m.node.SetRealDataCallback(LiveCb, kCam.c_str(), 1, 0, &sm);
  t.m.node.InviteDeviceVideo(t.mc, kCam.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return t.m.wnd.Count(WM_VX_VIDEO_RESPONSE) == 1; }));
  AnswerAndSend(t.c, kCam, 1, 4);  // the same stream, described again
  ASSERT_TRUE(WaitFor([&] { return sm.count >= 1 && sg.count == 4; }));
  EXPECT_EQ(1, t.c.wnd.Count(WM_VX_VIDEO_REQUEST));

  // The grandparent leaves: the middle still watches, C keeps the stream;
  // then the middle leaves and C closes it.
  t.g.node.InviteCloseDeviceVideo(t.gm, kCam.c_str(), 1, 0);
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(0, t.c.wnd.Count(WM_VX_VIDEO_CLOSE));
  t.m.node.InviteCloseDeviceVideo(t.mc, kCam.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_VIDEO_CLOSE) == 1; }));
  t.c.node.CloseDeviceVideo(video);

  // C lost while G watches through M: G is told the stream ended.
  t.g.node.InviteDeviceVideo(t.gm, kCam.c_str(), 1, 0);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_VIDEO_REQUEST) == 2; }));
  AnswerAndSend(t.c, kCam, 1);
  ASSERT_TRUE(WaitFor([&] { return t.g.wnd.Count(WM_VX_VIDEO_RESPONSE) == 2; }));
  t.c.node.StopVX();
  ASSERT_TRUE(WaitFor([&] { return t.g.wnd.Count(WM_VX_VIDEO_RESPONSE) == 3; }));
  EXPECT_EQ(vxproto::kVideoEndedResult, t.g.wnd.Last(WM_VX_VIDEO_RESPONSE)->lParam);
  t.g.node.SetRealDataCallback(nullptr, kCam.c_str(), 1, 0, nullptr);
  t.m.node.SetRealDataCallback(nullptr, kCam.c_str(), 1, 0, nullptr);
}

TEST_F(VxRelayTest, CameraControlReachesTheChildAndThePresetListOnlyTheParentThatAsked) {
  ThreeLevels t;
  t.Build();
  // Through the middle node: direction, advanced command, preset.
  VX_PTZ_REQUEST r{};
  std::strcpy(r.szKey, kCam.c_str());
  r.direction = {5, 6, kVxPtzLeftUp};
  t.g.node.SendPtz(t.gm, vxproto::kPtzDirection, r);
  VX_PTZ_REQUEST a{};
  std::strcpy(a.szKey, kCam.c_str());
  a.advance.nCode = 28;
  t.g.node.SendPtz(t.gm, vxproto::kPtzAdvance, a);
  VX_PTZ_REQUEST p{};
  std::strcpy(p.szKey, kCam.c_str());
  std::strcpy(p.preset.szPreset, "3#08:00-09:30");
  p.preset.nMode = 1;
  t.g.node.SendPtz(t.gm, vxproto::kPtzPreset, p);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_PTZ_PRESET) == 1; }));
  const auto dir = t.c.wnd.Obj<VX_PTZ_REQUEST>(WM_VX_PTZ_DIRECTION);
  EXPECT_EQ(kVxPtzLeftUp, dir.direction.nDirection);
  EXPECT_EQ(5, dir.direction.nPanSpeed);
  EXPECT_EQ(6, dir.direction.nTiltSpeed);
  EXPECT_EQ(28, t.c.wnd.Obj<VX_PTZ_REQUEST>(WM_VX_PTZ_ADVANCE).advance.nCode);
  EXPECT_STREQ("3#08:00-09:30", t.c.wnd.Obj<VX_PTZ_REQUEST>(WM_VX_PTZ_PRESET).preset.szPreset);
  EXPECT_EQ(1, t.c.wnd.Obj<VX_PTZ_REQUEST>(WM_VX_PTZ_PRESET).preset.nMode);
  EXPECT_EQ(0, t.m.wnd.Count(WM_VX_PTZ_DIRECTION));

  // The preset list: G asks, M does not; only G is answered. An answer
  // nobody asked for goes nowhere.
  VX_PTZ_REQUEST q{};
  std::strcpy(q.szKey, kCam.c_str());
  t.g.node.SendPtz(t.gm, vxproto::kPresetListAsk, q);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_PRESET_LIST_REQUEST) == 1; }));
  t.c.node.RspInvitePreset(kCam.c_str(), 0, "1|2|7|");
  ASSERT_TRUE(WaitFor([&] { return t.g.wnd.Count(WM_VX_PRESET_LIST_RESPONSE) == 1; }));
  EXPECT_STREQ("1|2|7|", t.g.wnd.Obj<VX_PRESET_LIST_ANSWER>(WM_VX_PRESET_LIST_RESPONSE).szList);
  t.c.node.RspInvitePreset(kCam.c_str(), 0, "again");
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(1, t.g.wnd.Count(WM_VX_PRESET_LIST_RESPONSE));
  EXPECT_EQ(0, t.m.wnd.Count(WM_VX_PRESET_LIST_RESPONSE));
}

TEST_F(VxRelayTest, SearchesAreAnsweredToTheParentThatAskedThroughTheMiddleNode) {
  ThreeLevels t;
  t.Build();
  // A second grandparent: both number their requests from the same start.
  Site g2;
  const VX_HANDLE g2m = g2.LoginTo(t.m.node.ServicePort());
  ASSERT_NE(0, g2m);
  VX_SEARCH_REQUEST s{};
  std::strcpy(s.szKey, kCam.c_str());
  s.nStream = 1;
  s.nChannel = 0;
  s.nSource = 1;
  std::strcpy(s.szStartTime, "2026-12-15 00:00:00");
  t.g.node.InviteReplaySearch(t.gm, s);
  s.nStream = 0;
  g2.node.InviteReplaySearch(g2m, s);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_REC_SEARCH_REQUEST) == 2; }));
  // Told apart by the stream each asked for (G main, G2 sub).
  auto a1 = vxproto::ParseExact<VX_SEARCH_REQUEST>(t.c.wnd.got[t.c.wnd.got.size() - 2].object);
  auto a2 = vxproto::ParseExact<VX_SEARCH_REQUEST>(t.c.wnd.got.back().object);
  ASSERT_TRUE(a1 && a2);
  if (a1->nStream != 1) std::swap(a1, a2);
  const auto r1 = a1;
  const auto r2 = *a2;
  EXPECT_NE(r1->nRequestId, r2.nRequestId);
  EXPECT_STREQ("2026-12-15 00:00:00", r2.szStartTime);
  const int conn = static_cast<int>(t.c.wnd.Last(WM_VX_REC_SEARCH_REQUEST)->lParam);
  // Answered in the other order: each answer still reaches its own asker.
  t.c.node.RspReplaySearch(0, r2.nRequestId, conn, kCam.c_str(), 3, 1, 1, "/rec/b.avi?200|");
  t.c.node.RspReplaySearch(0, r1->nRequestId, conn, kCam.c_str(), 3, 1, 1, "/rec/a.avi?100|");
  ASSERT_TRUE(WaitFor([&] {
    return t.g.wnd.Count(WM_VX_REC_SEARCH_RESPONSE) == 1 && g2.wnd.Count(WM_VX_REC_SEARCH_RESPONSE) == 1;
  }));
  EXPECT_EQ("/rec/a.avi?100|", t.g.wnd.Last(WM_VX_REC_SEARCH_RESPONSE)->text);
  EXPECT_EQ("/rec/b.avi?200|", g2.wnd.Last(WM_VX_REC_SEARCH_RESPONSE)->text);
  EXPECT_EQ(1, t.g.wnd.Obj<VX_SEARCH_ANSWER>(WM_VX_REC_SEARCH_RESPONSE).nStream);
  EXPECT_EQ(0, g2.wnd.Obj<VX_SEARCH_ANSWER>(WM_VX_REC_SEARCH_RESPONSE).nStream);

  // The day search: the minute map comes back to the asker.
  VX_DATE_SEARCH_REQUEST d{};
  std::strcpy(d.szKey, kCam.c_str());
  d.nYear = 2026;
  d.nMonth = 12;
  d.nDay = 15;
  t.g.node.InviteReplaySearchByDate(t.gm, d);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_DATE_SEARCH_REQUEST) == 1; }));
  const auto dq = t.c.wnd.Obj<VX_DATE_SEARCH_REQUEST>(WM_VX_DATE_SEARCH_REQUEST);
  EXPECT_EQ(15, dq.nDay);
  std::string map(1440, 'C');
  map.replace(600, 60, std::string(60, 'S'));
  const double day = 46371.0;
  t.c.node.RspReplaySearchByDate(0, dq.nRequestId, static_cast<int>(t.c.wnd.Last(WM_VX_DATE_SEARCH_REQUEST)->lParam),
                                 &dq, 0, map.c_str(), &day);
  ASSERT_TRUE(WaitFor([&] { return t.g.wnd.Count(WM_VX_DATE_SEARCH_RESPONSE) == 1; }));
  EXPECT_EQ(map, t.g.wnd.Last(WM_VX_DATE_SEARCH_RESPONSE)->text);
  EXPECT_EQ(12, t.g.wnd.Obj<VX_DATE_SEARCH_ANSWER>(WM_VX_DATE_SEARCH_RESPONSE).nMonth);
  EXPECT_EQ(0, g2.wnd.Count(WM_VX_DATE_SEARCH_RESPONSE));
}

TEST_F(VxRelayTest, ReplayAndDownloadCarryTheirDataAndEndWhenTheParentGoes) {
  Site child, parent;
  const int port = child.Serve();
  const VX_HANDLE h = parent.LoginTo(port);
  ASSERT_NE(0, h);
  Sink replay, dload;
  parent.node.SetRealReplayCallback(ReplayCb, &replay);
  parent.node.SetDownloadRealDataCallback(DloadCb, &dload);
  const char* path = "/rec/2026/12/15/080000-vv1.avi";

  parent.node.InviteReplayStart(h, kCam.c_str(), 1, 0, path);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_REPLAY_REQUEST) == 1; }));
  const auto rq = child.wnd.Obj<VX_FILE_REQUEST>(WM_VX_REPLAY_REQUEST);
  const int conn = static_cast<int>(child.wnd.Last(WM_VX_REPLAY_REQUEST)->lParam);
  EXPECT_STREQ(path, rq.szFilePath);
  const auto v = H264Params();
  child.node.RspReplayStart(0, rq.nRequestId, conn, &rq, 1, 0, &v, nullptr, path, 60);
  for (int i = 1; i <= 3; ++i) {
    const std::string d = Payload(i);
    const auto hd = Header(i == 1, 1000.0 * i, static_cast<unsigned>(i));
    child.node.ReportReplayData(rq.nRequestId, conn, kCam.c_str(), 1, 0, 0,
                                reinterpret_cast<const unsigned char*>(d.data()), static_cast<int>(d.size()), &hd, path);
  }
  ASSERT_TRUE(WaitFor([&] { return parent.wnd.Count(WM_VX_REPLAY_RESPONSE) == 1 && replay.count == 3; }));
  const auto ra = parent.wnd.Obj<VX_REPLAY_ANSWER>(WM_VX_REPLAY_RESPONSE);
  EXPECT_EQ(0, ra.nResult);
  EXPECT_EQ(60, ra.nLength);
  EXPECT_STREQ("H264", ra.video.codec);
  EXPECT_EQ(Payload(2), replay.Take()[1].data);
  EXPECT_EQ(path, replay.Take()[1].path);
  EXPECT_EQ(2000.0, replay.Take()[1].header.dTime);

  // Transport: pause, seek, speed reach the child's worker with the path.
  parent.node.ReplayControl(h, kCam.c_str(), 1, 0, WM_VX_REPLAY_CONTROL, 3, path);
  parent.node.ReplayControl(h, kCam.c_str(), 1, 0, WM_VX_REPLAY_SEEK, 42, path);
  parent.node.ReplayControl(h, kCam.c_str(), 1, 0, WM_VX_REPLAY_SPEED, 2, path);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_REPLAY_SPEED) == 1; }));
  EXPECT_EQ(3, child.wnd.Obj<VX_REPLAY_CONTROL>(WM_VX_REPLAY_CONTROL).nValue);
  EXPECT_EQ(42, child.wnd.Obj<VX_REPLAY_CONTROL>(WM_VX_REPLAY_SEEK).nValue);
  EXPECT_STREQ(path, child.wnd.Obj<VX_REPLAY_CONTROL>(WM_VX_REPLAY_SPEED).szFilePath);
  EXPECT_EQ(conn, child.wnd.Last(WM_VX_REPLAY_SPEED)->lParam);

  // A download: offsets and the total reach the callback whole.
  ASSERT_EQ(1, parent.node.InviteDloadStart(h, kCam.c_str(), 1, 0, path));
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_DOWNLOAD_REQUEST) == 1; }));
  const auto dq = child.wnd.Obj<VX_FILE_REQUEST>(WM_VX_DOWNLOAD_REQUEST);
  child.node.RspDloadStart(0, dq.nRequestId, conn, &dq, 1, 0, 30000, path);
  std::string whole;
  for (int off = 0; off < 30000; off += 15360) {
    const std::string chunk(std::min(15360, 30000 - off), static_cast<char>('A' + off % 7));
    whole += chunk;
    child.node.ReportDloadData(dq.nRequestId, conn, kCam.c_str(), 1, 0,
                               reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<int>(chunk.size()),
                               off, 30000, path);
  }
  ASSERT_TRUE(WaitFor([&] { return dload.count == 2; }));
  std::string got;
  for (auto& f : dload.Take()) {
    EXPECT_EQ(static_cast<std::int64_t>(got.size()), f.offset);
    EXPECT_EQ(30000, f.total);
    got += f.data;
  }
  EXPECT_EQ(whole, got);

  // The parent goes away with the replay and a second download running: the
  // child's application is told to stop both, for that connection.
  ASSERT_EQ(1, parent.node.InviteDloadStart(h, kCam.c_str(), 1, 0, "/rec/other.avi"));
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_DOWNLOAD_REQUEST) == 2; }));
  child.node.NotifyDloadStop(dq.nRequestId, conn, kCam.c_str(), 1, 0, path);  // the first one finished
  ASSERT_TRUE(WaitFor([&] { return parent.wnd.Count(WM_VX_DOWNLOAD_FINISHED) == 1; }));
  parent.node.LoginOut(h);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_DOWNLOAD_STOP) == 1; }));
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_REPLAY_CONTROL) == 2; }));
  EXPECT_EQ(5, child.wnd.Obj<VX_REPLAY_CONTROL>(WM_VX_REPLAY_CONTROL).nValue);
  EXPECT_STREQ(path, child.wnd.Obj<VX_REPLAY_CONTROL>(WM_VX_REPLAY_CONTROL).szFilePath);
  EXPECT_STREQ("/rec/other.avi", child.wnd.Obj<VX_REPLAY_CONTROL>(WM_VX_DOWNLOAD_STOP).szFilePath);
  EXPECT_EQ(conn, child.wnd.Last(WM_VX_DOWNLOAD_STOP)->lParam);
  // Late data for the gone parent goes nowhere and breaks nothing.
  const std::string d = Payload(1);
  child.node.ReportReplayData(rq.nRequestId, conn, kCam.c_str(), 1, 0, 0,
                              reinterpret_cast<const unsigned char*>(d.data()), static_cast<int>(d.size()), nullptr,
                              path);
  parent.node.SetRealReplayCallback(nullptr, nullptr);
  parent.node.SetDownloadRealDataCallback(nullptr, nullptr);
}

TEST_F(VxRelayTest, ReplayByDateThroughTheMiddleNodeEndsAtTheChildWhenTheGrandparentGoes) {
  ThreeLevels t;
  t.Build();
  Sink sink;
  struct Ctx {
    Sink* sink;
    std::atomic<int> first{0};
    std::atomic<int> withVideo{0};
  } ctx{&sink};
  t.g.node.SetReplayByDateCallback(
      [](int, const char*, int, int ch, int kind, const unsigned char* data, int size, const VX_FRAME_HEADER* h,
         const media::VideoParams* v, const media::AudioParams*, int first, int, int start, void* c) {
        auto* x = static_cast<Ctx*>(c);
        x->first += first;
        x->withVideo += v != nullptr;
        x->sink->Add({kind, std::string(reinterpret_cast<const char*>(data), size), *h, std::to_string(ch + start)});
        return 1;
      },
      &ctx);
  t.g.node.InviteReplayStartByDate(t.gm, kCam.c_str(), 0, 2026, 12, 15, 8 * 3600);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_DATE_REPLAY_REQUEST) == 1; }));
  const auto q = t.c.wnd.Obj<VX_DATE_REPLAY_REQUEST>(WM_VX_DATE_REPLAY_REQUEST);
  EXPECT_EQ(8 * 3600, q.nStartSecond);
  EXPECT_EQ(15, q.nDay);
  const int conn = static_cast<int>(t.c.wnd.Last(WM_VX_DATE_REPLAY_REQUEST)->lParam);
  const auto v = H264Params();
  for (int i = 1; i <= 2; ++i) {
    const std::string d = Payload(i);
    const auto hd = Header(i == 1, 0, static_cast<unsigned>(i));
    t.c.node.ReportReplayDataByDate(q.nRequestId, conn, &q, 0, 0, reinterpret_cast<const unsigned char*>(d.data()),
                                    static_cast<int>(d.size()), &hd, i == 1 ? &v : nullptr, nullptr, i == 1, 600,
                                    8 * 3600);
  }
  ASSERT_TRUE(WaitFor([&] { return sink.count == 2; }));
  EXPECT_EQ(1, ctx.first.load());
  EXPECT_EQ(1, ctx.withVideo.load());
  t.g.node.DateReplayControl(t.gm, kCam.c_str(), 0, WM_VX_DATE_REPLAY_SEEK, 9 * 3600);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_DATE_REPLAY_SEEK) == 1; }));
  EXPECT_EQ(9 * 3600, t.c.wnd.Obj<VX_CHANNEL_NOTICE>(WM_VX_DATE_REPLAY_SEEK).nValue);

  // G goes away: M stops the replay at C.
  t.g.node.LoginOut(t.gm);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_DATE_REPLAY_CONTROL) == 1; }));
  EXPECT_EQ(5, t.c.wnd.Obj<VX_CHANNEL_NOTICE>(WM_VX_DATE_REPLAY_CONTROL).nValue);
  t.g.node.SetReplayByDateCallback(nullptr, nullptr);
}

namespace {

// A file's bytes, not a multiple of the download chunk.
std::string FileBytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

// What the child's download worker does: the answer, the bytes in 15,360-byte
// chunks a few ms apart, the end.
void ServeDownload(Site& child, const VX_FILE_REQUEST& q, int conn, const std::string& file, int pauseMs) {
  const char* path = q.szFilePath;
  child.node.RspDloadStart(0, q.nRequestId, conn, &q, 1, 0, static_cast<std::int64_t>(file.size()), path);
  for (std::size_t off = 0; off < file.size(); off += 15360) {
    const std::size_t n = std::min<std::size_t>(15360, file.size() - off);
    child.node.ReportDloadData(q.nRequestId, conn, q.szKey, 1, 0,
                               reinterpret_cast<const unsigned char*>(file.data() + off), static_cast<int>(n),
                               static_cast<std::int64_t>(off), static_cast<std::int64_t>(file.size()), path);
    if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  child.node.NotifyDloadStop(q.nRequestId, conn, q.szKey, 1, 0, path);
}

}  // namespace

TEST_F(VxRelayTest, TheEndOfADownloadNeverOvertakesItsLastBytes) {
  Site child, parent;
  const int port = child.Serve();
  const VX_HANDLE h = parent.LoginTo(port);
  ASSERT_NE(0, h);
  // The parent's callback writes slowly (a busy disk): the end notice must
  // still come after the last chunk was taken.
  struct Copy {
    std::mutex m;
    std::string bytes;
  } copy;
  parent.node.SetDownloadRealDataCallback(
      [](int, int, int, int, int, const unsigned char* data, int length, std::int64_t offset, std::int64_t,
         const char*, void* ctx) {
        auto* c = static_cast<Copy*>(ctx);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        std::lock_guard<std::mutex> lock(c->m);
        if (offset == static_cast<std::int64_t>(c->bytes.size()))
          c->bytes.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        return 1;
      },
      &copy);
  const std::string file = FileBytes(15360 * 20 + 1237);
  std::vector<std::size_t> atEnd;
  parent.wnd.onMessage = [&](UINT msg) {
    if (msg != WM_VX_DOWNLOAD_FINISHED) return;
    std::lock_guard<std::mutex> lock(copy.m);
    atEnd.push_back(copy.bytes == file ? file.size() : copy.bytes.size());
  };
  for (int round = 1; round <= 10; ++round) {
    {
      std::lock_guard<std::mutex> lock(copy.m);
      copy.bytes.clear();
    }
    const std::string path = "/rec/2026/12/16/0800" + std::to_string(round) + "-odd.avi";
    ASSERT_EQ(1, parent.node.InviteDloadStart(h, kCam.c_str(), 1, 0, path.c_str()));
    ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_DOWNLOAD_REQUEST) == round; }));
    const auto q = child.wnd.Obj<VX_FILE_REQUEST>(WM_VX_DOWNLOAD_REQUEST);
    std::thread worker(ServeDownload, std::ref(child), q,
                       static_cast<int>(child.wnd.Last(WM_VX_DOWNLOAD_REQUEST)->lParam), std::cref(file), 0);
    ASSERT_TRUE(WaitFor([&] { return parent.wnd.Count(WM_VX_DOWNLOAD_FINISHED) == round; }, 20000));
    worker.join();
    EXPECT_EQ(file.size(), atEnd.back()) << "round " << round;
  }
  parent.node.SetDownloadRealDataCallback(nullptr, nullptr);
}

namespace {

// A parent on a slow link, written from the protocol: it logs in, watches a
// camera, downloads a file and reads at most `rate` bytes a second.
struct SlowParent {
  int fd = -1;
  std::uint32_t seq = 0;
  vxproto::FrameReader reader;
  ~SlowParent() {
    if (fd >= 0) close(fd);
  }
  bool Connect(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 16 * 1024;  // a small window, as a slow link keeps
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, kLoop, &sa.sin_addr);
    return connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  void Send(std::uint8_t type, const std::string& body) {
    seq = vxproto::NextSeq(seq);
    const std::string f = vxproto::Encode(type, seq, body);
    (void)!send(fd, f.data(), f.size(), MSG_NOSIGNAL);
  }
  // Reads up to `max` bytes into the reader; false when the connection ended.
  bool ReadSome(std::size_t max) {
    char buf[64 * 1024];
    const ssize_t n = recv(fd, buf, std::min(max, sizeof buf), 0);
    if (n <= 0) return false;
    reader.Feed(buf, static_cast<std::size_t>(n));
    return true;
  }
  bool NextFrame(vxproto::Frame& f) {
    for (;;) {
      const auto r = reader.Next(f);
      if (r == vxproto::FrameReader::Result::kFrame) return true;
      if (r == vxproto::FrameReader::Result::kError || !ReadSome(64 * 1024)) return false;
    }
  }
  VX_FILE_REQUEST AskDownload(const char* path, int requestId) {
    VX_FILE_REQUEST q{};
    std::strcpy(q.szKey, kCam.c_str());
    q.nStream = 1;
    std::strcpy(q.szFilePath, path);
    q.nRequestId = requestId;
    Send(vxproto::kDloadStart, std::string(reinterpret_cast<const char*>(&q), sizeof q));
    return q;
  }
  bool Login() {
    vxproto::Frame f;
    if (!NextFrame(f) || f.type != vxproto::kHello) return false;
    const auto nonce = vxproto::ParseHello(f.body);
    if (!nonce) return false;
    Send(vxproto::kLogin, vxproto::MakeLogin("admin", vxproto::LoginProof(kDigest, *nonce)));
    return NextFrame(f) && f.type == vxproto::kLoginResult && vxproto::ParseInt(f.body) == vxproto::kLoginOk;
  }
};

// Connects and logs in from a thread of its own: the child's check needs this one.
bool LoggedIn(SlowParent& parent, int port) {
  if (!parent.Connect(port)) return false;
  auto login = std::async(std::launch::async, [&] { return parent.Login(); });
  if (!WaitFor([&] { return login.wait_for(std::chrono::seconds(0)) == std::future_status::ready; })) return false;
  return login.get();
}

long long SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TEST_F(VxRelayTest, ADownloadReadSlowlyCompletesWhileTheParentsRelayKeepsPlaying) {
  Site child;
  const int port = child.Serve();
  SlowParent parent;
  ASSERT_TRUE(LoggedIn(parent, port));

  // The camera: 25 frames a second of 2,000 bytes, each carrying when it was
  // sent; a key frame each second.
  VX_VIDEO_REQUEST vq{};
  std::strcpy(vq.szKey, kCam.c_str());
  vq.nStream = 1;
  parent.Send(vxproto::kVideoOpen, std::string(reinterpret_cast<const char*>(&vq), sizeof vq));
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_VIDEO_REQUEST) == 1; }));
  const auto v = H264Params();
  const VX_HANDLE video = child.node.RspDeviceVideo(0, kCam.c_str(), 1, 0, 0, &v, nullptr);
  std::atomic<bool> camera{true};
  std::thread cam([&] {
    for (unsigned i = 1; camera; ++i) {
      std::string d = std::to_string(SteadyMs());
      d.resize(2000, 'v');
      const auto hd = Header(i % 25 == 1, 40.0 * i, i);
      child.node.ReportAVData(video, kCam.c_str(), 1, 0, 0, reinterpret_cast<const unsigned char*>(d.data()),
                              static_cast<int>(d.size()), &hd);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });

  // A file of 1 MB asked for, sent by the worker as fast as it may.
  parent.AskDownload("/rec/2026/12/16/090000-big.avi", 77);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_DOWNLOAD_REQUEST) == 1; }));
  const auto q = child.wnd.Obj<VX_FILE_REQUEST>(WM_VX_DOWNLOAD_REQUEST);
  const std::string file = FileBytes(1000 * 1000 + 333);
  std::thread worker(ServeDownload, std::ref(child), q,
                     static_cast<int>(child.wnd.Last(WM_VX_DOWNLOAD_REQUEST)->lParam), std::cref(file), 5);

  // Read at 200 kB/s: 4,000 bytes every 20 ms.
  std::string got;
  long long liveFrames = 0, worstDelay = 0;
  bool done = false, ended = false;
  const long long start = SteadyMs();
  while (!done && !ended && SteadyMs() - start < 30000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!parent.ReadSome(4000)) {
      ended = true;
      break;
    }
    vxproto::Frame f;
    for (;;) {
      const auto r = parent.reader.Next(f);
      if (r != vxproto::FrameReader::Result::kFrame) {
        ended = r == vxproto::FrameReader::Result::kError;
        break;
      }
      if (f.type == vxproto::kAvData) {
        ++liveFrames;
        const std::size_t at = sizeof(VX_CHANNEL_NOTICE) + sizeof(VX_FRAME_HEADER);
        worstDelay = std::max(worstDelay, SteadyMs() - std::atoll(f.body.c_str() + at));
      } else if (f.type == vxproto::kDloadData) {
        vxproto::DloadDataHead head{};
        std::size_t pos = 0;
        ASSERT_TRUE(vxproto::Unpack(f.body, pos, head));
        const std::int64_t offset = head.offset;  // a packed field: copied before it is compared
        ASSERT_EQ(static_cast<std::int64_t>(got.size()), offset);
        got.append(f.body, pos);
      } else if (f.type == vxproto::kDloadFinished) {
        done = true;
      }
    }
  }
  const long long took = SteadyMs() - start;
  camera = false;
  cam.join();
  worker.join();
  EXPECT_FALSE(ended) << "the child closed the connection";
  EXPECT_TRUE(done);
  EXPECT_TRUE(got == file) << got.size() << " of " << file.size() << " bytes";
  EXPECT_EQ(1, child.node.ParentCount());
  // The pictures went on the whole time, at most a little late.
  EXPECT_GE(liveFrames, took / 40 * 8 / 10) << "in " << took << " ms";
  EXPECT_LT(worstDelay, 1500) << "the worst frame's delay";
  std::printf("download of %zu bytes in %lld ms, %lld live frames, worst delay %lld ms\n", file.size(), took,
              liveFrames, worstDelay);
  child.node.CloseDeviceVideo(video);
}

TEST_F(VxRelayTest, AWorkerWaitingForAParentThatReadsNothingIsFreedByItsStop) {
  Site child;
  const int port = child.Serve();
  SlowParent parent;
  ASSERT_TRUE(LoggedIn(parent, port));
  const VX_FILE_REQUEST fq = parent.AskDownload("/rec/2026/12/16/100000-huge.avi", 5);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_DOWNLOAD_REQUEST) == 1; }));
  const auto q = child.wnd.Obj<VX_FILE_REQUEST>(WM_VX_DOWNLOAD_REQUEST);
  // 8 MB as fast as the worker may: it soon waits, the parent reading nothing.
  const std::string file = FileBytes(8 * 1000 * 1000);
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    ServeDownload(child, q, static_cast<int>(child.wnd.Last(WM_VX_DOWNLOAD_REQUEST)->lParam), file, 0);
    workerDone = true;
  });
  WaitFor([] { return false; }, 800);
  EXPECT_FALSE(workerDone.load());
  // The parent's stop: the worker's calls return at once from then on.
  VX_REPLAY_CONTROL c{};
  std::strcpy(c.szKey, kCam.c_str());
  c.nStream = 1;
  std::strcpy(c.szFilePath, fq.szFilePath);
  std::string stop;
  vxproto::Pack(stop, vxproto::ControlHead{0, 5});
  vxproto::Pack(stop, c);
  parent.Send(vxproto::kDloadStop, stop);
  EXPECT_TRUE(WaitFor([&] { return workerDone.load(); }, 5000));
  EXPECT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_DOWNLOAD_STOP) == 1; }));
  worker.join();
  EXPECT_EQ(1, child.node.ParentCount());
}

// A grandparent on a slow link downloads a file larger than what a middle
// node may keep for it: the middle node reads the child only as fast as the
// grandparent reads, so the child's worker waits instead of the middle node
// queueing the file, and the grandparent gets it whole.
TEST_F(VxRelayTest, AMiddleNodePacesADownloadToItsSlowGrandparent) {
  ThreeLevels t;
  t.Build();
  SlowParent g;
  ASSERT_TRUE(LoggedIn(g, t.m.node.ServicePort()));
  g.AskDownload("/rec/2026/12/17/080000-long.avi", 9);
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_DOWNLOAD_REQUEST) == 1; }));
  const auto q = t.c.wnd.Obj<VX_FILE_REQUEST>(WM_VX_DOWNLOAD_REQUEST);
  const std::string file = FileBytes(24 * 1024 * 1024 + 777);
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    ServeDownload(t.c, q, static_cast<int>(t.c.wnd.Last(WM_VX_DOWNLOAD_REQUEST)->lParam), file, 0);
    workerDone = true;
  });
  // The grandparent reads nothing for a while: far less than the file has
  // left the child's worker (a middle node reading on would have queued past
  // its bound and ended the session; the worker would be done).
  WaitFor([] { return false; }, 3000);
  EXPECT_FALSE(workerDone.load());
  // Then it reads in small steps until the end.
  std::string got;
  bool done = false, ended = false;
  while (!done && !ended) {
    vxproto::Frame f;
    if (!g.NextFrame(f)) {
      ended = true;
      break;
    }
    if (f.type == vxproto::kDloadData) {
      vxproto::DloadDataHead head{};
      std::size_t pos = 0;
      const bool read = vxproto::Unpack(f.body, pos, head);
      const std::int64_t offset = head.offset;
      EXPECT_TRUE(read && static_cast<std::int64_t>(got.size()) == offset) << "data at " << offset;
      if (!read || static_cast<std::int64_t>(got.size()) != offset) break;
      got.append(f.body, pos);
    } else if (f.type == vxproto::kDloadFinished) {
      done = true;
    } else if (f.type == vxproto::kDloadAnswer) {
      vxproto::DloadAnswerHead head{};
      std::size_t pos = 0;
      const bool read = vxproto::Unpack(f.body, pos, head);
      const std::int32_t result = head.result;
      EXPECT_TRUE(read && result == 0) << "the session ended";
      if (!read || result != 0) break;
    }
  }
  if (!done) {  // gone: the session ends at the child and frees its worker
    close(g.fd);
    g.fd = -1;
  }
  worker.join();
  EXPECT_FALSE(ended) << "the middle node closed the connection";
  EXPECT_TRUE(done);
  EXPECT_TRUE(got == file) << got.size() << " of " << file.size() << " bytes";
  EXPECT_EQ(2, t.m.node.ParentCount());  // the grandparent of the fixture and this one
}

namespace {

// Pictures a data callback saw: how many, and the longest gap between two
// from Measure() on.
struct Gaps {
  std::atomic<long long> last{0}, longest{0}, count{0};
  std::atomic<bool> measuring{false};
};

int GapCb(int, int, int, int kind, const unsigned char*, int, const VX_FRAME_HEADER*, void* ctx) {
  auto* g = static_cast<Gaps*>(ctx);
  if (kind != 0) return 1;
  const long long now = SteadyMs();
  const long long before = g->last.exchange(now);
  if (before && g->measuring) g->longest = std::max(g->longest.load(), now - before);
  ++g->count;
  return 1;
}

// C's camera watched through M by G and by M's own pane, each callback
// counting its gaps: 25 pictures a second of 2,000 bytes, a key frame each
// second, sent until Stop.
class WatchedCamera {
 public:
  WatchedCamera(ThreeLevels& t, Gaps& atG, Gaps& atM) : t_(t), atG_(atG), atM_(atM) {}
  ~WatchedCamera() { Stop(); }
  // False when C was not asked for the stream.
  bool Start() {
    t_.g.node.SetRealDataCallback(GapCb, kCam.c_str(), 1, 0, &atG_);
    t_.m.node.SetRealDataCallback(GapCb, kCam.c_str(), 1, 0, &atM_);
    t_.g.node.InviteDeviceVideo(t_.gm, kCam.c_str(), 1, 0);
    t_.m.node.InviteDeviceVideo(t_.mc, kCam.c_str(), 1, 0);
    if (!WaitFor([&] { return t_.c.wnd.Count(WM_VX_VIDEO_REQUEST) == 1; })) return false;
    const auto v = H264Params();
    video = t_.c.node.RspDeviceVideo(0, kCam.c_str(), 1, 0, 0, &v, nullptr);
    thread_ = std::thread([this] {
      const std::string d(2000, 'v');
      for (unsigned i = 1; on_; ++i) {
        const auto hd = Header(i % 25 == 1, 40.0 * i, i);
        t_.c.node.ReportAVData(video, kCam.c_str(), 1, 0, 0, reinterpret_cast<const unsigned char*>(d.data()),
                               static_cast<int>(d.size()), &hd);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
    return true;
  }
  void Stop() {
    on_ = false;
    if (thread_.joinable()) thread_.join();
  }

  VX_HANDLE video = 0;

 private:
  ThreeLevels& t_;
  Gaps& atG_;
  Gaps& atM_;
  std::atomic<bool> on_{true};
  std::thread thread_;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A download whose parent stops taking it for a while, then takes it all.
struct PausedCopy {
  std::mutex m;
  std::string bytes;
  bool inOrder = true;
  std::atomic<bool> paused{false}, resume{false};
};

int PausedCb(int, int, int, int, int, const unsigned char* data, int length, std::int64_t offset, std::int64_t,
             const char*, void* ctx) {
  auto* c = static_cast<PausedCopy*>(ctx);
  {
    std::lock_guard<std::mutex> lock(c->m);
    c->inOrder = c->inOrder && offset == static_cast<std::int64_t>(c->bytes.size());
    c->bytes.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  }
  if (!c->paused.exchange(true))
    while (!c->resume) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 1;
}

}  // namespace

// Three nodes: a parent P of the middle node M downloads a file of the child
// C and stops taking it for 12 s. Meanwhile the grandparent G and M's own
// pane watch C's camera through M, and C reports a state: the pictures keep
// their pace and the state arrives at once, as M never stops reading C for
// P's transfer. Then P takes the rest, and the file is whole.
TEST_F(VxRelayTest, AParentThatPausesItsDownloadHoldsBackOnlyItsOwnTransfer) {
  ThreeLevels t;
  t.Build();
  Site p;
  const VX_HANDLE pm = p.LoginTo(t.m.node.ServicePort());
  ASSERT_NE(0, pm);

  Gaps atG, atM;
  WatchedCamera cam(t, atG, atM);
  ASSERT_TRUE(cam.Start());
  ASSERT_TRUE(WaitFor([&] { return atG.count > 10 && atM.count > 10; }));
  atG.measuring = atM.measuring = true;
  WaitFor([] { return false; }, 3000);
  std::printf("longest picture gap before: %lld ms at G, %lld ms at M\n", atG.longest.load(), atM.longest.load());
  atG.longest = atM.longest = 0;

  PausedCopy copy;
  p.node.SetDownloadRealDataCallback(PausedCb, &copy);
  ASSERT_EQ(1, p.node.InviteDloadStart(pm, kCam.c_str(), 1, 0, "/rec/2026/12/17/090000-paused.avi"));
  ASSERT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_DOWNLOAD_REQUEST) == 1; }));
  const auto q = t.c.wnd.Obj<VX_FILE_REQUEST>(WM_VX_DOWNLOAD_REQUEST);
  const std::string file = FileBytes(6 * 1000 * 1000 + 55);
  std::thread worker(ServeDownload, std::ref(t.c), q, static_cast<int>(t.c.wnd.Last(WM_VX_DOWNLOAD_REQUEST)->lParam),
                     std::cref(file), 0);
  ASSERT_TRUE(WaitFor([&] { return copy.paused.load(); }));
  const double cpuBefore = CpuSeconds();
  WaitFor([] { return false; }, 6000);
  const int states = t.m.wnd.Count(WM_VX_DEV_STATE);
  t.c.node.ReportDeviceState(kCam.c_str(), 0, 1);
  EXPECT_TRUE(WaitFor([&] { return t.m.wnd.Count(WM_VX_DEV_STATE) > states; }, 1000)) << "C's state while P pauses";
  WaitFor([] { return false; }, 6000);
  const long long pausedG = atG.longest, pausedM = atM.longest;
  // The transfers waiting for credit keep no thread busy meanwhile (four
  // nodes' threads and the camera's in this process).
  const double pauseCpu = CpuSeconds() - cpuBefore;
  copy.resume = true;
  EXPECT_TRUE(WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(copy.m);
        return copy.bytes.size() == file.size();
      },
      30000));
  cam.Stop();
  worker.join();
  std::printf("longest picture gap while P paused: %lld ms at G, %lld ms at M; %.2f s of CPU in 12 s\n", pausedG,
              pausedM, pauseCpu);
  EXPECT_LT(pauseCpu, 3.0);
  // A connection M stopped reading would stop them for the whole pause; a
  // loaded machine may delay a picture by a few hundred ms.
  EXPECT_LT(pausedG, 1000);
  EXPECT_LT(pausedM, 1000);
  {
    std::lock_guard<std::mutex> lock(copy.m);
    EXPECT_TRUE(copy.inOrder);
    EXPECT_TRUE(copy.bytes == file) << copy.bytes.size() << " of " << file.size() << " bytes";
  }
  EXPECT_EQ(2, t.m.node.ParentCount());  // G and P
  t.c.node.CloseDeviceVideo(cam.video);
  p.node.SetDownloadRealDataCallback(nullptr, nullptr);
}

namespace {

// A field of this process's /proc status ("Threads", "VmRSS" in kB).
long ProcStatus(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long v = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') v = std::atol(line + n + 1);
  std::fclose(f);
  return v;
}

}  // namespace

// A parent of the middle node M, written from the protocol, starts ten times
// the bound of downloads of C's file, grants each a single byte and reads
// on (answering PING). M passes on only the bound and refuses the rest with
// result 1; C serves no more; what the nodes hold stays within the sessions'
// windows; and M's own pane of C's camera and the grandparent G's keep their
// pictures while the sessions open, wait and are dropped with the parent.
TEST_F(VxRelayTest, AParentStartingFarMoreSessionsThanTheBoundGetsOnlyTheBound) {
  ThreeLevels t;
  t.Build();
  Gaps atM, atG;
  WatchedCamera cam(t, atG, atM);
  ASSERT_TRUE(cam.Start());
  ASSERT_TRUE(WaitFor([&] { return atM.count > 10 && atG.count > 10; }));
  // How late a thread of this process wakes at worst meanwhile: what a
  // loaded machine alone takes from the pictures (told when they stall).
  std::atomic<long long> lateWake{0};
  std::atomic<bool> clock{true};
  std::thread sleeper([&] {
    long long before = SteadyMs();
    while (clock) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const long long now = SteadyMs();
      lateWake = std::max(lateWake.load(), now - before - 20);
      before = now;
    }
  });
  atM.measuring = atG.measuring = true;
  WaitFor([] { return false; }, 3000);
  const long long quietGap = atM.longest;
  atM.longest = atG.longest = 0;
  lateWake = 0;

  // C's application: a worker for each download it is asked for.
  const std::string file = FileBytes(8 * 1024 * 1024 + 99);
  // It looks at its window on the thread the window's messages arrive on.
  std::vector<std::thread> workers;
  QTimer app;
  QObject::connect(&app, &QTimer::timeout, [&] {
    const auto asked = t.c.wnd.All(WM_VX_DOWNLOAD_REQUEST);
    for (std::size_t i = workers.size(); i < asked.size(); ++i)
      workers.emplace_back(ServeDownload, std::ref(t.c), asked[i].As<VX_FILE_REQUEST>(),
                           static_cast<int>(asked[i].lParam), std::cref(file), 0);
  });
  app.start(10);
  const long threadsBefore = ProcStatus("Threads"), rssBefore = ProcStatus("VmRSS");

  SlowParent h;
  ASSERT_TRUE(LoggedIn(h, t.m.node.ServicePort()));
  std::atomic<int> accepted{0}, refused{0}, data{0};
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    vxproto::Frame f;
    while (reading && h.NextFrame(f)) {
      if (f.type == vxproto::kPing) h.Send(vxproto::kPong, {});
      if (f.type == vxproto::kDloadData) ++data;
      if (f.type != vxproto::kDloadAnswer) continue;
      vxproto::DloadAnswerHead head{};
      std::size_t pos = 0;
      if (vxproto::Unpack(f.body, pos, head)) ++(head.result == 0 ? accepted : refused);
    }
  });
  const int starts = 10 * kVxMaxFileSessions;
  for (int i = 1; i <= starts; ++i) {
    h.AskDownload("/rec/2026/12/18/070000-many.avi", i);
    h.Send(vxproto::kFileCredit, vxproto::Raw(vxproto::CreditBody{vxproto::kDloadStart, i, 1}));
  }
  EXPECT_TRUE(WaitFor([&] { return refused + accepted == starts; }, 20000))
      << accepted << " accepted, " << refused << " refused";
  EXPECT_EQ(starts - kVxMaxFileSessions, refused.load());
  EXPECT_EQ(kVxMaxFileSessions, accepted.load());
  EXPECT_EQ(kVxMaxFileSessions, t.c.wnd.Count(WM_VX_DOWNLOAD_REQUEST));
  const long long startGap = atM.longest;

  // Held for a while: the sessions fill their windows and wait.
  WaitFor([] { return false; }, 4000);
  const long threadsHeld = ProcStatus("Threads"), rssHeld = ProcStatus("VmRSS");
  EXPECT_EQ(kVxMaxFileSessions, data.load()) << "one frame each past a single byte of credit";
  // M holds at most what C may send ahead of what was taken (C's one
  // window of credit, shared by the sessions), C each session's 512 KiB
  // budget; without the bound ten times as many would (and as many workers).
  EXPECT_LE(threadsHeld - threadsBefore, kVxMaxFileSessions + 4);
  EXPECT_LT(rssHeld - rssBefore, 80 * 1024) << "kB";
  const long long heldGap = atM.longest;

  // The parent goes: its sessions end at C and the workers with them.
  reading = false;
  shutdown(h.fd, SHUT_RDWR);
  reader.join();
  EXPECT_TRUE(WaitFor([&] { return t.c.wnd.Count(WM_VX_DOWNLOAD_STOP) == kVxMaxFileSessions; }, 10000));
  WaitFor([] { return false; }, 3000);
  cam.Stop();
  app.stop();
  for (std::thread& w : workers) w.join();
  clock = false;
  sleeper.join();
  std::printf("M's pane: longest gap %lld ms before, %lld ms while starting, %lld ms while held, %lld ms in all "
              "(G's: %lld ms in all; a thread woke up to %lld ms late); %ld threads and %ld kB more while held\n",
              quietGap, startGap, heldGap, atM.longest.load(), atG.longest.load(), lateWake.load(),
              threadsHeld - threadsBefore, rssHeld - rssBefore);
  EXPECT_LT(atM.longest.load(), 500) << "a thread of this process woke up to " << lateWake.load() << " ms late";
  EXPECT_LT(atG.longest.load(), 500) << "a thread of this process woke up to " << lateWake.load() << " ms late";
  t.c.node.CloseDeviceVideo(cam.video);
  t.m.node.SetRealDataCallback(nullptr, kCam.c_str(), 1, 0, nullptr);
  t.g.node.SetRealDataCallback(nullptr, kCam.c_str(), 1, 0, nullptr);
}

namespace {

std::mutex g_logLock;
std::vector<std::string> g_logged;
void KeepLog(int, const char* text) {
  std::lock_guard<std::mutex> lock(g_logLock);
  g_logged.emplace_back(text);
}
int CreditWaitLines() {
  std::lock_guard<std::mutex> lock(g_logLock);
  return static_cast<int>(std::count_if(g_logged.begin(), g_logged.end(), [](const std::string& l) {
    return l.find("for the parent's credit") != std::string::npos;
  }));
}

}  // namespace

// A parent that grants too little credit stalls its download with no data
// and no end: the node serving it says so once for each wait past the
// bound (a minute; shortened here), and not again while the wait lasts.
TEST_F(VxRelayTest, ASessionWaitingLongForCreditIsLoggedOncePerWait) {
  Site child;
  vx::Timings timings;
  timings.creditWaitMs = 400;
  child.node.SetTimings(timings);
  const int port = child.Serve();
  SlowParent parent;
  ASSERT_TRUE(LoggedIn(parent, port));
  {
    std::lock_guard<std::mutex> lock(g_logLock);
    g_logged.clear();
  }
  vx::SetLogHook(&KeepLog);
  parent.AskDownload("/rec/2026/12/18/071500-stalled.avi", 4);
  ASSERT_TRUE(WaitFor([&] { return child.wnd.Count(WM_VX_DOWNLOAD_REQUEST) == 1; }));
  // The single byte of credit is in force before any data (data sent before
  // a grant is not paced): granted once the request reached the window, and
  // the worker starts after it.
  parent.Send(vxproto::kFileCredit, vxproto::Raw(vxproto::CreditBody{vxproto::kDloadStart, 4, 1}));
  WaitFor([] { return false; }, 300);
  const std::string file = FileBytes(2 * 1024 * 1024);
  std::thread worker(ServeDownload, std::ref(child), child.wnd.Obj<VX_FILE_REQUEST>(WM_VX_DOWNLOAD_REQUEST),
                     static_cast<int>(child.wnd.Last(WM_VX_DOWNLOAD_REQUEST)->lParam), std::cref(file), 0);
  int frames = 0;
  auto readFrames = [&](int want) {
    vxproto::Frame f;
    while (frames < want && parent.NextFrame(f)) frames += f.type == vxproto::kDloadData;
  };
  readFrames(1);  // one frame past a single byte, then the wait
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(0, CreditWaitLines()) << "not yet";
  EXPECT_TRUE(WaitFor([] { return CreditWaitLines() == 1; }, 3000));
  WaitFor([] { return false; }, 1000);
  EXPECT_EQ(1, CreditWaitLines()) << "one line for one wait";
  // More credit moves it on; the next wait is told anew.
  parent.Send(vxproto::kFileCredit, vxproto::Raw(vxproto::CreditBody{vxproto::kDloadStart, 4, 20000}));
  readFrames(2);
  EXPECT_TRUE(WaitFor([] { return CreditWaitLines() == 2; }, 3000));
  {
    std::lock_guard<std::mutex> lock(g_logLock);
    EXPECT_TRUE(std::any_of(g_logged.begin(), g_logged.end(), [](const std::string& l) {
      return l.find("download of request 4") != std::string::npos;
    }));
  }
  vx::SetLogHook(nullptr);
  close(parent.fd);
  parent.fd = -1;
  worker.join();
}
