// The node library fake: records the calls, posts requests whose objects the
// handler frees with VX_Delete, frees what no handler took, answers the
// login check through the UI thread and runs the callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "support/WaitFor.h"
#include "fakes/FakeVx.h"
#include "platform/WinMessages.h"

namespace {

using testsupport::WaitFor;

// Plays both sides of the library fake: threads post messages or wait for an answer, and one
// window's handler takes them on the test's own thread while WaitFor lets events through. The
// handler notes what it saw here and either frees a posted object or leaves it to the message's
// payload. The fake's counters of live objects, unhandled frees and bad deletes then show who
// freed what. These counters and the call log are shared by the tests, so each starts and ends
// with a reset.
struct Handled {
  std::thread::id thread;
  std::vector<std::string> seen;
};

// The returned value is the answer the sender gets, which matters for the login check. An object
// not deleted here stays with the payload, which frees it after the handler returns.
LRESULT Handle(Handled& h, UINT msg, WPARAM wParam, platform::Payload& payload) {
  h.thread = std::this_thread::get_id();
  auto* m = payload.Get<VxMessage>();
  switch (msg) {
    case WM_VX_VIDEO_REQUEST: {
      auto* req = reinterpret_cast<VX_VIDEO_REQUEST*>(wParam);
      h.seen.push_back(std::string("video ") + req->szKey + " " + std::to_string(req->nChannel) +
                       " conn " + std::to_string(m->lParam));
      // The key and channel were copied into the string above; nothing may read req after this.
      VX_Delete(req, kVxDeleteObject);
      return 1;
    }
    case WM_VX_DEVLIST_RESPONSE: {
      auto* ans = reinterpret_cast<VX_DEVLIST_ANSWER*>(wParam);
      h.seen.push_back("devlist " + std::to_string(ans->nCount) + " " + ans->pItems[0].szName);
      // The items go first, because their pointer is read from the answer that the next line
      // frees.
      VX_Delete(ans->pItems, kVxDeleteInner);
      VX_Delete(ans, kVxDeleteObject);
      return 0;
    }
    case WM_VX_LOGIN_CHECK: {
      auto* c = payload.Get<VxLoginCheck>();
      // Only the user name decides; a payload that holds no login check is answered with 0, a
      // refusal.
      return c && std::strcmp(c->szUser, "admin") == 0 ? 1 : 0;
    }
    default:
      h.seen.push_back("other " + std::to_string(msg));
      return 0;  // frees nothing: the payload does
  }
}

}  // namespace

