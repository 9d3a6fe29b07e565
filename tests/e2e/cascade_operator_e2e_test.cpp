// An operator at a parent client uses a child client's camera through the
// cascade, on a real X server: both clients are processes of their own on
// loopback, the camera is simulated, and the parent's window is driven with
// real pointer and key events and judged by pictures of the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <thread>

#include "player/PlayerMedia.h"
#include "support/ClientProcess.h"
#include "support/XDisplay.h"

namespace {

using namespace e2e;

constexpr char kChildMac[] = "02-00-00-00-46-02";
constexpr char kCameraAddress[] = "127.0.46.10";
constexpr char kServiceAddress[] = "127.0.0.1";
constexpr char kShots[] = "e2e/cascade";

// The parent's window at 1366x768 (English): where things are.
const QRect kPane0(238, 94, 368, 216);       // the first pane of the 3x3 grid, inside its frame
const QRect kPaneStatus(300, 190, 250, 25);  // where it writes its state, in orange
const QRect kMessageBox(620, 405, 20, 10);   // inside a message box centred over the grid, beside OK
const QRect kMessageArea(562, 343, 240, 80);  // inside the narrowest box
const QPoint kMessageOk(684, 393);
const QPoint kTreeGate(129, 205);            // Device List / VSS / Branch / Gate
const QPoint kPtzButton(119, 723);
// The record query page.
const QPoint kRecordTab(277, 32);
const QRect kRecordPane0(240, 96, 556, 120);  // its first pane, above the pane's control bar
const QPoint kRecordPane0Pause(273, 231);
const QPoint kRecordPane0Stop(296, 231);
const QPoint kRecordPane0Next(434, 231);  // "Next": the child's replay goes 20 s on
// The top of the first pane's progress handle, above the track: its middle
// goes from x 455 at the file's start to 669 at its end.
const QRect kRecordPane0Handle(449, 225, 228, 4);
const double kHandleStart = 455, kHandleSpan = 214;
const QPoint kQuery(279, 569);
const QPoint kStartDownload(1263, 569);
const QRect kFileList(300, 640, 400, 60);     // the file list's white ground
const QPoint kFirstRow(530, 617);
const QRect kFirstRowText(270, 611, 500, 13);
const QPoint kFirstRowTick(260, 618);
const QRect kFirstRowTickBox(254, 612, 12, 12);
// Play by time: the legend's green and the first ruler row (0 to 24 h from
// x 322 to 1349), around 08:00 and on either side.
const QPoint kTimePlayback(482, 426);
const QRect kRulerLegend(380, 479, 20, 10);
const QRect kRulerRowAt8(650, 533, 30, 14);
const QRect kRulerRowBefore8(330, 533, 310, 14);
const QRect kRulerRowAfter8(690, 533, 650, 14);
const int kRulerLeft = 322, kRulerWidth = 1027;
// The PTZ panel, over the grid.
const QRect kPtzPresetList(590, 490, 180, 60);  // the preset list's white ground
const QPoint kPtzRight(672, 169);
const QPoint kCallPresetEdit(683, 292);
const QPoint kCallPresetGo(774, 292);
// The foot of the first pane's picture: the simulated camera's pan bar.
const QRect kPanBar(240, 303, 325, 7);  // left of the PTZ panel

// The simulated camera's view is in the rectangle: its green ground.
bool ShowsCamera(const QImage& img, const QRect& r) {
  return !img.isNull() && CountColour(img, r, 80, 120, 55, 20) > r.width() * r.height() / 20;
}

bool RecordPageShown(const QImage& img) {
  return !img.isNull() && CountColour(img, kFileList, 244, 246, 248, 4) == kFileList.width() * kFileList.height();
}

// Nearly all of the rectangle is dark (a pane without a picture).
bool IsDark(const QImage& img, const QRect& r) {
  return img.isNull() || CountColour(img, r, 0, 0, 0, 30) >= r.width() * r.height() * 95 / 100;
}

bool PtzPanelShown(const QImage& img) {
  return !img.isNull() && CountColour(img, kPtzPresetList, 255, 255, 255, 20) > kPtzPresetList.width() * kPtzPresetList.height() * 9 / 10;
}

// Where the pan mark stands on the picture's foot (-1: not seen).
double PanMark(const QImage& img) { return img.isNull() ? -1 : MeanXOfColour(img, kPanBar, 255, 220, 0, 40); }

// The simulated camera's pan, as it reports it.
double CameraPan(SimDevice& camera, const std::string& control) {
  LogWatch out(camera.Proc().OutputFile());
  out.Mark();
  const std::string key = "devsim ptz " + camera.Address() + " channel 1 pan ";
  if (!AppendTextFile(control, "report\n") || !out.WaitFor(key, 10s)) return -1000;
  const std::string text = out.Text();
  return std::atof(text.c_str() + text.find(key) + key.size());
}

// The screen kept for a failure message.
std::string Failed(const XDisplay& x, const std::string& step) {
  return "\nthe screen: " + KeepPicture(x.Grab(), kShots, step + "-failed");
}

// A message box centred over the window (its dark ground beside OK).
bool MessageShown(const QImage& img) {
  return !img.isNull() &&
         CountColour(img, kMessageBox, 35, 40, 48, 8) == kMessageBox.width() * kMessageBox.height();
}

// Answers the message box with OK once it shows (within `wait`); keeps its
// picture. False when none showed or it stayed.
bool AnswerMessage(const XDisplay& x, const std::string& picture, std::chrono::milliseconds wait = 30s) {
  // It is sized to its text once shown: wait until it stands still.
  QImage last;
  const bool shown = WaitUntil(
      [&] {
        const QImage now = x.Grab();
        const bool still = MessageShown(now) && !last.isNull() && RegionDifference(last, now, kMessageArea) == 0;
        last = now;
        return still;
      },
      wait);
  if (!shown) return false;
  KeepPicture(last, kShots, picture);
  // Right after the login the window may take some seconds to answer.
  return Retry([&] { return x.Click(kMessageOk.x(), kMessageOk.y()); }, [&] { return !MessageShown(x.Grab()); }, 3s,
               12);
}

TEST(CascadeOperator, AParentOperatorWatchesSteersAndReplaysAChildsCamera) {
  XDisplay x;
  ASSERT_TRUE(x.Start(1366, 768)) << "Xvfb did not start";
  TempFolder tmp("e2e-cascade-op");
  ASSERT_FALSE(tmp.Path().empty());

  const std::string control = tmp.Sub("camera/control");
  ASSERT_TRUE(WriteTextFile(control, ""));
  SimDevice camera;
  ASSERT_TRUE(camera.Start(tmp.Sub("camera"), "camera", kCameraAddress, "cam-pw", {"--control", control}));

  // A recording of the camera kept by the child: today at 08:00, in the
  // folders of a record scheme, as the child's recorder files them.
  const std::string store = tmp.Sub("store");
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  const std::string dayFolder = store + "/Record/Gate/Local/Schedule/" + std::to_string(today.tm_year + 1900) + "/" +
                                std::to_string(today.tm_mon + 1) + "/" + std::to_string(today.tm_mday) + "/";
  std::filesystem::create_directories(dayFolder);
  const std::string recording = dayFolder + "080000-vv1.avi";
  playertest::RecordPlan plan;
  // Long enough to span more than a pixel of the day's ruler.
  plan.seconds = 180;
  const playertest::RecordFile written = playertest::WriteRecord(recording, plan);
  ASSERT_GT(written.pictures, 0);

  const int servicePort = FreePort(kServiceAddress);
  ASSERT_GT(servicePort, 0);
  ClientNode child(tmp.Sub("child"));
  child.SetAdmin("child-pw");
  child.SetNodeAddress(kChildMac);
  child.AddCamera("Gate", camera, "cam-pw");
  child.AddRecordScheme("branch", store, {"Gate"});
  child.ServeParents(kServiceAddress, servicePort);
  ASSERT_TRUE(child.Start(kCameraAddress));
  const std::string serving = "vx: serving parents on " + std::string(kServiceAddress) + ":" +
                              std::to_string(servicePort);
  ASSERT_TRUE(child.Log().WaitFor(serving, 60s)) << child.Describe();

  ClientNode parent(tmp.Sub("parent"));
  parent.SetAdmin("parent-pw");
  parent.SetNodeAddress("02-00-00-00-46-01");
  parent.AddPlatformServer("Branch", kServiceAddress, servicePort, "admin", "child-pw");
  ASSERT_TRUE(parent.Start("127.0.46.11", x.ClientEnv()));
  ASSERT_TRUE(parent.Log().WaitFor("the platform server Branch lists 1 devices (1 on line)", 60s))
      << parent.Describe();
  // The list's arrival is told in a message box: OK.
  ASSERT_TRUE(AnswerMessage(x, "01-list-arrived")) << parent.Describe();

  // The operator double-clicks the child's camera in the device tree: the
  // selected pane plays it, and the picture goes on (its clock turns).
  ASSERT_TRUE(Retry([&] { return x.DoubleClick(kTreeGate.x(), kTreeGate.y()); },
                  [&] { return ShowsCamera(x.Grab(), kPane0); }, 20s))
      << parent.Describe() << Failed(x, "02");
  const QImage first = x.Grab();
  std::this_thread::sleep_for(2s);
  const QImage second = x.Grab();
  KeepPicture(first, kShots, "02-playing-a");
  KeepPicture(second, kShots, "02-playing-b");
  EXPECT_GT(ChangedPixels(first, second, kPane0, 30), 5);

  // PTZ: the camera's installer stored its present view as preset 1. The
  // operator opens the PTZ panel, holds "right": the view turns, and the
  // pan mark at the picture's foot moves right; preset 1 brings it back.
  ASSERT_TRUE(AppendTextFile(control, "preset 1\n"));
  ASSERT_TRUE(Retry([&] { return x.Click(kPtzButton.x(), kPtzButton.y()); },
                  [&] { return PtzPanelShown(x.Grab()); }, 5s))
      << Failed(x, "03");
  const double home = PanMark(x.Grab());
  ASSERT_GT(home, 0);
  ASSERT_TRUE(Retry([&] { return x.Hold(kPtzRight.x(), kPtzRight.y(), 2s); },
                  [&] { return PanMark(x.Grab()) > home + 10; }, 5s))
      << parent.Describe() << child.Describe() << Failed(x, "03");
  KeepPicture(x.Grab(), kShots, "03-turned-right");
  EXPECT_GT(CameraPan(camera, control), 0.5);
  ASSERT_TRUE(Retry(
      [&] {
        return x.Click(kCallPresetEdit.x(), kCallPresetEdit.y()) && x.Key("ctrl+a") && x.Type("1") &&
               x.Click(kCallPresetGo.x(), kCallPresetGo.y());
      },
      [&] { return std::abs(PanMark(x.Grab()) - home) < 3; }, 8s))
      << parent.Describe() << child.Describe() << Failed(x, "04");
  KeepPicture(x.Grab(), kShots, "04-preset-1");
  EXPECT_NEAR(CameraPan(camera, control), 0.0, 0.05);
  EXPECT_TRUE(child.Log().Has("callpreset")) << child.Describe();

  // The child dies while it relays: the pane loses the picture and says so.
  child.Kill();
  EXPECT_TRUE(parent.Log().WaitFor("the platform server Branch is lost", 30s)) << parent.Describe();
  ASSERT_TRUE(WaitUntil([&] { return !ShowsCamera(x.Grab(), kPane0); }, 30s));
  std::this_thread::sleep_for(1s);
  const QImage lost = x.Grab();
  KeepPicture(lost, kShots, "05-child-lost");
  EXPECT_GT(CountColour(lost, kPaneStatus, 244, 112, 33, 40), 30) << "the pane's status text";
  EXPECT_TRUE(AnswerMessage(x, "05-message")) << "the operator is told the child was lost";

  // The child comes back: the parent logs in again and the pane plays again.
  parent.Log().Mark();
  ASSERT_TRUE(child.Start(kCameraAddress));
  ASSERT_TRUE(child.Log().WaitFor(serving, 60s)) << child.Describe();
  EXPECT_TRUE(parent.Log().WaitFor("logged in to the platform server Branch.", 60s)) << parent.Describe();
  ASSERT_TRUE(WaitUntil([&] { return ShowsCamera(x.Grab(), kPane0); }, 60s)) << parent.Describe();
  const QImage again = x.Grab();
  std::this_thread::sleep_for(2s);
  const QImage againLater = x.Grab();
  KeepPicture(againLater, kShots, "06-playing-again");
  EXPECT_GT(ChangedPixels(again, againLater, kPane0, 30), 5);
  ASSERT_TRUE(AnswerMessage(x, "06-message")) << "the list's arrival is told again" << Failed(x, "06");

  // The child's recordings on the parent's record query page: the operator
  // picks the camera and asks for today's files; the child's recording is
  // listed. A double click plays it in the page's first pane; stopped and
  // ticked, it is downloaded whole.
  ASSERT_TRUE(Retry([&] { return x.Click(kRecordTab.x(), kRecordTab.y()); },
                    [&] { return RecordPageShown(x.Grab()); }, 5s))
      << Failed(x, "07");
  ASSERT_TRUE(Retry([&] { return x.Click(kTreeGate.x(), kTreeGate.y()) && x.Click(kQuery.x(), kQuery.y()); },
                    [&] { return CountColour(x.Grab(), kFirstRowText, 0, 0, 0, 90) > 100; }, 10s))
      << parent.Describe() << Failed(x, "07");
  KeepPicture(x.Grab(), kShots, "07-found");
  ASSERT_TRUE(Retry([&] { return x.DoubleClick(kFirstRow.x(), kFirstRow.y()); },
                    [&] { return !IsDark(x.Grab(), kRecordPane0); }, 15s))
      << parent.Describe() << Failed(x, "08");
  const QImage replay = x.Grab();
  std::this_thread::sleep_for(2s);
  const QImage replayLater = x.Grab();
  KeepPicture(replayLater, kShots, "08-replaying");
  EXPECT_GT(ChangedPixels(replay, replayLater, kRecordPane0), 20);
  // Paused, "Next" shows the picture 20 s on, and the handle goes there.
  ASSERT_TRUE(Retry([&] { return x.Click(kRecordPane0Pause.x(), kRecordPane0Pause.y()); },
                    [&] {
                      const QImage a = x.Grab();
                      std::this_thread::sleep_for(1500ms);
                      return ChangedPixels(a, x.Grab(), kRecordPane0) == 0;
                    },
                    10s))
      << Failed(x, "08-pause");
  const QImage paused = x.Grab();
  KeepPicture(paused, kShots, "08-paused");
  const double pausedAt = MeanXOfColour(paused, kRecordPane0Handle, 255, 255, 255, 20);
  ASSERT_GT(pausedAt, 0) << Failed(x, "08-pause");
  ASSERT_TRUE(x.Click(kRecordPane0Next.x(), kRecordPane0Next.y()));
  ASSERT_TRUE(WaitUntil([&] { return ChangedPixels(paused, x.Grab(), kRecordPane0) > 20; }, 10s))
      << "the picture 20 s on" << parent.Describe() << Failed(x, "08-next");
  std::this_thread::sleep_for(1500ms);
  const QImage stepped = x.Grab();
  KeepPicture(stepped, kShots, "08-paused-next");
  const double steppedAt = MeanXOfColour(stepped, kRecordPane0Handle, 255, 255, 255, 20);
  const double moved = (steppedAt - pausedAt) * plan.seconds / kHandleSpan;
  EXPECT_GT(moved, 15) << Failed(x, "08-next");
  EXPECT_LT(moved, 25) << Failed(x, "08-next");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(ChangedPixels(stepped, x.Grab(), kRecordPane0), 0) << "still paused";
  // A file that plays is not downloaded: the operator stops it first.
  ASSERT_TRUE(Retry([&] { return x.Click(kRecordPane0Stop.x(), kRecordPane0Stop.y()); },
                    [&] { return IsDark(x.Grab(), kRecordPane0); }, 5s))
      << Failed(x, "08");

  const std::string copy = parent.Folder() + "/Record/VSS/Branch/Gate/080000-vv1.avi";
  const auto whole = std::filesystem::file_size(recording);
  ASSERT_TRUE(Retry([&] { return x.Click(kFirstRowTick.x(), kFirstRowTick.y()); },
                    [&] { return CountColour(x.Grab(), kFirstRowTickBox, 0, 0, 0, 60) > 4; }, 3s))
      << Failed(x, "09");
  ASSERT_TRUE(Retry([&] { return x.Click(kStartDownload.x(), kStartDownload.y()); },
                    [&] {
                      std::error_code ec;
                      return std::filesystem::file_size(copy, ec) == whole && !ec;
                    },
                    30s, 3))
      << parent.Describe() << Failed(x, "09");
  KeepPicture(x.Grab(), kShots, "09-downloaded");
  EXPECT_TRUE(ReadTextFile(copy) == ReadTextFile(recording));
  const std::string probe = tmp.Sub("ffprobe.txt");
  EXPECT_EQ(0, RunToEnd({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", copy}, {},
                        probe, 60s));
  EXPECT_NE(ReadTextFile(probe).find("h264"), std::string::npos) << ReadTextFile(probe);

  // The day on the ruler: in play by time the camera takes a ruler row,
  // drawn from the child's day map, green (scheduled) at 08:00 only.
  ASSERT_TRUE(Retry([&] { return x.Click(kTimePlayback.x(), kTimePlayback.y()); },
                    [&] { return CountColour(x.Grab(), kRulerLegend, 0, 128, 0, 8) > 50; }, 5s))
      << Failed(x, "10");
  ASSERT_TRUE(Retry([&] { return x.DoubleClick(kTreeGate.x(), kTreeGate.y()); },
                    [&] { return CountColour(x.Grab(), kRulerRowAt8, 0, 220, 0, 40) >= 3; }, 10s))
      << parent.Describe() << Failed(x, "10");
  const QImage ruler = x.Grab();
  KeepPicture(ruler, kShots, "10-ruler");
  EXPECT_EQ(0, CountColour(ruler, kRulerRowBefore8, 0, 220, 0, 40));
  EXPECT_EQ(0, CountColour(ruler, kRulerRowAfter8, 0, 220, 0, 40));

  // A double click on the row inside the recording plays it by date from
  // that second, through the child, in the page's free pane.
  const int clickX = kRulerLeft + 343;
  const int clicked = (clickX - kRulerLeft) * 86400 / kRulerWidth;
  ASSERT_GE(clicked, 8 * 3600);
  ASSERT_LT(clicked, 8 * 3600 + int(plan.seconds));
  ASSERT_TRUE(Retry([&] { return x.DoubleClick(clickX, kRulerRowAt8.center().y()); },
                    [&] { return !IsDark(x.Grab(), kRecordPane0); }, 15s))
      << parent.Describe() << child.Describe() << Failed(x, "11");
  const QImage byDate = x.Grab();
  std::this_thread::sleep_for(2s);
  const QImage byDateLater = x.Grab();
  KeepPicture(byDateLater, kShots, "11-replaying-by-date");
  EXPECT_GT(ChangedPixels(byDate, byDateLater, kRecordPane0), 20);
  // It went on from the clicked second, not from the file's start: the
  // handle stands there (a key frame before it, plus the seconds played).
  const double handle = MeanXOfColour(byDateLater, kRecordPane0Handle, 255, 255, 255, 20);
  ASSERT_GT(handle, 0) << Failed(x, "11");
  const double played = (handle - kHandleStart) * plan.seconds / kHandleSpan;
  const int offset = clicked - 8 * 3600;
  EXPECT_GT(played, offset - 5) << Failed(x, "11");
  EXPECT_LT(played, offset + 30) << Failed(x, "11");

  parent.Stop();
  child.Stop();
}

}  // namespace
