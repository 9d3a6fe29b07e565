// Three client processes as a three-level cascade on loopback: a child client
// with a simulated camera, a middle client that has the child as its platform
// server and serves parents, and a grandparent client that has the middle as
// its platform server. The grandparent runs on an X server of its own; its
// operator double-clicks the child's camera under the middle node's entry and
// a pane plays it. The child process is then killed and started again: the
// grandparent hears the camera go off line and come back through the middle
// node, and its pane plays the camera again by itself. And the other order:
// the grandparent logs in to the middle before the middle's child is up,
// and gets the child's devices as soon as the middle has them.
#include <gtest/gtest.h>

#include <thread>

#include "support/ClientProcess.h"
#include "support/XDisplay.h"

namespace {

using namespace e2e;

constexpr char kChildMac[] = "02-00-00-00-47-03";
constexpr char kMiddleMac[] = "02-00-00-00-47-02";
constexpr char kCameraAddress[] = "127.0.47.10";
constexpr char kServiceAddress[] = "127.0.0.1";  // the loopback card's own address
constexpr char kShots[] = "e2e/cascade-three";

// The grandparent's window at 1366x768 (English).
const QRect kPane0(238, 94, 368, 216);    // the first pane of the 3x3 grid, inside its frame
const QRect kMessageBox(620, 405, 20, 10);  // inside a message box centred over the grid, beside OK
const QPoint kMessageOk(684, 393);
const QPoint kTreeGate(140, 224);  // Device List / VSS / Middle / Branch / Gate

// The simulated camera's view is in the rectangle: its green ground.
bool ShowsCamera(const QImage& img, const QRect& r) {
  return !img.isNull() && CountColour(img, r, 80, 120, 55, 20) > r.width() * r.height() / 20;
}

bool MessageShown(const QImage& img) {
  return !img.isNull() &&
         CountColour(img, kMessageBox, 35, 40, 48, 8) == kMessageBox.width() * kMessageBox.height();
}

std::string Failed(const XDisplay& x, const std::string& step) {
  return "\nthe screen: " + KeepPicture(x.Grab(), kShots, step + "-failed");
}

std::string Serving(int port) {
  return "vx: serving parents on " + std::string(kServiceAddress) + ":" + std::to_string(port);
}

TEST(CascadeThreeLevels, AGrandparentsPaneOfAGrandchildsCameraPlaysAgainWhenTheKilledChildIsBack) {
  XDisplay x;
  ASSERT_TRUE(x.Start(1366, 768)) << "Xvfb did not start";
  TempFolder tmp("e2e-cascade-three");
  ASSERT_FALSE(tmp.Path().empty());

  SimDevice camera;
  ASSERT_TRUE(camera.Start(tmp.Sub("camera"), "camera", kCameraAddress, "cam-pw"));

  // The child: the camera, and its forwarding service for the middle node.
  const int childPort = FreePort(kServiceAddress);
  ASSERT_GT(childPort, 0);
  ClientNode child(tmp.Sub("child"));
  child.SetAdmin("child-pw");
  child.SetNodeAddress(kChildMac);
  child.AddCamera("Gate", camera, "cam-pw");
  child.ServeParents(kServiceAddress, childPort);
  ASSERT_TRUE(child.Start(kCameraAddress));
  ASSERT_TRUE(child.Log().WaitFor(Serving(childPort), 60s)) << child.Describe();

  // The middle node: the child as its platform server, and a forwarding
  // service of its own for the grandparent.
  int middlePort = 0;
  ASSERT_TRUE(WaitUntil([&] { return (middlePort = FreePort(kServiceAddress)) > 0 && middlePort != childPort; }, 5s));
  ClientNode middle(tmp.Sub("middle"));
  middle.SetAdmin("middle-pw");
  middle.SetNodeAddress(kMiddleMac);
  middle.AddPlatformServer("Branch", kServiceAddress, childPort, "admin", "child-pw");
  middle.ServeParents(kServiceAddress, middlePort);
  ASSERT_TRUE(middle.Start("127.0.47.21"));  // nothing answers there
  ASSERT_TRUE(middle.Log().WaitFor("the platform server Branch lists 1 devices (1 on line)", 60s))
      << middle.Describe();
  ASSERT_TRUE(middle.Log().WaitFor(Serving(middlePort), 60s)) << middle.Describe();

  // The grandparent: the middle node as its platform server. It lists the
  // middle's entry for the child and the child's camera, the camera on line.
  ClientNode top(tmp.Sub("grandparent"));
  top.SetAdmin("top-pw");
  top.SetNodeAddress("02-00-00-00-47-01");
  top.AddPlatformServer("Middle", kServiceAddress, middlePort, "admin", "middle-pw");
  ASSERT_TRUE(top.Start("127.0.47.31", x.ClientEnv()));
  ASSERT_TRUE(top.Log().WaitFor("the platform server Middle lists 2 devices (1 on line)", 60s)) << top.Describe();
  const std::string key = std::string(kChildMac) + ":" + kCameraAddress;

  // The list's arrival is told in a message box: OK.
  ASSERT_TRUE(WaitUntil([&] { return MessageShown(x.Grab()); }, 30s)) << Failed(x, "01");
  ASSERT_TRUE(Retry([&] { return x.Click(kMessageOk.x(), kMessageOk.y()); },
                    [&] { return !MessageShown(x.Grab()); }, 3s, 12))
      << Failed(x, "01");
  KeepPicture(x.Grab(), kShots, "01-listed");

  // The operator double-clicks the child's camera in the device tree: the
  // selected pane plays it through two hops.
  ASSERT_TRUE(Retry([&] { return x.DoubleClick(kTreeGate.x(), kTreeGate.y()); },
                    [&] { return ShowsCamera(x.Grab(), kPane0); }, 20s))
      << top.Describe() << Failed(x, "02");
  EXPECT_TRUE(top.Log().Has("AddPlatformWatch(): " + key)) << top.Describe();
  const QImage first = x.Grab();
  std::this_thread::sleep_for(2s);
  const QImage second = x.Grab();
  KeepPicture(second, kShots, "02-playing");
  EXPECT_GT(ChangedPixels(first, second, kPane0, 30), 5) << "the picture goes on";

  // The child dies: the middle node loses it and tells the grandparent its
  // camera went off line; the grandparent's pane loses the picture.
  top.Log().Mark();
  child.Kill();
  EXPECT_TRUE(middle.Log().WaitFor("the platform server Branch is lost", 30s)) << middle.Describe();
  EXPECT_TRUE(top.Log().WaitFor(key + " channel 0 reports 0.", 30s)) << top.Describe();
  EXPECT_TRUE(WaitUntil([&] { return !ShowsCamera(x.Grab(), kPane0); }, 20s)) << Failed(x, "03");
  // The grandparent holds what the middle holds: no entry for the child.
  EXPECT_TRUE(top.Log().WaitFor("the platform server Middle lists 0 devices", 30s)) << top.Describe();
  KeepPicture(x.Grab(), kShots, "03-child-lost");

  // The child comes back: the middle logs in to it again, the grandparent
  // hears the camera on line, and its pane plays it again without a click.
  middle.Log().Mark();
  ASSERT_TRUE(child.Start(kCameraAddress));
  ASSERT_TRUE(child.Log().WaitFor(Serving(childPort), 60s)) << child.Describe();
  EXPECT_TRUE(middle.Log().WaitFor("logged in to the platform server Branch.", 60s)) << middle.Describe();
  EXPECT_TRUE(top.Log().WaitFor("the platform server Middle lists 2 devices (1 on line)", 30s)) << top.Describe();
  // (The mark stands before the loss: this is the new stream's picture.)
  EXPECT_TRUE(top.Log().WaitFor(": first picture", 30s)) << top.Describe();
  ASSERT_TRUE(WaitUntil([&] { return ShowsCamera(x.Grab(), kPane0); }, 30s))
      << top.Describe() << middle.Describe() << Failed(x, "04");
  const QImage again = x.Grab();
  std::this_thread::sleep_for(2s);
  const QImage later = x.Grab();
  KeepPicture(later, kShots, "04-playing-again");
  EXPECT_GT(ChangedPixels(again, later, kPane0, 30), 5) << "the picture goes on";
  EXPECT_FALSE(top.Log().Has("the platform server Middle is lost")) << "the grandparent kept its login";

  top.Stop();
  middle.Stop();
  child.Stop();
}

TEST(CascadeThreeLevels, AGrandparentLoggedInBeforeTheMiddlesChildCameUpGetsItsCameraAndPlaysIt) {
  XDisplay x;
  ASSERT_TRUE(x.Start(1366, 768)) << "Xvfb did not start";
  TempFolder tmp("e2e-cascade-three-order");
  ASSERT_FALSE(tmp.Path().empty());
  constexpr char kLateCamera[] = "127.0.47.11";

  SimDevice camera;
  ASSERT_TRUE(camera.Start(tmp.Sub("camera"), "camera", kLateCamera, "cam-pw"));

  // The child is set up but not started yet.
  const int childPort = FreePort(kServiceAddress);
  ASSERT_GT(childPort, 0);
  ClientNode child(tmp.Sub("child"));
  child.SetAdmin("child-pw");
  child.SetNodeAddress(kChildMac);
  child.AddCamera("Gate", camera, "cam-pw");
  child.ServeParents(kServiceAddress, childPort);

  // The middle node comes up without its child and serves parents.
  int middlePort = 0;
  ASSERT_TRUE(WaitUntil([&] { return (middlePort = FreePort(kServiceAddress)) > 0 && middlePort != childPort; }, 5s));
  ClientNode middle(tmp.Sub("middle"));
  middle.SetAdmin("middle-pw");
  middle.SetNodeAddress(kMiddleMac);
  middle.AddPlatformServer("Branch", kServiceAddress, childPort, "admin", "child-pw");
  middle.ServeParents(kServiceAddress, middlePort);
  ASSERT_TRUE(middle.Start("127.0.47.22"));
  ASSERT_TRUE(middle.Log().WaitFor(Serving(middlePort), 60s)) << middle.Describe();

  // The grandparent logs in to it: the middle lists nothing yet.
  ClientNode top(tmp.Sub("grandparent"));
  top.SetAdmin("top-pw");
  top.SetNodeAddress("02-00-00-00-47-01");
  top.AddPlatformServer("Middle", kServiceAddress, middlePort, "admin", "middle-pw");
  ASSERT_TRUE(top.Start("127.0.47.32", x.ClientEnv()));
  ASSERT_TRUE(top.Log().WaitFor("the platform server Middle lists 0 devices", 60s)) << top.Describe();
  ASSERT_TRUE(WaitUntil([&] { return MessageShown(x.Grab()); }, 30s)) << Failed(x, "11");
  ASSERT_TRUE(Retry([&] { return x.Click(kMessageOk.x(), kMessageOk.y()); },
                    [&] { return !MessageShown(x.Grab()); }, 3s, 12))
      << Failed(x, "11");
  KeepPicture(x.Grab(), kShots, "11-middle-empty");

  // The child comes up; the middle logs in to it (its next try) and lists
  // its camera; within seconds the grandparent lists it too.
  ASSERT_TRUE(child.Start(kLateCamera));
  ASSERT_TRUE(child.Log().WaitFor(Serving(childPort), 60s)) << child.Describe();
  ASSERT_TRUE(middle.Log().WaitFor("the platform server Branch lists 1 devices (1 on line)", 90s))
      << middle.Describe();
  ASSERT_TRUE(top.Log().WaitFor("the platform server Middle lists 2 devices (1 on line)", 15s))
      << top.Describe() << middle.Describe();
  KeepPicture(x.Grab(), kShots, "12-listed");

  // The operator double-clicks the child's camera under the middle's entry:
  // the selected pane plays it.
  const std::string key = std::string(kChildMac) + ":" + kLateCamera;
  ASSERT_TRUE(Retry([&] { return x.DoubleClick(kTreeGate.x(), kTreeGate.y()); },
                    [&] { return ShowsCamera(x.Grab(), kPane0); }, 20s))
      << top.Describe() << Failed(x, "13");
  EXPECT_TRUE(top.Log().Has("AddPlatformWatch(): " + key)) << top.Describe();
  const QImage first = x.Grab();
  std::this_thread::sleep_for(2s);
  const QImage second = x.Grab();
  KeepPicture(second, kShots, "13-playing");
  EXPECT_GT(ChangedPixels(first, second, kPane0, 30), 5) << "the picture goes on";

  top.Stop();
  middle.Stop();
  child.Stop();
}

}  // namespace
