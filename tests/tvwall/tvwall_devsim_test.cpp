// The TV wall end to end against simulated devices: three simulated cameras
// serve RTSP, a simulated decoder and a multi-channel decoder speak the
// device protocol through the real device control. Two monitors are drawn,
// a decoder bound to each; a camera dropped on one is decoded by its decoder
// (its status answer names the camera's main stream with pictures decoded);
// a tour of the three cameras on the other is followed in order at its
// dwell, then stopped. Screenshots go to <build>/screenshots/tvwall/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SimControlServer.h"
#include "SimDecoder.h"
#include "SimVideoServer.h"
#include "TVWallTestSupport.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "components/devctrl/DeviceControl.h"
#include "live/PatrolInfo.h"
#include "support/LoopDevSim.h"
#include "support/WaitFor.h"
#include "tvwall/TVWallDlg.h"
#include "tvwall/TVWallManager.h"
#include "ui/ResMsgDlg.h"

using testsupport::WaitFor;
using namespace tvwalltest;

namespace {

// The quote, the less-than sign and the ampersand all have to be escaped in XML, so this password
// shows whether the play list is written and read back properly, and it has two spellings to
// search the log for.
constexpr char kPassword[] = "wall\"pw<&";  // reaches the decoder only inside the XML

// The main window's part of the device control's events: on-line states and
// the decoders' answers to the wall; the status answers to the test.
struct Sink : IDeviceControlEvents {
    // Null while no page exists. OpenPage sets it, and it is cleared before the page is destroyed,
    // so a late answer is not passed to a dead page.
    CTVWallManager* page = nullptr;
    std::map<int, std::string> status;  // by AuxPtzId: the last 5003 answer
    void StatusEvent(int id, int code, const std::string&) override
    {
        // Only a successful login changes a record. With any other code Online keeps its value, so
        // the flag here means "has logged in once", which is what the waits on it need.
        for (DEV_INFO& d : g_lstDevInfo)
            if (d.AuxPtzId == id)
                d.Online = code == kAuxStatusLoginOk ? 1 : d.Online;
    }
    void PTZResponse(int, int, const std::string&) override {}
    void AUXResponse(int id, int packed, const std::string& xml) override
    {
        // One integer carries two values: the low part is the message code, the high part the
        // result that the page takes as accepted or refused.
        const int code = PackedLow24(packed);
        // Status answers are kept for the test and do not reach the page. Start and stop answers
        // go to the page, which changes the monitor's state by them.
        if (code == kMsgDecoderStatus)
            status[id] = xml;
        else if ((code == kMsgDecoderStart || code == kMsgDecoderStop) && page)
            page->OnDecoderAnswer(id, code, PackedHigh8(packed));
    }
    void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
    void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
    void MediaParamRecv(int, const std::string&, int) override {}
    void ReplayStateChange(int, int, int) override {}
    void ReplayProgress(int, int) override {}
};

// The pointer keeps the running server at one address while the vector of cameras grows and moves
// its elements.
struct Camera {
    std::unique_ptr<SimVideoServer> video;
};

// Decoders need only the control side: they fetch pictures from others and serve none, so there is
// no video server here.
struct Decoder {
    std::unique_ptr<SimControlServer> control;
};

// What one Window element of the status answer says: the address being shown and the number of
// pictures decoded from it so far.
struct WindowState {
    std::string url;
    long long frames = 0;
};
// One change of step in a tour. The test uses only differences between atMs values, so their
// starting point does not matter; step counts from 0.
struct SwitchState {
    long long atMs = 0;
    int step = 0;
    std::string url;
    long long frames = 0;
};
// The defaults describe a decoder that plays nothing, and Parse returns them unchanged for text
// without a root element.
struct DecoderState {
    bool playing = false;
    std::vector<WindowState> windows;
    std::vector<SwitchState> switches;
};

// Reads a 5003 answer. Child elements named Window go to windows and all others to switches, both
// in document order, so switches[0] is the first step the decoder played. A missing Url becomes
// empty text and a missing Frames becomes 0.
DecoderState Parse(const std::string& xml)
{
    DecoderState s;
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement* root = doc.RootElement();
    if (!root)
        return s;
    int playing = 0;
    // The query leaves the variable alone when the attribute is missing, so its starting value of
    // 0 makes that case read as not playing.
    root->QueryIntAttribute("Playing", &playing);
    s.playing = playing != 0;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string url = e->Attribute("Url") ? e->Attribute("Url") : "";
        const long long frames = std::atoll(e->Attribute("Frames") ? e->Attribute("Frames") : "0");
        if (std::string(e->Value()) == "Window")
            s.windows.push_back({url, frames});
        else
            s.switches.push_back({std::atoll(e->Attribute("AtMs")), std::atoi(e->Attribute("Step")), url, frames});
    }
    return s;
}

