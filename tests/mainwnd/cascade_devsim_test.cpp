// The running client as a node of the cascade, with the real node library
// on loopback and simulated devices:
// - as a child: its forwarding service started from its settings page, a
//   parent node logs in with the logged-in user, reads the simulated camera
//   and recorder channels with their states, gets the camera's alarms and
//   sees it go off line;
// - as a parent: the platform server of VssInfo.xml is logged in to, its
//   devices reach the platform tree, its states and alarms the tree and the
//   alarm list, and a child that goes away is logged in to again when it
//   returns.
#include <algorithm>
#include <filesystem>

#include <QDir>
#include <QHelpEvent>
#include <QToolTip>

#include <set>

#include "CascadeDevsim.h"
#include "platform/StringTable.h"
#include "ptz/PTZDlg.h"
#include "support/MouseButtons.h"


namespace {

using namespace cascade_test;

// A laptop's screen.
class Laptop : public ScreenProvider {
public:
    std::vector<ScreenGeometry> Screens() const override
    {
        return {ScreenGeometry{"primary", {0, 0, 1366, 768}, {0, 0, 1366, 728}, true}};
    }
};

// A picture for the reviewer, beside the build's screenshots.
void ShotCascade(QWidget* w, const QString& name)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    QDir dir(QString::fromUtf8(bin ? bin : "."));
    dir.mkpath(QStringLiteral("screenshots/cascade"));
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().toImage().save(dir.filePath(QStringLiteral("screenshots/cascade/") + name)));
}
using devsim_test::MainWindowDevsimTest;
using testsupport::WaitFor;

// Decodes the frames a parent receives, from the first key frame on.
struct RelaySink {
    std::mutex m;
    media::VideoParams params{};
    std::unique_ptr<testsupport::DecodeCheck> decoder;
    bool keySeen = false;
    std::atomic<int> frames{0};
    std::atomic<unsigned> lastNo{0};
    std::atomic<int> outOfOrder{0};
    static int Callback(int, int, int, int kind, const unsigned char* data, int size, const VX_FRAME_HEADER* h,
                        void* ctx)
    {
        auto* self = static_cast<RelaySink*>(ctx);
        if (kind != 0)
            return 1;
        std::lock_guard<std::mutex> lock(self->m);
        if (self->lastNo != 0 && h->nFrameNo != self->lastNo + 1)
            ++self->outOfOrder;
        self->lastNo = h->nFrameNo;
        if (!self->decoder)
            self->decoder = std::make_unique<testsupport::DecodeCheck>(self->params);
        self->keySeen = self->keySeen || h->nKeyFrame != 0;
        if (self->keySeen)
            self->decoder->Decode(data, size, h->nKeyFrame != 0);
        ++self->frames;
        return 1;
    }
    int Pictures()
    {
        std::lock_guard<std::mutex> lock(m);
        return decoder ? decoder->Pictures() : 0;
    }
    int Errors()
    {
        std::lock_guard<std::mutex> lock(m);
        return decoder ? decoder->Errors() : 0;
    }
};

}  // namespace

TEST_F(CascadeDevsimTest, AParentPlaysAndSteersTheClientsCameraThroughItsRelay)
{
    devsim_test::SimDev& cam = CameraAdded("Relay camera", "127.0.46.2", /*lanSearchAtStart=*/true);
    ASSERT_TRUE(OnLine("Relay camera"));
    vx::Node parent;
    NodeWindow seen;
    const VX_HANDLE h = ForwardToParent(parent, seen);
    ASSERT_NE(0, h);
    const std::string key = KeyOf("127.0.46.2");
    RelaySink sink;
    parent.SetRealDataCallback(&RelaySink::Callback, key.c_str(), 1, 0, &sink);

    // A request for another node's channel is refused at once.
    parent.InviteDeviceVideo(h, "02-00-00-00-46-99:127.0.46.2", 1, 0);
    ASSERT_TRUE(WaitFor([&] { return seen.videoAnswers().size() == 1; }, 10000));
    EXPECT_EQ(vxproto::kVideoRefused, seen.videoAnswers()[0].second);

    // The camera's main stream: the description first, then frames that
    // decode into pictures without an error.
    parent.InviteDeviceVideo(h, key.c_str(), 1, 0);
    ASSERT_TRUE(WaitFor([&] { return seen.videoAnswers().size() == 2; }, 20000));
    ASSERT_EQ(vxproto::kVideoOk, seen.videoAnswers()[1].second);
    {
        std::lock_guard<std::mutex> lock(sink.m);
        sink.params = seen.videoAnswers()[1].first.video;
    }
    EXPECT_STREQ("H264", sink.params.codec);
    EXPECT_GT(sink.params.width, 0);
    ASSERT_TRUE(WaitFor([&] { return sink.Pictures() >= 25; }, 20000)) << sink.frames.load() << " frames";
    EXPECT_EQ(0, sink.Errors());
    EXPECT_EQ(0, sink.outOfOrder.load());
    DEV_INFO* dev = Record("Relay camera");
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(dev->MainStream->HasRelay() || dev->SubStream->HasRelay());
    CRtspEvents* relayed = dev->MainStream->HasRelay() ? dev->MainStream : dev->SubStream;

    // The parent moves the camera, then calls a preset stored at the camera.
    auto camera = cam.Camera();
    camera->SetPosition({10, 0, 1});
    camera->SetPreset(3);
    camera->SetPosition({0, 0, 1});
    VX_PTZ_REQUEST r{};
    std::snprintf(r.szKey, sizeof r.szKey, "%s", key.c_str());
    r.direction = {40, 40, kVxPtzRight};
    parent.SendPtz(h, vxproto::kPtzDirection, r);
    EXPECT_TRUE(WaitFor([&] { return camera->Position().pan > 0.5; }, 10000)) << "the camera turned right";
    r.direction.nDirection = kVxPtzStop;
    parent.SendPtz(h, vxproto::kPtzDirection, r);
    VX_PTZ_REQUEST p{};
    std::snprintf(p.szKey, sizeof p.szKey, "%s", key.c_str());
    std::snprintf(p.preset.szPreset, sizeof p.preset.szPreset, "3");
    p.preset.nMode = 3;
    parent.SendPtz(h, vxproto::kPtzPreset, p);
    EXPECT_TRUE(WaitFor([&] { return camera->Position() == SimPtzPosition{10, 0, 1}; }, 10000)) << "preset 3 called";

    // The parent closes: the relay goes and, with no pane on it, the stream.
    parent.InviteCloseDeviceVideo(h, key.c_str(), 1, 0);
    EXPECT_TRUE(WaitFor([&] { return !dev->MainStream->HasRelay() && !dev->SubStream->HasRelay(); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return relayed->StreamId == 0; }, 10000));
    parent.Release();
}