TEST(FakeVx, MessagesArriveOnTheUiThreadAndEveryObjectIsFreed) {
  vxfake::Reset();
  Handled h;
  auto wnd = std::make_unique<platform::MessageWindow>(
      [&](UINT msg, WPARAM w, platform::Payload& p) { return Handle(h, msg, w, p); });
  VX_Init();
  VX_SetMsgWnd(wnd->Hwnd());
  VX_HANDLE child = VX_Login("127.0.0.1", 8899, "admin", "21232F297A57A5A743894A0E4A801FC3");
  EXPECT_GT(child, 0);
  EXPECT_EQ(1, VX_InviteDeviceList(child));
  VX_InvitePeplayContinue(child, "00-11-22-33-44-55:127.0.0.2", 1, 0, "/r/a.avi");
  VX_InviteModulePeplayByDateContinue(child, "00-11-22-33-44-55:127.0.0.2", 0);

  // The library's threads post a parent's video request and a child's list.
  std::thread library([] {
    auto* req = vxfake::NewObject<VX_VIDEO_REQUEST>("VX_VIDEO_REQUEST");
    std::strcpy(req->szKey, "AA-BB-CC-DD-EE-FF:127.0.0.3");
    req->nChannel = 2;
    vxfake::Post(WM_VX_VIDEO_REQUEST, req, 77);
    VSS_DEV_ITEM item{};
    std::strcpy(item.szName, "cam1");
    auto* ans = vxfake::NewObject<VX_DEVLIST_ANSWER>("VX_DEVLIST_ANSWER");
    ans->pItems = vxfake::NewInnerItems({item});
    ans->nCount = 1;
    vxfake::Post(WM_VX_DEVLIST_RESPONSE, ans, 1, {ans->pItems});
    // A handler that frees nothing: the message's payload frees the object.
    vxfake::Post(WM_VX_DEV_STATE, vxfake::NewObject<VX_CHANNEL_NOTICE>("VX_CHANNEL_NOTICE"), 1);
  });
  library.join();
  // The join shows only that the three messages were posted. They are handled while this wait
  // runs.
  ASSERT_TRUE(WaitFor([&] { return h.seen.size() == 3; }));
  EXPECT_EQ(std::this_thread::get_id(), h.thread);
  EXPECT_EQ((std::vector<std::string>{"video AA-BB-CC-DD-EE-FF:127.0.0.3 2 conn 77",
                                      "devlist 1 cam1", "other 9032"}),
            h.seen);
  EXPECT_EQ(0u, vxfake::LiveObjects());
  // The one is the state notice: it fell to the default branch, while the other two objects were
  // deleted by their own branches.
  EXPECT_EQ(1, vxfake::UnhandledFrees());
  EXPECT_EQ(0, vxfake::BadDeletes());

  // The login check is sent from a library thread and answered by the UI.
  LRESULT accepted = -1, refused = -1;
  std::thread checker([&] {
    accepted = vxfake::SendLoginCheck("admin", "D41D8CD98F00B204E9800998ECF8427E");
    refused = vxfake::SendLoginCheck("guest", "D41D8CD98F00B204E9800998ECF8427E");
  });
  // The wait comes before the join, because the checker is held until this thread answers. Joining
  // first would leave both threads waiting for each other.
  ASSERT_TRUE(WaitFor([&] { return refused != -1; }));
  checker.join();
  EXPECT_EQ(1, accepted);
  EXPECT_EQ(0, refused);

  // Messages for a window that has gone free their objects.
  std::thread([] {
    vxfake::Post(WM_VX_VIDEO_CLOSE, vxfake::NewObject<VX_VIDEO_REQUEST>("VX_VIDEO_REQUEST"), 5);
  }).join();
  // No events ran since the post, so the message is still undelivered when its window goes.
  wnd.reset();
  EXPECT_EQ(0u, vxfake::LiveObjects());
  // The count runs on from the state notice above: one then, and one for this message.
  EXPECT_EQ(2, vxfake::UnhandledFrees());

  // A double free is caught.
  auto* obj = vxfake::NewObject<VX_FILE_NOTICE>("VX_FILE_NOTICE");
  VX_Delete(obj, kVxDeleteObject);
  EXPECT_EQ(0, vxfake::BadDeletes());
  VX_Delete(obj, kVxDeleteObject);
  EXPECT_EQ(1, vxfake::BadDeletes());

  auto calls = vxfake::Log().Calls();
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ("VX_Init()", calls[0]);
  // Entry 1 is the window registration and entry 3 the device list invitation, both passed over
  // here.
  EXPECT_EQ("VX_Login(\"127.0.0.1\", 8899, \"admin\", \"21232F297A57A5A743894A0E4A801FC3\")",
            calls[2]);
  EXPECT_EQ("VX_InvitePeplayContinue(1, \"00-11-22-33-44-55:127.0.0.2\", 1, 0, \"/r/a.avi\")",
            calls[4]);
  EXPECT_EQ("VX_InviteModulePeplayByDateContinue(1, \"00-11-22-33-44-55:127.0.0.2\", 0)",
            calls[5]);
  EXPECT_EQ("VX_Delete(\"VX_VIDEO_REQUEST\", 1)", calls[6]);
  vxfake::Reset();
}

namespace {
struct Player {
  int frames = 0;
};
// Counts a frame only when it has kind 0, some data and a positive frame number. The 1 it returns
// is what the delivering call hands back.
int OnRealData(int, int, int, int kind, const unsigned char*, int size, const VX_FRAME_HEADER* h,
               void* ctx) {
  if (kind == 0 && size > 0 && h->nFrameNo > 0) ++static_cast<Player*>(ctx)->frames;
  return 1;
}
}  // namespace

TEST(FakeVx, RealDataCallbackRunsUntilRemoved) {
  vxfake::Reset();
  Player player;
  const char* key = "00-11-22-33-44-55:127.0.0.2";
  VX_SetRealDataCallback(OnRealData, key, 1, 0, &player);
  VX_FRAME_HEADER hdr{1, 0, 40.0, 1};
  unsigned char data[4] = {};
  // The delivery runs on another thread, but the join comes before the count is read, so a plain
  // int is enough.
  std::thread([&] { EXPECT_EQ(1, vxfake::DeliverRealData(key, 1, 0, 0, data, 4, hdr)); }).join();
  EXPECT_EQ(1, player.frames);
  EXPECT_EQ(-1, vxfake::DeliverRealData(key, 0, 0, 0, data, 4, hdr));  // other stream
  // A null function for the same key, channel and stream ends the registration. After it a
  // delivery finds no taker, gives -1 and leaves the count at 1.
  VX_SetRealDataCallback(nullptr, key, 1, 0, nullptr);
  EXPECT_EQ(-1, vxfake::DeliverRealData(key, 1, 0, 0, data, 4, hdr));
  EXPECT_EQ(1, player.frames);
  vxfake::Reset();
}