// Renders the widget itself rather than the screen, so other windows cannot cover it. Without
// QJ_TEST_BINARY_DIR the picture goes below the current folder. The folder is made first because
// saving an image does not create it, and a failed save fails the test without ending it.
void Shot(QWidget& w, const char* name)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    QDir dir(QString::fromUtf8(bin ? bin : "."));
    dir.mkpath(QStringLiteral("screenshots/tvwall"));
    EXPECT_TRUE(w.grab().toImage().save(dir.filePath(QStringLiteral("screenshots/tvwall/") + name)));
}

// The fixture for a full round trip. A test acts on the page, the page sends through the device
// control to a simulated decoder, and the answer returns through the sink to the page or to the
// status map. The decoder fetches its pictures by itself from the simulated cameras on the
// loopback address. The page finds devices in the global g_lstDevInfo, which SetUp fills and
// TearDown empties.
class WallOnDevsim : public ::testing::Test {
protected:
    void SetUp() override
    {
        devctrl::DevCtrlOptions o;
        // Short retry times, so that a first connection that fails does not use up the 20 s
        // allowed for the logins below.
        o.timings.retryFirstMs = 100;
        o.timings.retryMaxMs = 400;
        control = std::make_unique<devctrl::DeviceControl>(o);
        // The sink is registered before any device is added, otherwise the login event that sets
        // Online could be missed.
        control->Advise(&sink);

        for (const char* name : {"cam-a", "cam-b", "cam-c"}) {
            // Each camera has a serial number and a server of its own, so the three differ in
            // their port and so in their stream address.
            DevSimSettings s = testsupport::LoopDevSim("camera", (std::string("SN-") + name).c_str(), kPassword);
            auto cam = std::make_shared<SimCamera>(s.serial, 1);
            Camera c;
            c.video = std::make_unique<SimVideoServer>(s, std::vector{cam});
            std::string error;
            ASSERT_TRUE(c.video->Start(error)) << error;
            DEV_INFO d = Device(name, DEV_TYPE_IPC, "127.0.0.1", c.video->Port());
            // Device() fills in "pw", while the simulator was set up with kPassword. The record
            // has to hold the same password, since the play list for the decoder is built from it.
            Set(d.LoginPsw, kPassword);
            g_lstDevInfo.push_back(d);
            cameras.push_back(std::move(c));
        }
        for (const char* type : {"decoder", "mdecoder"}) {
            DevSimSettings s = testsupport::LoopDevSim(type, (std::string("SN-") + type).c_str(), kPassword);
            Decoder dec;
            dec.control = std::make_unique<SimControlServer>(
                std::vector<std::shared_ptr<SimDevice>>{std::make_shared<SimDevice>(s, std::vector<std::shared_ptr<SimCamera>>{})});
            std::string error;
            ASSERT_TRUE(dec.control->Start(error)) << error;
            DEV_INFO d = Device(type, std::string(type) == "decoder" ? DEV_TYPE_DECODER : DEV_TYPE_MULTI_DECODER,
                                "127.0.0.1");
            // Device() marks a record on-line, so it is cleared here and only the login event in
            // the sink can set it again. The cameras keep their 1: they have no control connection
            // in this test and would never get that event.
            d.Online = 0;
            d.AuxPtz = control.get();
            // StatusEvent finds a record by this id, so the id has to be in the record before the
            // record goes into the list.
            d.AuxPtzId = control->AddDevice("127.0.0.1", dec.control->Port(0), "admin", kPassword);
            g_lstDevInfo.push_back(d);
            decoders.push_back(std::move(dec));
        }
        // In effect this waits for the two decoders. A message sent before their login could fail
        // for a reason the tests are not about.
        ASSERT_TRUE(WaitFor([] {
            for (const DEV_INFO& d : g_lstDevInfo)
                if (!d.Online)
                    return false;
            return true;
        }, 20000));

        OpenPage();
    }
    // The wall page, shown and heard by the sink.
    void OpenPage()
    {
        // 800 by 800 pixels with the default 8 by 8 cells makes each cell 100 pixels wide and
        // high, which the coordinates in the tests rely on.
        page = std::make_unique<CTVWallManager>(RECT{0, 0, 800, 800});
        page->resize(800, 800);
        page->Create(nullptr);
        // The page is given the address of the list, so tours that a test adds later are seen
        // without telling the page again.
        page->SetTourSource([this] { return &tours; });
        page->show();
        sink.page = page.get();
    }
    // The order matters. The sink lets go of the page before the page is destroyed, the control
    // stops reporting before it releases its devices, and the simulators are stopped last, when
    // nothing is connected to them from this side. It also runs after a SetUp that failed half
    // way, when the page may not exist yet.
    void TearDown() override
    {
        sink.page = nullptr;
        page.reset();
        if (control) {
            control->Advise(nullptr);
            control->ReleaseAll();
            control.reset();
        }
        // The records point to the control that has just been destroyed, and the list is global,
        // so it has to be empty before the next test fills it.
        g_lstDevInfo.clear();
        for (Decoder& d : decoders)
            d.control->Stop();
        for (Camera& c : cameras)
            c.video->Stop();
    }