namespace {

// Counts the video frames a parent receives.
int CountFrame(int, int, int, int kind, const unsigned char*, int, const VX_FRAME_HEADER*, void* ctx)
{
    if (kind == 0)
        ++*static_cast<std::atomic<int>*>(ctx);
    return 1;
}

}  // namespace

// Two parents watch the camera, one its main stream and one its sub stream:
// the parent that stops ends the relay of its own stream only, and the other
// keeps receiving frames.
TEST_F(CascadeDevsimTest, OfTwoParentsOnTheMainAndSubStreamsTheOneThatStopsLeavesTheOther)
{
    CameraAdded("Two parents", "127.0.46.6");
    ASSERT_TRUE(OnLine("Two parents"));
    const int port = StartForwarding();
    ASSERT_GT(port, 0);
    const std::string key = KeyOf("127.0.46.6");
    struct Parent {
        int stream = 0;
        vx::Node node;
        NodeWindow seen;
        VX_HANDLE h = 0;
        std::atomic<int> frames{0};
    } parents[2];
    parents[0].stream = 1;  // main
    for (Parent& p : parents) {
        p.h = ParentLogin(p.node, p.seen, port);
        ASSERT_NE(0, p.h);
        p.node.SetRealDataCallback(&CountFrame, key.c_str(), p.stream, 0, &p.frames);
        p.node.InviteDeviceVideo(p.h, key.c_str(), p.stream, 0);
        ASSERT_TRUE(WaitFor([&] { return p.seen.videoAnswers().size() == 1; }, 20000)) << "stream " << p.stream;
        ASSERT_EQ(vxproto::kVideoOk, p.seen.videoAnswers()[0].second) << "stream " << p.stream;
        ASSERT_TRUE(WaitFor([&] { return p.frames.load() >= 10; }, 20000)) << "stream " << p.stream;
    }
    DEV_INFO* dev = Record("Two parents");
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(dev->MainStream->HasRelay() && dev->SubStream->HasRelay());
    CRtspEvents* main = dev->MainStream->m_nStreamType == 1 ? dev->MainStream : dev->SubStream;
    CRtspEvents* sub = main == dev->MainStream ? dev->SubStream : dev->MainStream;

    // The main stream's parent stops: its relay and stream end, the sub
    // stream's parent goes on receiving.
    parents[0].node.InviteCloseDeviceVideo(parents[0].h, key.c_str(), 1, 0);
    ASSERT_TRUE(WaitFor([&] { return !main->HasRelay() && main->StreamId == 0; }, 10000));
    const int before = parents[1].frames.load();
    EXPECT_TRUE(WaitFor([&] { return parents[1].frames.load() >= before + 25; }, 10000))
        << parents[1].frames.load() - before << " frames after the other parent stopped";
    EXPECT_TRUE(sub->HasRelay());

    parents[1].node.InviteCloseDeviceVideo(parents[1].h, key.c_str(), 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !sub->HasRelay() && sub->StreamId == 0; }, 10000));
    for (Parent& p : parents)
        p.node.Release();
}

