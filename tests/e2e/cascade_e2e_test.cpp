// Two client processes on loopback as a cascade: a child client with a
// simulated camera and recorder serves its parents; a parent client logs in to it as a
// platform server, lists its devices, follows the camera's and the
// recorder's states and their alarms, and logs in again when the child comes
// back after a restart.
// Both log in unattended (saved password, automatic login) and run offscreen.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "support/ClientProcess.h"

namespace {

using namespace e2e;

constexpr char kChildMac[] = "02-00-00-00-45-02";
constexpr char kCameraAddress[] = "127.0.45.10";
constexpr char kRecorderAddress[] = "127.0.45.12";
constexpr char kServiceAddress[] = "127.0.0.1";  // the loopback card's own address

// The parent's alarm log of the child's camera holds an alarm of this type.
bool AlarmLogged(const std::string& folder, const std::string& file, int type) {
  std::error_code ec;
  for (const auto& day : std::filesystem::directory_iterator(folder + "/Alarm", ec)) {
    const std::string text = ReadTextFile((day.path() / file).string());
    if (text.find("Type=\"" + std::to_string(type) + "\"") != std::string::npos) return true;
  }
  return false;
}

TEST(CascadeEndToEnd, AParentClientFollowsAChildClientsCameraAndLogsInAgainAfterItsRestart) {
  TempFolder tmp("e2e-cascade");
  ASSERT_FALSE(tmp.Path().empty());

  const std::string control = tmp.Sub("camera/control");
  ASSERT_TRUE(WriteTextFile(control, ""));
  SimDevice camera;
  ASSERT_TRUE(camera.Start(tmp.Sub("camera"), "camera", kCameraAddress, "cam-pw", {"--control", control}));

  SimDevice recorder;
  ASSERT_TRUE(recorder.Start(tmp.Sub("recorder"), "nvr", kRecorderAddress, "nvr-pw", {"--channels", "4"}));

  const int servicePort = FreePort(kServiceAddress);
  ASSERT_GT(servicePort, 0);
  ClientNode child(tmp.Sub("child"));
  child.SetAdmin("child-pw");
  child.SetNodeAddress(kChildMac);
  child.AddCamera("Gate", camera, "cam-pw");
  child.AddRecorder("Store", recorder, 4, "nvr-pw");
  child.ServeParents(kServiceAddress, servicePort);
  ASSERT_TRUE(child.Start(kCameraAddress));
  // The forwarding service starts again some seconds after the login.
  const std::string serving = "vx: serving parents on " + std::string(kServiceAddress) + ":" +
                              std::to_string(servicePort);
  ASSERT_TRUE(child.Log().WaitFor(serving, 60s)) << child.Describe();

  ClientNode parent(tmp.Sub("parent"));
  parent.SetAdmin("parent-pw");
  parent.SetNodeAddress("02-00-00-00-45-01");
  parent.AddPlatformServer("Branch", kServiceAddress, servicePort, "admin", "child-pw");
  ASSERT_TRUE(parent.Start("127.0.45.11"));  // nothing answers there: its first-start search finds nothing

  // The login is checked against the child's logged-in user; the parent
  // lists the child's camera, recorder and the recorder's four channels, all
  // on line.
  ASSERT_TRUE(child.Log().WaitFor("vx: parent 127.0.0.1 logged in as admin", 30s)) << child.Describe();
  ASSERT_TRUE(parent.Log().WaitFor("logged in to the platform server Branch.", 30s)) << parent.Describe();
  ASSERT_TRUE(parent.Log().WaitFor("the platform server Branch lists 6 devices (6 on line)", 30s))
      << parent.Describe();

  // A motion alarm at the child's camera lands in the parent's alarm log
  // under the child's node and the camera's address.
  const std::string alarmFile = std::string(kChildMac) + "_" + kCameraAddress + ".xml";
  ASSERT_TRUE(WriteTextFile(control, "alarm 14 1\n"));
  EXPECT_TRUE(WaitUntil([&] { return AlarmLogged(parent.Folder(), alarmFile, 14); }, 40s)) << parent.Describe();

  // The camera goes away: the child reports it off line to the parent.
  camera.Stop();
  const std::string offline = std::string(kChildMac) + ":" + kCameraAddress + " channel 0 reports 0.";
  EXPECT_TRUE(parent.Log().WaitFor(offline, 40s)) << parent.Describe();

  // The recorder goes away: the parent hears the recorder and each of its
  // channels go off line, and the recorder's loss lands in its alarm log.
  recorder.Stop();
  for (const char* channel : {"channel 0 reports 0.", "channel 1 reports 0.", "channel 4 reports 0."}) {
    const std::string line = std::string(kChildMac) + ":" + kRecorderAddress + " " + channel;
    EXPECT_TRUE(parent.Log().WaitFor(line, 40s)) << line << "\n" << parent.Describe();
  }
  const std::string recorderAlarms = std::string(kChildMac) + "_" + kRecorderAddress + ".xml";
  EXPECT_TRUE(WaitUntil([&] { return AlarmLogged(parent.Folder(), recorderAlarms, 1); }, 20s)) << parent.Describe();

  // The child restarted: the parent sees it lost, then logs in again.
  child.Stop();
  EXPECT_TRUE(parent.Log().WaitFor("the platform server Branch is lost", 20s)) << parent.Describe();
  parent.Log().Mark();
  ASSERT_TRUE(child.Start(kCameraAddress));
  EXPECT_TRUE(child.Log().WaitFor(serving, 60s)) << child.Describe();
  EXPECT_TRUE(parent.Log().WaitFor("logged in to the platform server Branch.", 60s)) << parent.Describe();

  parent.Stop();
  child.Stop();
  EXPECT_FALSE(parent.Running());
  EXPECT_FALSE(child.Running());
}

}  // namespace