    // Looks up by name alone. Where two recorders have channels of the same name, a test has to
    // use the recorder's id and the channel number instead.
    DEV_INFO* Dev(const char* name) { return FindWallDevice(name); }
    CTVWallDlg& Wall() { return *page->WallDlg(); }
    // Dropping and binding take screen coordinates, as a drag from another window gives them,
    // while the mouse handlers of the wall take its own.
    QPoint Screen(QPoint p) { return Wall().mapToGlobal(p); }
    // Null when no monitor covers the point. It is looked up anew at each use, because the pointer
    // goes into the model's list and does not outlast a change to that list.
    MONITOR_INFO* At(QPoint p)
    {
        const int i = Wall().m_model.MonitorAt({p.x(), p.y()});
        return i < 0 ? nullptr : &Wall().m_model.m_lstMonitor[i];
    }
    std::string MainUrl(const char* camera)
    {
        return "rtsp://127.0.0.1:" + std::to_string(Dev(camera)->VideoPort) + "/mpeg4";
    }
    // The decoder's status answer (message 5003 over the device protocol).
    DecoderState Status(const char* decoder)
    {
        // The previous answer is erased first, so the wait can end only with a new one. If sending
        // fails the result is an empty state. If no answer comes within 15 s, the lookup yields
        // empty text and Parse returns an empty state as well.
        const int id = Dev(decoder)->AuxPtzId;
        sink.status.erase(id);
        if (control->SendMessage(id, kSystemControlMessage, kMsgDecoderStatus, 0, "") != 0)
            return {};
        WaitFor([&] { return sink.status.count(id) > 0; }, 15000);
        return Parse(sink.status[id]);
    }

    // Declared first and so destroyed last: the folder and the environment variable are there for
    // as long as any other member might use them.
    AppDir dir{"tvwallsim"};
    Sink sink;
    std::unique_ptr<devctrl::DeviceControl> control;
    std::vector<Camera> cameras;
    std::vector<Decoder> decoders;
    std::list<PATROL_INFO> tours;
    std::unique_ptr<CTVWallManager> page;
};