// The operator here watches the camera in a pane, and a parent takes the
// same stream: the parent's stop ends its relay only, and the pane's stream
// runs on.
TEST_F(CascadeDevsimTest, AParentsStopLeavesThePaneOnTheSameStreamPlaying)
{
    CameraAdded("Watched here", "127.0.46.7");
    ASSERT_TRUE(OnLine("Watched here"));
    List().OnDblClkTree(TreeItem("Watched here"));
    ASSERT_TRUE(Playing(Grid().Pane(Grid().m_nSelWnd)));
    DEV_INFO* dev = Record("Watched here");
    ASSERT_NE(dev, nullptr);
    CRtspEvents* shown = dev->MainStream->StreamId != 0 ? dev->MainStream : dev->SubStream;
    const int stream = shown->m_nStreamType;
    const int id = shown->StreamId;
    ASSERT_NE(id, 0);

    vx::Node parent;
    NodeWindow seen;
    const VX_HANDLE h = ForwardToParent(parent, seen);
    ASSERT_NE(0, h);
    const std::string key = KeyOf("127.0.46.7");
    std::atomic<int> frames{0};
    parent.SetRealDataCallback(&CountFrame, key.c_str(), stream, 0, &frames);
    parent.InviteDeviceVideo(h, key.c_str(), stream, 0);
    ASSERT_TRUE(WaitFor([&] { return frames.load() >= 10; }, 20000));
    ASSERT_TRUE(shown->HasRelay()) << "the parent shares the pane's stream";

    parent.InviteCloseDeviceVideo(h, key.c_str(), stream, 0);
    ASSERT_TRUE(WaitFor([&] { return !shown->HasRelay(); }, 10000));
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(shown->StreamId, id) << "the pane's stream runs on";
    EXPECT_EQ(shown == dev->MainStream ? dev->MainStreamId : dev->SubStreamId, id);
    EXPECT_EQ(shown->m_bRenderMedia, 1);
    parent.Release();
}

namespace {

struct FileSink {
    std::mutex m;
    std::string bytes;
    std::int64_t total = -1;
    bool inOrder = true;
    std::atomic<int> frames{0};
    static int Download(int, int, int, int, int, const unsigned char* data, int length, std::int64_t offset,
                        std::int64_t total, const char*, void* ctx)
    {
        auto* self = static_cast<FileSink*>(ctx);
        std::lock_guard<std::mutex> lock(self->m);
        self->inOrder = self->inOrder && offset == static_cast<std::int64_t>(self->bytes.size());
        self->bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        self->total = total;
        return 1;
    }
    static int Replay(int, int, int, int, int kind, const unsigned char*, int, const VX_FRAME_HEADER*, const char*,
                      void* ctx)
    {
        if (kind == 0)
            ++static_cast<FileSink*>(ctx)->frames;
        return 1;
    }
};

}  // namespace

