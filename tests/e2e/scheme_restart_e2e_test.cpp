// Two client processes in turn on one program folder, with a simulated
// camera and a simulated 4-channel recorder on loopback. The first run finds
// both in its device file (as the device page leaves them: the recorder's
// own record, its channels come with its login), makes the default scheme
// and quits. The second starts before the recorder has logged in again: its
// default scheme keeps the recorder's four channels, "Start Record" clicked
// on the configuration page (real pointer events on an X server of the
// test's own) records all five channels, each file read by ffprobe, and
// RecInfo.xml still names the four channels.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "support/ClientProcess.h"
#include "support/FfprobeFile.h"
#include "support/XDisplay.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr char kCameraAddress[] = "127.0.87.2";
constexpr char kRecorderAddress[] = "127.0.87.3";
constexpr char kShots[] = "e2e/schemes";

// The window at 1366x768 (English): the page bar's "Configuration", the
// configuration page's "Record" tool and its "Start Record" button.
constexpr int kConfigTabX = 607, kConfigTabY = 32;
constexpr int kRecordToolX = 210, kRecordToolY = 70;
constexpr int kStartRecordX = 278, kStartRecordY = 110;

bool Has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// The default scheme's switch as the file has it (-1: no default scheme).
int DefaultSchemeOn(const std::string& recInfo)
{
    static const std::regex scheme("<SchemeName>Default Strategy</SchemeName>[\\s\\S]*?<OnOff>(\\d)</OnOff>");
    std::smatch m;
    return std::regex_search(recInfo, m, scheme) ? std::stoi(m[1]) : -1;
}

std::string StoragePath(const std::string& recInfo)
{
    static const std::regex path("<StoragePath1>([^<]*)</StoragePath1>");
    std::smatch m;
    return std::regex_search(recInfo, m, path) ? m[1].str() : std::string();
}

// The record files under <storage>/Record/, by their device folder.
std::map<std::string, std::vector<fs::path>> RecordFiles(const std::string& storage)
{
    std::map<std::string, std::vector<fs::path>> out;
    const fs::path root = fs::path(storage) / "Record";
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec)
            break;
        if (it->is_regular_file(ec) && it->path().extension() == ".avi")
            out[fs::relative(it->path(), root, ec).begin()->string()].push_back(it->path());
    }
    return out;
}

std::string Folders(const std::string& storage)
{
    std::string out = "device folders:";
    for (const auto& [folder, files] : RecordFiles(storage))
        out += " " + folder + "(" + std::to_string(files.size()) + ")";
    return out;
}

TEST(SchemeRestart, ARecordersChannelsRecordAfterTheClientStartsAgain)
{
    XDisplay x;
    ASSERT_TRUE(x.Start(1366, 768)) << "Xvfb did not start";
    TempFolder tmp("e2e-scheme-restart");
    ASSERT_FALSE(tmp.Path().empty());
    SimDevice camera, recorder;
    ASSERT_TRUE(camera.Start(tmp.Sub("camera"), "camera", kCameraAddress, "cam-pw"));
    ASSERT_TRUE(recorder.Start(tmp.Sub("recorder"), "nvr", kRecorderAddress, "nvr-pw", {"--channels", "4"}));
    const std::string probes = std::string(kCameraAddress) + "," + kRecorderAddress;

    ClientNode client(tmp.Sub("app"));
    client.AddCamera("Gate", camera, "cam-pw");
    client.AddRecorder("Vault", recorder, 0, "nvr-pw");
    const std::string recInfo = client.Folder() + "/Config/RecInfo.xml";

    // The first run: the default scheme takes the camera and, once the
    // recorder has logged in, its four channels; then the client quits.
    ASSERT_TRUE(client.Start(probes));
    ASSERT_TRUE(WaitUntil([&] { return Has(ReadTextFile(recInfo), ">Channel-4</DevName>"); }, 60s))
        << ReadTextFile(recInfo) << client.Describe();
    client.Stop();
    const std::string afterFirst = ReadTextFile(recInfo);
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(Has(afterFirst, "<DevName DevId=\"Vault\">Channel-" + std::to_string(i) + "</DevName>"))
            << afterFirst;
    ASSERT_TRUE(Has(afterFirst, "<DevName DevId=\"Gate\">Gate</DevName>")) << afterFirst;
    ASSERT_EQ(DefaultSchemeOn(afterFirst), 0);
    const std::string storage = StoragePath(afterFirst);
    ASSERT_FALSE(storage.empty()) << afterFirst;

    // The second run, on a screen: "Start Record" on the configuration page.
    ASSERT_TRUE(client.Start(probes, x.ClientEnv()));
    // The recorder logs in again and its channels arrive.
    WaitUntil([] { return false; }, 8s);
    // Without a window manager a first click may only make the window the
    // active one: the three clicks are made again until the file says the
    // default scheme is on (it is saved at once).
    auto pause = [] { WaitUntil([] { return false; }, 700ms); };
    ASSERT_TRUE(Retry(
        [&] {
            const bool clicked = x.Click(kConfigTabX, kConfigTabY);
            pause();
            const bool tool = x.Click(kRecordToolX, kRecordToolY);
            pause();
            KeepPicture(x.Grab(), kShots, "01-record-page");
            return clicked && tool && x.Click(kStartRecordX, kStartRecordY);
        },
        [&] { return DefaultSchemeOn(ReadTextFile(recInfo)) == 1; }, 3s, 4))
        << "the screen: " << KeepPicture(x.Grab(), kShots, "02-start-record-failed") << client.Describe();
    KeepPicture(x.Grab(), kShots, "02-recording");

    // Every channel records: five device folders, each with a growing file.
    const std::set<std::string> five{"Gate", "Vault-Channel-1", "Vault-Channel-2", "Vault-Channel-3",
                                     "Vault-Channel-4"};
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::set<std::string> growing;
            std::error_code ec;
            for (const auto& [folder, files] : RecordFiles(storage))
                for (const fs::path& f : files)
                    if (fs::file_size(f, ec) > 64 * 1024)
                        growing.insert(folder);
            return growing == five;
        },
        60s))
        << Folders(storage) << client.Describe();
    WaitUntil([] { return false; }, 3s);
    // "Stop Record", the same button: the files end.
    ASSERT_TRUE(Retry([&] { return x.Click(kStartRecordX, kStartRecordY); },
                      [&] { return DefaultSchemeOn(ReadTextFile(recInfo)) == 0; }, 3s, 4))
        << "the screen: " << KeepPicture(x.Grab(), kShots, "03-stop-record-failed");
    WaitUntil([] { return false; }, 2s);
    client.Stop();

    int probed = 0;
    for (const auto& [folder, files] : RecordFiles(storage))
        for (const fs::path& f : files) {
            EXPECT_GT(testsupport::DecodedFrames(f.string()), 25) << f;
            ++probed;
        }
    EXPECT_GE(probed, 5);
    const std::string afterSecond = ReadTextFile(recInfo);
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(Has(afterSecond, "<DevName DevId=\"Vault\">Channel-" + std::to_string(i) + "</DevName>"))
            << afterSecond;
}

}  // namespace