TEST_F(WallOnDevsim, ACameraAndATourReachTheDecodersAndAreDecoded)
{
    // The play lists the wall logs carry every camera's password; the log
    // must not.
    const std::string logPath = (std::filesystem::temp_directory_path() /
                                 ("tvwall-log-" + std::to_string(::getpid()) + ".txt")).string();
    // A file left by an earlier run would mix its lines with those searched below.
    std::remove(logPath.c_str());
    ASSERT_EQ(OpenLog(logPath.c_str()), 0);
    // 8 x 8 cells of 100 pixels: two monitors of two by two cells.
    CTVWallDlg& wall = Wall();
    // Both points are the far ends of a drag. From (50, 50) to (150, 150) takes columns 0 and 1,
    // from (350, 50) to (450, 150) columns 3 and 4, each over rows 0 and 1. Column 2 stays free,
    // so the monitors do not touch.
    const QPoint one(150, 150), two(450, 150);
    wall.OnLButtonDown(QPoint(50, 50));
    wall.OnMouseMove(one);
    wall.OnLButtonUp(one);
    wall.OnLButtonDown(QPoint(350, 50));
    wall.OnMouseMove(two);
    wall.OnLButtonUp(two);
    ASSERT_EQ(wall.m_model.m_lstMonitor.size(), 2u);
    page->BindDecoder(Screen(one), Dev("decoder"));
    page->BindDecoder(Screen(two), Dev("mdecoder"));
    ASSERT_EQ(At(one)->DecName, "decoder");
    ASSERT_EQ(At(two)->DecName, "mdecoder");

    // A camera dropped on the first monitor.
    QElapsedTimer shown;
    shown.start();
    page->OnDecodeStreaming(Screen(one), Dev("cam-a"));
    // The drop only sends the play list. The state changes when the decoder's answer has come back
    // through the sink, so this wait covers the whole round trip.
    ASSERT_TRUE(WaitFor([&] { return At(one)->Status == kMonitorDecoding; }, 15000));
    EXPECT_EQ(At(one)->DevName, "cam-a");
    DecoderState s;
    // Accepting the list does not prove that pictures arrive. Each try asks the decoder again,
    // until it names this camera's address and has decoded at least one picture.
    ASSERT_TRUE(WaitFor([&] {
        s = Status("decoder");
        return s.windows.size() == 1 && s.windows[0].url == MainUrl("cam-a") && s.windows[0].frames > 0;
    }, 30000)) << "the decoder never reported pictures of " << MainUrl("cam-a");
    std::printf("decoder shows cam-a's main stream %lld ms after the drop\n", static_cast<long long>(shown.elapsed()));
    Shot(*page, "wall_decoding.png");

    // A tour of the three cameras on the second monitor. The dwell is long
    // enough for a first picture on a busy machine (a stream's first key
    // picture, under the sanitizers too).
    tours.emplace_back();
    // The tour is found by the name of the decoder bound to the selected monitor, so this has to
    // match the binding above.
    Set(tours.back().DecodeName, "mdecoder");
    for (const char* cam : {"cam-a", "cam-b", "cam-c"}) {
        PATROL_POINT_INFO p{};
        Set(p.DispMode, "0");
        // The stay is in seconds: "10" is the dwell of 10000 ms that the gaps are checked against
        // below.
        Set(p.StayTime, "10");
        Set(p.DevName[0], (std::string(cam) + ":MainStream").c_str());
        tours.back().lstPoint.push_back(p);
    }
    // A press and release without movement selects the monitor under the pointer, and OnPatrol
    // acts on the selected monitor.
    wall.OnLButtonDown(two);
    wall.OnLButtonUp(two);
    ASSERT_EQ(page->OnPatrol(), 0);
    ASSERT_TRUE(WaitFor([&] { return At(two)->Status == kMonitorTouring; }, 15000));
    EXPECT_EQ(wall.m_nPatrolLook, kPatrolLookRunning);
    Shot(*page, "wall_touring.png");

    // Each camera in turn, at the dwell, each decoded; then round again.
    ASSERT_TRUE(WaitFor([&] {
        // Four switches are the three steps and the return to the first, so at least three dwells
        // or 30 s pass before this can succeed. s keeps the last answer for the checks below.
        s = Status("mdecoder");
        return s.switches.size() >= 4;
    }, 120000)) << "the tour did not come round";
    const char* order[] = {"cam-a", "cam-b", "cam-c", "cam-a"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.switches[i].url, MainUrl(order[i])) << i;
        // The fourth switch starts the round again, so the steps expected are 0, 1, 2 and 0.
        EXPECT_EQ(s.switches[i].step, i % 3) << i;
    }
    for (int i = 0; i < 3; ++i) {
        // A step may come 50 ms early, but up to 15 s late on a busy machine, so gaps from 9950 to
        // 25000 ms pass.
        const long long gap = s.switches[i + 1].atMs - s.switches[i].atMs;
        EXPECT_GE(gap, 10000 - 50) << "step " << i;
        EXPECT_LE(gap, 10000 + 15000) << "step " << i;
        // Only the first three are checked for pictures. The fourth has just begun when the wait
        // ends and may have none yet.
        EXPECT_GT(s.switches[i].frames, 0) << order[i] << " was shown but not decoded";
    }
    // The first monitor's decoder went on with its camera meanwhile.
    const DecoderState first = Status("decoder");
    ASSERT_EQ(first.windows.size(), 1u);
    EXPECT_EQ(first.windows[0].url, MainUrl("cam-a"));

    // Closed before it is read, so that everything written so far is in the file.
    CloseLog();
    std::ostringstream logged;
    logged << std::ifstream(logPath).rdbuf();
    std::remove(logPath.c_str());
    // These two texts show that the log did record the drop and the tour. Without them, an absent
    // password would prove nothing.
    EXPECT_NE(logged.str().find("OnDecodeStreaming"), std::string::npos);
    EXPECT_NE(logged.str().find("begin patrol xml"), std::string::npos);
    // The password as it is and as it stands in XML, where the quote, the less-than sign and the
    // ampersand are written as entities. Searching for one form alone would miss the other.
    for (const char* secret : {"wall\"pw<&", "wall&quot;pw&lt;&amp;"})
        EXPECT_EQ(logged.str().find(secret), std::string::npos) << "the log holds a camera's password";

    // Stopped: the monitor is idle again and the decoder shows nothing.
    ASSERT_EQ(page->OnPatrol(), 0);
    // Stopping takes away only the tour. The decoder stays bound, so the state goes back to bound
    // and not to free.
    ASSERT_TRUE(WaitFor([&] { return At(two)->Status == kMonitorBound; }, 15000));
    EXPECT_EQ(wall.m_nPatrolLook, kPatrolLookIdle);
    // The state above is the wall's own view, so the decoder is asked too whether it has really
    // stopped.
    ASSERT_TRUE(WaitFor([&] {
        s = Status("mdecoder");
        return !s.playing && s.windows.empty();
    }, 15000));
    Shot(*page, "wall_stopped.png");
}