TEST_F(CascadeDevsimTest, AParentFindsReplaysAndDownloadsTheClientsRecordings)
{
    CameraAdded("Hall camera", "127.0.46.3", /*lanSearchAtStart=*/true);
    ASSERT_TRUE(OnLine("Hall camera"));
    // A record scheme holding the camera, and one recording of today 08:00.
    const std::string store = avitest::TempDir("cascade_records");
    const QDate today = QDate::currentDate();
    std::string file;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        auto* scheme = new REC_SCHEME_INFO();
        std::snprintf(scheme->SchemeName, sizeof scheme->SchemeName, "branch");
        std::snprintf(scheme->StoragePath1, sizeof scheme->StoragePath1, "%s", store.c_str());
        scheme->lstDevInfo.push_back(*Record("Hall camera"));
        // First: a file search reads the first scheme that holds the device.
        g_lstRecSchemeInfo.push_front(scheme);
        const std::string folder = rec::DayFolder(store, rec::DeviceFolderName(*Record("Hall camera")), "Schedule",
                                                  today.year(), today.month(), today.day());
        ASSERT_TRUE(rec::CreateFolderTree(folder));
        file = folder + "080000-vv1.avi";
    }
    playertest::RecordPlan plan;
    plan.seconds = 4;
    playertest::WriteRecord(file, plan);
    std::ifstream in(file, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(original.empty());

    vx::Node parent;
    NodeWindow seen;
    const VX_HANDLE h = ForwardToParent(parent, seen);
    ASSERT_NE(0, h);
    const std::string key = KeyOf("127.0.46.3");

    // The day's file by file search and on the day's minute map.
    VX_SEARCH_REQUEST q{};
    std::snprintf(q.szKey, sizeof q.szKey, "%s", key.c_str());
    q.nStream = 2;
    q.nMedia = 3;
    q.nRecordKind = 1;
    q.nSource = 1;
    q.nMinSize = q.nMaxSize = -2;
    std::snprintf(q.szStartTime, sizeof q.szStartTime, "%04d-%02d-%02d 00:00:00", today.year(), today.month(), today.day());
    std::snprintf(q.szEndTime, sizeof q.szEndTime, "%04d-%02d-%02d 23:59:59", today.year(), today.month(), today.day());
    parent.InviteReplaySearch(h, q);
    ASSERT_TRUE(WaitFor([&] { return seen.searchLists().size() == 1; }, 15000));
    EXPECT_EQ(file + "?" + std::to_string(original.size()) + "|", seen.searchLists()[0]);
    VX_DATE_SEARCH_REQUEST d{};
    std::snprintf(d.szKey, sizeof d.szKey, "%s", key.c_str());
    d.nYear = today.year();
    d.nMonth = today.month();
    d.nDay = today.day();
    parent.InviteReplaySearchByDate(h, d);
    ASSERT_TRUE(WaitFor([&] { return seen.minuteMaps().size() == 1; }, 15000));
    ASSERT_EQ(1440u, seen.minuteMaps()[0].size());
    EXPECT_EQ('A', seen.minuteMaps()[0][8 * 60]);
    EXPECT_EQ('C', seen.minuteMaps()[0][7 * 60]);

    // The file downloaded whole; ffprobe reads the copy.
    FileSink sink;
    parent.SetDownloadRealDataCallback(&FileSink::Download, &sink);
    parent.SetRealReplayCallback(&FileSink::Replay, &sink);
    ASSERT_EQ(1, parent.InviteDloadStart(h, key.c_str(), 1, 0, file.c_str()));
    ASSERT_TRUE(WaitFor([&] { return seen.downloadsFinished() == 1; }, 30000));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(sink.m);
        return sink.bytes.size() == original.size();
    }, 10000));
    {
        std::lock_guard<std::mutex> lock(sink.m);
        EXPECT_TRUE(sink.inOrder);
        EXPECT_EQ(static_cast<std::int64_t>(original.size()), sink.total);
        EXPECT_TRUE(sink.bytes == original);
        const std::string copy = avitest::TempDir("cascade_download") + "/copy.avi";
        std::ofstream(copy, std::ios::binary) << sink.bytes;
        EXPECT_EQ("h264", avitest::Probe(copy)["v.codec_name"]);
    }

    // A replay of it: answered with its length, its frames arrive, it ends.
    parent.InviteReplayStart(h, key.c_str(), 1, 0, file.c_str());
    ASSERT_TRUE(WaitFor([&] { return seen.replayAnswers().size() == 1; }, 15000));
    EXPECT_EQ(0, seen.replayAnswers()[0].nResult);
    EXPECT_EQ(4, seen.replayAnswers()[0].nLength);
    ASSERT_TRUE(WaitFor([&] { return seen.replayStops() == 1; }, 20000));
    EXPECT_GE(sink.frames.load(), 90);
    parent.ReplayControl(h, key.c_str(), 1, 0, WM_VX_REPLAY_CONTROL, 5, file.c_str());

    // A path outside the record folders is never read, nor one that climbs
    // out of them: a record file beside the Record folder, named through it.
    std::filesystem::copy_file(file, store + "/beside.avi", std::filesystem::copy_options::overwrite_existing);
    const std::string climbing = store + "/Record/../beside.avi";
    std::size_t asked = 1;
    for (const std::string& outside : {std::string("/etc/passwd"), climbing}) {
        SCOPED_TRACE(outside);
        ++asked;
        parent.InviteReplayStart(h, key.c_str(), 1, 0, outside.c_str());
        ASSERT_EQ(1, parent.InviteDloadStart(h, key.c_str(), 1, 0, outside.c_str()));
        ASSERT_TRUE(WaitFor([&] {
            return seen.replayAnswers().size() == asked && seen.downloadResults().size() == asked;
        }, 10000));
        EXPECT_EQ(1, seen.replayAnswers()[asked - 1].nResult);
        EXPECT_EQ(1, seen.downloadResults()[asked - 1]);
    }

    // A replay running when the parent goes away ends at the child.
    parent.InviteReplayStart(h, key.c_str(), 1, 0, file.c_str());
    ASSERT_TRUE(WaitFor([&] { return seen.replayAnswers().size() == asked + 1; }, 15000));
    parent.ReplayControl(h, key.c_str(), 1, 0, WM_VX_REPLAY_CONTROL, 3, file.c_str());  // paused: it would never end
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(1, dlg_->Node().Replays().Count());
    parent.LoginOut(h);
    EXPECT_TRUE(WaitFor([&] { return dlg_->Node().Replays().Count() == 0; }, 10000));
    parent.SetDownloadRealDataCallback(nullptr, nullptr);
    parent.SetRealReplayCallback(nullptr, nullptr);
    parent.Release();
}

TEST_F(CascadeDevsimTest, AParentReadsTheClientsDevicesStatesAndAlarms)
{
    devsim_test::SimDev& cam = StartSim("camera", "127.0.45.2", 0, 0, 0, 1);
    devsim_test::SimDev& nvr = StartSim("nvr", "127.0.45.3", 2);
    Open();
    AddThroughForm("Branch camera", kTypeIpc, "127.0.45.2", cam.VideoPort(), cam.PtzPort());
    AddThroughForm("Branch recorder", kTypeNvr, "127.0.45.3", nvr.VideoPort(), nvr.PtzPort());
    ASSERT_TRUE(OnLine("Branch camera"));
    ASSERT_TRUE(WaitFor([&] { return Record("Channel-2") && Record("Channel-2")->Online == 1; }, 15000));

    // The forwarding service, from its page.
    const int port = StartForwarding();
    ASSERT_GT(port, 0);

    vx::Node parent;
    NodeWindow seen;
    ASSERT_EQ(1, parent.Init());
    parent.SetMsgWnd(seen.wnd->Hwnd());
    // Another password is refused by the client's login check.
    EXPECT_EQ(0, LoginServing([&] { return parent.Login("127.0.0.1", port, "admin", "00000000000000000000000000000000"); }));
    const VX_HANDLE h = LoginServing([&] { return parent.Login("127.0.0.1", port, "admin", kUserDigest); });
    ASSERT_NE(0, h);
    ASSERT_EQ(1, parent.InviteDeviceList(h));
    ASSERT_TRUE(WaitFor([&] { return seen.lists() == 1; }, 10000));
    const VSS_DEV_ITEM* camItem = Find(seen.list(), "Branch camera");
    ASSERT_NE(camItem, nullptr);
    EXPECT_EQ(DEV_TYPE_IPC, camItem->nKind);
    EXPECT_EQ(1, camItem->nState);
    EXPECT_STREQ(dlg_->m_szLocalMac, camItem->szNodeMac);
    for (const char* ch : {"Channel-1", "Channel-2"}) {
        const VSS_DEV_ITEM* it = Find(seen.list(), ch);
        ASSERT_NE(it, nullptr) << ch;
        EXPECT_EQ(DEV_TYPE_NVR, it->nKind) << ch;
        EXPECT_EQ(1, it->nState) << ch;
    }

    // The camera's motion alarms reach the parent.
    EXPECT_TRUE(WaitFor([&] { return !seen.alarms().empty(); }, 15000));
    if (!seen.alarms().empty()) {
        EXPECT_EQ(kAlarmMotion, seen.alarms().front());
    }

    // The camera goes away: the parent is told it is off line.
    const std::string camKey = KeyOf("127.0.45.2");
    cam.Stop();
    EXPECT_TRUE(WaitFor(
        [&] {
            for (auto& [key, state] : seen.states())
                if (key == camKey && state == 0)
                    return true;
            return false;
        },
        45000));
    parent.Release();
}

// A camera watched in a pane of the client: its stream may find it gone
// before its device link does, and the parent must still hear it.
TEST_F(CascadeDevsimTest, AParentHearsACameraWatchedHereGoOffLine)
{
    devsim_test::SimDev& cam = CameraAdded("Watched camera", "127.0.45.4");
    ASSERT_TRUE(OnLine("Watched camera"));
    List().OnDblClkTree(TreeItem("Watched camera"));
    ASSERT_TRUE(Playing(Grid().Pane(Grid().m_nSelWnd)));
    vx::Node parent;
    NodeWindow seen;
    const VX_HANDLE h = ForwardToParent(parent, seen);
    ASSERT_NE(0, h);
    const std::string camKey = KeyOf("127.0.45.4");
    cam.Stop();
    EXPECT_TRUE(WaitFor(
        [&] {
            for (auto& [key, state] : seen.states())
                if (key == camKey && state == 0)
                    return true;
            return false;
        },
        45000));
    parent.Release();
}