TEST_F(WallOnDevsim, ARefusalKeepsTheMonitorAndIsToldToTheOperator)
{
    // A device that answers the protocol but is no decoder, entered in the
    // device list as one: it refuses the play list.
    DevSimSettings s = testsupport::LoopDevSim("camera", "SN-not-a-decoder", kPassword);
    SimControlServer notDecoder(std::vector<std::shared_ptr<SimDevice>>{
        std::make_shared<SimDevice>(s, std::vector{std::make_shared<SimCamera>(s.serial, 1)})});
    std::string error;
    ASSERT_TRUE(notDecoder.Start(error)) << error;
    DEV_INFO d = Device("not-a-decoder", DEV_TYPE_DECODER, "127.0.0.1");
    // Cleared for the same reason as in SetUp: the wait below then proves that this device has
    // logged in.
    d.Online = 0;
    d.AuxPtz = control.get();
    d.AuxPtzId = control->AddDevice("127.0.0.1", notDecoder.Port(0), "admin", kPassword);
    g_lstDevInfo.push_back(d);
    ASSERT_TRUE(WaitFor([&] { return Dev("not-a-decoder")->Online == 1; }, 20000));

    CTVWallDlg& wall = Wall();
    const QPoint one(150, 150);
    wall.OnLButtonDown(QPoint(50, 50));
    wall.OnMouseMove(one);
    wall.OnLButtonUp(one);
    page->BindDecoder(Screen(one), Dev("not-a-decoder"));
    page->OnDecodeStreaming(Screen(one), Dev("cam-b"));
    // A refusal leaves the monitor's state as it was, so there is no change of state to wait for.
    // The number of requests still waiting falls to 0 when the answer has been dealt with.
    ASSERT_TRUE(WaitFor([&] { return wall.PendingCount() == 0; }, 15000));
    EXPECT_EQ(At(one)->Status, kMonitorBound);
    // The camera's name is taken over only with an accepted list, so after the refusal there is
    // none.
    EXPECT_EQ(At(one)->DevName, "");
    ASSERT_NE(wall.MsgDlg(), nullptr);
    EXPECT_TRUE(wall.MsgDlg()->isVisible());
    EXPECT_TRUE(wall.MsgDlg()->Text().contains("not-a-decoder"));
    Shot(*page, "wall_refused.png");
    wall.MsgDlg()->OnClickOk();

    // What the simulated decoder itself refuses.
    std::string reason;
    std::vector<SimPlayStep> steps;
    // A step with a time but without any camera is refused as a whole, with a reason in words.
    EXPECT_FALSE(ParseSimPlayList("<PlayListConfig><SchemeEntry SchemeMode=\"0\" PlayTime=\"3\"/></PlayListConfig>",
                                  steps, reason));
    EXPECT_EQ(reason, "no camera in the play list");
    // The entry is complete except that its window number, 17, is out of range.
    EXPECT_FALSE(ParseSimPlayList("<PlayListConfig><SchemeEntry><PlayEntry PlayIndex=\"17\" Url=\"rtsp://a/b\"/>"
                                  "</SchemeEntry></PlayListConfig>",
                                  steps, reason));
    // Only the kind of address is wrong here: a decoder has to take streams and must not open
    // files of its own machine.
    EXPECT_FALSE(ParseSimPlayList("<PlayListConfig><SchemeEntry><PlayEntry Url=\"file:///etc/passwd\"/>"
                                  "</SchemeEntry></PlayListConfig>",
                                  steps, reason));
    EXPECT_FALSE(ParseSimPlayList("<PlayEntry Url=\"rtsp://a/b\"/>", steps, reason));
    // A list that is accepted, with values that are changed on the way. A PlayTime of 0 becomes 30
    // seconds, PlayIndex counts from 1 while window counts from 0, so 2 becomes 1, and the entity
    // in the password is read back as a plain quote.
    ASSERT_TRUE(ParseSimPlayList("<PlayListConfig><SchemeEntry SchemeMode=\"1\" PlayTime=\"0\">"
                                 "<PlayEntry PlayIndex=\"2\" Username=\"u\" Password=\"a&quot;b\" "
                                 "Url=\"rtsp://h:1/p\" RtspOverTcp=\"1\"/></SchemeEntry></PlayListConfig>",
                                 steps, reason));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].seconds, 30);
    EXPECT_EQ(steps[0].entries.at(0).window, 1);
    EXPECT_EQ(steps[0].entries.at(0).password, "a\"b");
    EXPECT_TRUE(steps[0].entries.at(0).overTcp);
    notDecoder.Stop();
}