TEST_F(CascadeDevsimTest, AChildServersDevicesStatesAndAlarmsReachTheClientAndALostChildComesBack)
{
    ChildNode child;
    NodeWindow& childSeen = child.seen;
    child.devices = {CameraItem("10.45.0.1", "Far camera", "02-00-00-00-45-09")};
    ASSERT_TRUE(child.Start());
    const int port = child.port;
    WriteVssInfo("Branch", port);
    CameraAdded("Near camera", "127.0.45.11");
    ASSERT_TRUE(OnLine("Near camera"));
    dlg_->OnTimer(TIMER_VSS_LOGIN);

    auto answerLists = [&] { child.AnswerLists(); };
    auto kept = [&]() -> VSS_KEPT_ITEM* {
        for (VSS_INFO& s : g_lstVssInfo)
            if (s.pDevList && !s.pDevList->empty())
                return &s.pDevList->front();
        return nullptr;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            answerLists();
            return kept() != nullptr;
        },
        20000))
        << "the server's list reached the client";
    EXPECT_STREQ("Far camera", kept()->Item.szName);
    EXPECT_TRUE(WaitFor([&] { return TreeItem("Far camera") != nullptr; }, 5000)) << "the platform tree shows it";

    // The operator opens the far camera from the tree: the child's answer
    // puts it into a pane; stopping the pane closes it at the child.
    auto farPane = [&]() -> CVideoWnd* {
        const int i = PlatformPane("Far camera");
        return i < 0 ? nullptr : Grid().Pane(i);
    };
    List().OnDblClkTree(TreeItem("Far camera"));
    ASSERT_TRUE(WaitFor([&] { return !childSeen.videoRequests().empty(); }, 10000));
    const auto [request, conn] = childSeen.videoRequests().back();
    EXPECT_STREQ("02-00-00-00-45-09:10.45.0.1", request.szKey);
    const media::VideoParams v = CifH264();
    const VX_HANDLE video =
        child.node.RspDeviceVideo(0, request.szKey, request.nStream, request.nChannel, conn, &v, nullptr);
    ASSERT_TRUE(WaitFor([&] { return farPane() != nullptr; }, 10000)) << "a pane plays the far camera";
    // The PTZ button opens the panel for it and asks the child for its presets.
    Grid().SelectPane(PlatformPane("Far camera"));
    dlg_->OnBnClickedPtz();
    EXPECT_TRUE(dlg_->m_pPTZDlg->isVisible());
    EXPECT_TRUE(WaitFor([&] { return childSeen.presetListRequests() > 0; }, 10000));
    farPane()->StopPlatformWatch();
    EXPECT_TRUE(WaitFor([&] { return childSeen.videoCloses() == 1; }, 10000));
    child.node.CloseDeviceVideo(video);

    // A parent of the client's: it lists the far camera under the client,
    // so the client passes the far camera's changes on to it.
    const int servicePort = StartForwarding();
    ASSERT_GT(servicePort, 0);
    vx::Node parent;
    NodeWindow parentSeen;
    ASSERT_NE(0, ParentLogin(parent, parentSeen, servicePort));

    // Its state and its alarm.
    child.node.ReportDeviceState("02-00-00-00-45-09:10.45.0.1", 0, 0);
    EXPECT_TRUE(WaitFor([&] { return kept() && kept()->Item.nState == 0; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return !parentSeen.states().empty(); }, 10000)) << "the parent hears it";
    if (!parentSeen.states().empty()) {
        EXPECT_EQ(std::make_pair(std::string("02-00-00-00-45-09:10.45.0.1"), 0), parentSeen.states().front());
    }
    child.node.ReportDeviceState("02-00-00-00-45-09:10.45.0.1", 0, 0);  // no change: not passed on
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(1u, parentSeen.states().size());
    const int rows = dlg_->m_pAlarmListDlg->List()->GetItemCount();
    DEV_ALARM_INFO alarm{};
    const QDateTime now = QDateTime::currentDateTime();
    alarm.nYear = now.date().year();
    alarm.nMonth = now.date().month();
    alarm.nDay = now.date().day();
    alarm.nHour = now.time().hour();
    alarm.nMinute = now.time().minute();
    alarm.nSecond = now.time().second();
    alarm.nType = kAlarmMotion;
    child.node.ReportAlarmInfo("02-00-00-00-45-09:10.45.0.1", 0, &alarm);
    EXPECT_TRUE(WaitFor([&] { return dlg_->m_pAlarmListDlg->List()->GetItemCount() == rows + 1; }, 10000));
    // The row names the child's device as the child lists it.
    EXPECT_EQ(dlg_->m_pAlarmListDlg->List()->GetItemText(0, 0), "Far camera");
    ShotCascade(dlg_->m_pAlarmListDlg, "parent-alarm-row-named-zh.png");

    // The far camera plays again when the child goes away: the server leaves
    // the tree, the pane says it reconnects; the child comes back, is logged
    // in to again by itself, and the pane plays the camera again.
    child.node.ReportDeviceState("02-00-00-00-45-09:10.45.0.1", 0, 1);
    ASSERT_TRUE(WaitFor([&] { return kept() && kept()->Item.nState == 1; }, 10000));
    List().OnDblClkTree(TreeItem("Far camera"));
    ASSERT_TRUE(WaitFor([&] { return childSeen.videoRequests().size() == 2; }, 10000));
    child.node.RspDeviceVideo(0, request.szKey, request.nStream, request.nChannel, childSeen.videoRequests().back().second, &v,
                         nullptr);
    ASSERT_TRUE(WaitFor([&] { return farPane() != nullptr; }, 10000));
    CVideoWnd* lostPane = farPane();
    const std::pair<std::string, int> farOff{"02-00-00-00-45-09:10.45.0.1", 0}, farOn{farOff.first, 1};
    const std::size_t heard = parentSeen.states().size();
    auto parentHeard = [&](const std::pair<std::string, int>& state) {
        const auto all = parentSeen.states();
        return std::find(all.begin() + static_cast<std::ptrdiff_t>(std::min(heard, all.size())), all.end(), state) !=
               all.end();
    };
    child.node.StopVX();
    ASSERT_TRUE(WaitFor([&] { return g_lstVssInfo.empty(); }, 10000));
    EXPECT_FALSE(lostPane->m_bVssWatch);
    EXPECT_EQ(LoadStr(39101), lostPane->StatusText());
    EXPECT_TRUE(WaitFor([&] { return parentHeard(farOff); }, 10000)) << "the client's parent hears the loss";
    EXPECT_FALSE(parentHeard(farOn));
    ASSERT_EQ(1, child.node.StartVX("127.0.0.1", port, 100, 10));
    EXPECT_TRUE(WaitFor(
        [&] {
            answerLists();
            return kept() != nullptr;
        },
        30000))
        << "logged in again after the pause";
    ASSERT_TRUE(WaitFor([&] { return childSeen.videoRequests().size() == 3; }, 10000)) << "the pane asks again";
    child.node.RspDeviceVideo(0, request.szKey, request.nStream, request.nChannel, childSeen.videoRequests().back().second, &v,
                         nullptr);
    EXPECT_TRUE(WaitFor([&] { return farPane() == lostPane; }, 10000)) << "the same pane plays it again";
    EXPECT_TRUE(WaitFor([&] { return parentHeard(farOn); }, 10000)) << "and the client's parent hears it back";

    // Lost once more, and meanwhile the operator gives that pane a camera of
    // the client's own: when the child comes back the pane is not taken back.
    child.node.StopVX();
    ASSERT_TRUE(WaitFor([&] { return g_lstVssInfo.empty(); }, 10000));
    int lostIndex = -1;
    for (int i = 0; i < CVideoManagerDlg::kPaneCount; ++i)
        if (Grid().Pane(i) == lostPane)
            lostIndex = i;
    ASSERT_GE(lostIndex, 0);
    Grid().SelectPane(lostIndex);
    List().OnDblClkTree(TreeItem("Near camera"));
    ASSERT_TRUE(WaitFor([&] { return Playing(lostPane); }, 20000)) << "the near camera plays in the lost pane";
    ASSERT_EQ(1, child.node.StartVX("127.0.0.1", port, 100, 10));
    ASSERT_TRUE(WaitFor(
        [&] {
            answerLists();
            return kept() != nullptr;
        },
        30000))
        << "logged in again after the pause";
    WaitFor([] { return false; }, 1500);
    EXPECT_EQ(childSeen.videoRequests().size(), 3u) << "no pane asks for the far camera again";
    EXPECT_TRUE(lostPane->m_bWatching);
    EXPECT_FALSE(lostPane->m_bVssWatch);
    EXPECT_EQ(farPane(), nullptr);
    parent.Release();
    child.node.Release();
}

// Three levels: the client is the grandparent of a node reached through a
// middle node, both running the real node library. The far node's camera
// stands under the middle node's entry in the group view, plays in a pane
// and is steered from the PTZ panel across the two hops.
TEST_F(CascadeDevsimTest, AGrandchildsCameraStandsUnderItsNodePlaysAndIsSteeredAcrossTwoHops)
{
    ChildNode farChild, middleChild;
    vx::Node &far = farChild.node, &middle = middleChild.node;
    NodeWindow &farSeen = farChild.seen, &middleSeen = middleChild.seen;
    ASSERT_TRUE(farChild.Start());
    ASSERT_TRUE(middleChild.Start());
    const int farPort = farChild.port, middlePort = middleChild.port;

    // The middle node logs in to the far node and reads its camera.
    const VSS_DEV_ITEM cam = CameraItem("10.47.0.1", "Far camera", "02-00-00-00-47-09");
    farChild.devices = {cam};
    const VX_HANDLE toFar = LoginServing([&] { return middle.Login("127.0.0.1", farPort, "admin", kUserDigest); });
    ASSERT_NE(0, toFar);
    ASSERT_EQ(1, middle.InviteDeviceList(toFar));
    ASSERT_TRUE(WaitFor(
        [&] {
            farChild.AnswerLists();
            return middleSeen.lists() == 1;
        },
        10000));

    // The client logs in to the middle node, which lists its server entry
    // (no node of its own) with the far camera under it.
    VSS_DEV_ITEM entry{};
    entry.nKind = DEV_TYPE_PLATFORM;
    std::strcpy(entry.szAddress, "127.0.0.1");
    std::strcpy(entry.szName, "Far node");
    entry.nIndex = 1;
    VSS_DEV_ITEM under = cam;
    under.nParentIndex = 1;
    under.nIndex = 2;
    middleChild.devices = {entry, under};
    // One level further down, a recorder with its four channels.
    VSS_DEV_ITEM further{};
    further.nKind = DEV_TYPE_PLATFORM;
    std::strcpy(further.szAddress, "127.0.0.2");
    std::strcpy(further.szName, "Farther node");
    further.nParentIndex = 1;
    further.nIndex = 3;
    middleChild.devices.push_back(further);
    for (int n = 0; n <= 4; ++n) {
        VSS_DEV_ITEM r = CameraItem("10.47.0.2", n == 0 ? "Yard recorder" : ("Channel-" + std::to_string(n)).c_str(),
                                    "02-00-00-00-47-09");
        r.nKind = DEV_TYPE_NVR;
        r.nParentIndex = 3;
        r.nIndex = 4 + n;
        middleChild.devices.push_back(r);
    }
    WriteVssInfo("Middle", middlePort);
    const int showChannels = g_bShowChannels;
    g_bShowChannels = 1;
    static Laptop laptop;
    SetScreenProvider(&laptop);
    g_nScreenWidth = 1366;
    g_nScreenHeight = 768;
    OpenClient();
    dlg_->OnTimer(TIMER_VSS_LOGIN);
    ASSERT_TRUE(WaitFor(
        [&] {
            middleChild.AnswerLists();
            return TreeItem("Far camera") != nullptr;
        },
        20000))
        << "the group view shows the far camera";
    QTreeWidgetItem* node = TreeItem("Far node");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, TreeItem("Far camera")->parent()) << "under the middle node's entry";

    // Three levels down, in the tree of a 1366x768 screen, the recorder's
    // four channels read apart, and a name the column cuts shows whole in
    // its tool tip.
    ASSERT_TRUE(WaitFor([&] { return TreeItem("Channel-4") != nullptr; }, 10000));
    {
        QTreeWidget* tree = List().Tree();
        std::set<QString> shown;
        int cut = 0;
        for (int n = 1; n <= 4; ++n) {
            QTreeWidgetItem* ch = TreeItem(("Channel-" + std::to_string(n)).c_str());
            ASSERT_NE(ch, nullptr);
            EXPECT_EQ(ch->parent(), TreeItem("Yard recorder"));
            tree->scrollToItem(ch);
            const QRect r = tree->visualItemRect(ch);
            const int room = r.width() - tree->iconSize().width() - 8;
            const QString text = tree->fontMetrics().elidedText(ch->text(0), tree->textElideMode(), room);
            shown.insert(text);
            if (text != ch->text(0)) {
                ++cut;
                QHelpEvent tip(QEvent::ToolTip, r.center(), tree->viewport()->mapToGlobal(r.center()));
                QApplication::sendEvent(tree->viewport(), &tip);
                EXPECT_EQ(QToolTip::text(), ch->text(0));
            }
        }
        EXPECT_EQ(shown.size(), 4u) << "four channels told apart";
        EXPECT_GT(cut, 0) << "the column is too narrow for the names at this depth";
        ShotCascade(dlg_.get(), "grandparent-recorder-channels-zh.png");
        g_nLanguage = 1;
        const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
        ASSERT_TRUE(platform::LoadLanguagePack(QString::fromUtf8(bin ? bin : ".") + "/bin/strings/en"));
        dlg_->RebuildAllDevTrees();
        ShotCascade(&List(), "grandparent-recorder-channels-tree-en.png");
        platform::UseBuiltInTable();
        g_nLanguage = 0;
        dlg_->RebuildAllDevTrees();
    }
    g_bShowChannels = showChannels;

    // A double click plays it: the middle node passes the request on.
    List().OnDblClkTree(TreeItem("Far camera"));
    ASSERT_TRUE(WaitFor([&] { return !farSeen.videoRequests().empty(); }, 10000));
    const auto [request, conn] = farSeen.videoRequests().back();
    EXPECT_STREQ("02-00-00-00-47-09:10.47.0.1", request.szKey);
    const media::VideoParams v = CifH264();
    const VX_HANDLE video = far.RspDeviceVideo(0, request.szKey, request.nStream, request.nChannel, conn, &v, nullptr);
    auto farPane = [&] { return PlatformPane("Far camera"); };
    ASSERT_TRUE(WaitFor([&] { return farPane() >= 0; }, 10000)) << "a pane plays the far camera";

    // The operator holds the panel's "right" button: the move and its stop
    // reach the far node.
    Grid().SelectPane(farPane());
    dlg_->OnBnClickedPtz();
    ASSERT_TRUE(dlg_->m_pPTZDlg->isVisible());
    QWidget* right = dlg_->m_pPTZDlg->Control(1036);
    ASSERT_NE(right, nullptr);
    testsupport::PressLeft(right);
    ASSERT_TRUE(WaitFor([&] { return !farSeen.ptzDirections().empty(); }, 10000)) << "the move crossed both hops";
    EXPECT_STREQ("02-00-00-00-47-09:10.47.0.1", farSeen.ptzDirections().front().szKey);
    EXPECT_EQ(kVxPtzRight, farSeen.ptzDirections().front().direction.nDirection);
    testsupport::ReleaseLeft(right);
    EXPECT_TRUE(WaitFor([&] { return farSeen.ptzDirections().size() == 2; }, 10000));
    if (farSeen.ptzDirections().size() == 2) {
        EXPECT_EQ(kVxPtzStop, farSeen.ptzDirections().back().direction.nDirection);
    }

    // The far camera goes off line at the middle node (its child is lost)
    // and comes back: the pane says it reconnects, then plays it again by
    // itself.
    const int pane = farPane();
    middle.ReportDeviceState(request.szKey, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !Grid().Pane(pane)->m_bVssWatch; }, 10000)) << "the pane stops";
    EXPECT_EQ(LoadStr(39101), Grid().Pane(pane)->StatusText());
    EXPECT_TRUE(WaitFor([&] { return farSeen.videoCloses() == 1; }, 10000));
    far.CloseDeviceVideo(video);
    middle.ReportDeviceState(request.szKey, 0, 1);
    ASSERT_TRUE(WaitFor([&] { return farSeen.videoRequests().size() == 2; }, 10000)) << "the pane asks again";
    const VX_HANDLE again = far.RspDeviceVideo(0, request.szKey, request.nStream, request.nChannel,
                                               farSeen.videoRequests().back().second, &v, nullptr);
    ASSERT_TRUE(WaitFor([&] { return farPane() == pane && Grid().Pane(pane)->m_bVssWatch; }, 10000))
        << "the same pane plays it again";

    Grid().Pane(farPane())->StopPlatformWatch();
    EXPECT_TRUE(WaitFor([&] { return farSeen.videoCloses() == 2; }, 10000)) << "the close crossed both hops";
    far.CloseDeviceVideo(again);
    VX_StopVX();
    for (const VSS_INFO& s : g_lstVssInfo)
        VX_LoginOut(static_cast<VX_HANDLE>(s.hLogin));
    middle.Release();
    far.Release();
}