// A recorder's channel 2 dropped on a monitor: the decoder is sent that
// channel's own address and the simulated recorder serves it channel 2's
// pictures, not channel 1's.
TEST_F(WallOnDevsim, ARecordersChannelIsShownAsThatChannel)
{
    DevSimSettings s = testsupport::LoopDevSim("nvr", "SN-recorder", kPassword);
    s.channels = 4;
    std::vector<std::shared_ptr<SimCamera>> channels;
    for (int ch = 1; ch <= 4; ++ch)
        channels.push_back(std::make_shared<SimCamera>(s.serial, ch));
    SimVideoServer recorder(s, channels);
    std::string error;
    ASSERT_TRUE(recorder.Start(error)) << error;
    for (int ch = 1; ch <= 4; ++ch) {
        // All four records share the recorder's address and port. Only CurNVRChannel says which
        // channel is meant, and the expected address takes its ending from it.
        DEV_INFO d = Device(("Channel-" + std::to_string(ch)).c_str(), DEV_TYPE_NVR, "127.0.0.1", recorder.Port());
        Set(d.LoginPsw, kPassword);
        d.CurNVRChannel = ch;
        d.NVRChannels = 4;
        g_lstDevInfo.push_back(d);
    }

    CTVWallDlg& wall = Wall();
    const QPoint one(150, 150);
    wall.OnLButtonDown(QPoint(50, 50));
    wall.OnMouseMove(one);
    wall.OnLButtonUp(one);
    page->BindDecoder(Screen(one), Dev("decoder"));
    page->OnDecodeStreaming(Screen(one), Dev("Channel-2"));
    ASSERT_TRUE(WaitFor([&] { return At(one)->Status == kMonitorDecoding; }, 15000));
    EXPECT_EQ(At(one)->DevName, "Channel-2");
    // A recorder's channel has its number after the path, here "-2", where a single camera has
    // plain "/mpeg4".
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(recorder.Port()) + "/mpeg4-2";
    DecoderState st;
    ASSERT_TRUE(WaitFor([&] {
        st = Status("decoder");
        return st.windows.size() == 1 && st.windows[0].frames > 0;
    }, 30000)) << "the decoder never showed pictures";
    EXPECT_EQ(st.windows[0].url, url);
    // The list counts from 0, so channels[1] is channel 2. These counts come from the serving side
    // and do not depend on what the decoder says about itself.
    EXPECT_GE(channels[1]->ViewersServed(), 1) << "channel 2 fed the decoder";
    EXPECT_EQ(channels[0]->ViewersServed(), 0) << "channel 1 was never asked for";
    Shot(*page, "wall_recorder_channel.png");
    page->OnDecodeStreaming(Screen(one), nullptr);
    recorder.Stop();
}

// Two recorders both have a "Channel-2": the second's, dropped on a monitor,
// is what the decoder shows, and what the wall names again once the page is
// made anew from its file, as at the next start.
TEST_F(WallOnDevsim, TheSecondRecordersChannelTwoStaysItsOwnAfterARestart)
{
    // The cameras are kept beside the servers so that the test can read afterwards which of the
    // eight channels was asked for.
    std::vector<std::unique_ptr<SimVideoServer>> recorders;
    std::vector<std::vector<std::shared_ptr<SimCamera>>> channels(2);
    for (int r = 0; r < 2; ++r) {
        DevSimSettings s = testsupport::LoopDevSim("nvr", r ? "SN-second" : "SN-first", kPassword);
        s.channels = 4;
        for (int ch = 1; ch <= 4; ++ch)
            channels[r].push_back(std::make_shared<SimCamera>(s.serial, ch));
        recorders.push_back(std::make_unique<SimVideoServer>(s, channels[r]));
        std::string error;
        ASSERT_TRUE(recorders.back()->Start(error)) << error;
        for (int ch = 1; ch <= 4; ++ch) {
            DEV_INFO d = Device(("Channel-" + std::to_string(ch)).c_str(), DEV_TYPE_NVR, "127.0.0.1",
                                recorders.back()->Port());
            // Both recorders use the same four names, so the id together with the channel number
            // is what tells the records apart.
            Set(d.DevId, r ? "NVR2" : "NVR1");
            Set(d.LoginPsw, kPassword);
            d.CurNVRChannel = ch;
            d.NVRChannels = 4;
            g_lstDevInfo.push_back(d);
        }
    }
    // Taken once all records are in the list, since adding more could move them. A lookup by the
    // name "Channel-2" could not say which recorder is meant.
    DEV_INFO* second = DeviceRegistry::Shared().FindChannel("NVR2", 2);
    ASSERT_NE(second, nullptr);

    const QPoint one(150, 150);
    Wall().OnLButtonDown(QPoint(50, 50));
    Wall().OnMouseMove(one);
    Wall().OnLButtonUp(one);
    page->BindDecoder(Screen(one), Dev("decoder"));
    page->OnDecodeStreaming(Screen(one), second);
    ASSERT_TRUE(WaitFor([&] { return At(one)->Status == kMonitorDecoding; }, 15000));
    EXPECT_EQ(At(one)->DevId, "NVR2");
    EXPECT_EQ(At(one)->Channel, 2);
    DecoderState st;
    ASSERT_TRUE(WaitFor([&] {
        st = Status("decoder");
        return st.windows.size() == 1 && st.windows[0].frames > 0;
    }, 30000)) << "the decoder never showed pictures";
    EXPECT_EQ(st.windows[0].url, "rtsp://127.0.0.1:" + std::to_string(recorders[1]->Port()) + "/mpeg4-2");
    // The first index is the recorder, the second the channel counted from 0, so this is channel 2
    // of the recorder that was not chosen.
    EXPECT_EQ(channels[0][1]->ViewersServed(), 0) << "the first recorder's channel 2 was never asked for";

    // The page again, from the file.
    sink.page = nullptr;
    page.reset();
    // The new page uses the same program folder, and the monitor it shows can only have come from
    // the wall file there.
    OpenPage();
    ASSERT_NE(At(one), nullptr);
    // Compares pointers: the monitor has to lead to the very record dropped before, and not to the
    // other one of the same name.
    EXPECT_EQ(FindWallSource(*At(one)), second);
    for (auto& r : recorders)
        r->Stop();
}

}  // namespace
