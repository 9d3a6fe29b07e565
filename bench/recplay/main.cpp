// The record query page's camera road: from a double click on a camera's
// record file to its first picture painted in the page's pane (search
// answer in the list, replay over the device protocol on loopback, fed
// player), against the same recording opened by the player from the local
// disk (a record file of the same pictures) to its first painted picture.
// Median of 7 runs, alternating (the first replay of the file makes its
// pictures on the simulated camera's card; the others read them). The lines
// after the first say where the time goes.
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "SimCardStore.h"
#include "SimControlServer.h"
#include "SimHistory.h"
#include "SimRecordMedia.h"
#include "app/ConfigRecords.h"
#include "components/devctrl/DeviceControl.h"
#include "components/devctrl/RecordProto.h"
#include "components/playback/IPlayBack.h"
#include "components/playback/widgets/PlayBackPane.h"
#include "components/recorder/AviFileWriter.h"
#include "components/render/AudioOut.h"
#include "live/AuxPTZEvents.h"
#include "playback/SearchRecDlg.h"
#include "ui/ReportCtrl.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct NullSound : render::AudioOutput {
    bool Start(int, int, int) override { return true; }
    void Stop() override {}
    void Write(const std::uint8_t*, size_t) override {}
};

// Counts the paints of a pane's picture that show the newest picture.
struct PaintProbe : QObject {
    explicit PaintProbe(playback::PlayBackPane& p) : pane(p) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && pane.NewestPictureConverted())
            shownAtPaint = pane.Engine().PicturesShown();
        return false;
    }
    playback::PlayBackPane& pane;
    std::uint64_t shownAtPaint = 0;
};

template <class P>
bool Pump(P pred, int ms = 20000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    QTimer tick;
    tick.start(1);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    render::SetAudioOutputFactory([] { return std::make_unique<NullSound>(); });
    const fs::path dir = fs::temp_directory_path() / ("bench_recplay_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("IPCCLIENT_APP_DIR", (dir.string() + "/").c_str(), 1);

    DevSimSettings s;
    s.type = "camera";
    s.bind = "127.0.0.1";
    s.ptzPort = 0;
    s.ptzPortGiven = true;
    s.password = "bench-pw";
    s.lifetimeSeconds = 600;
    std::string error;
    if (!FinishDevSimSettings(s, error))
        return 1;
    auto dev = std::make_shared<SimDevice>(s, std::vector{std::make_shared<SimCamera>(s.serial, 1)});
    SimControlServer server({dev});
    if (!server.Start(error))
        return 1;
    devctrl::DeviceControl control;
    CAuxPTZEvents sink;
    control.Advise(&sink);
    DEV_INFO d{};
    std::snprintf(d.DevName, sizeof d.DevName, "Bench camera");
    std::snprintf(d.IPAddr, sizeof d.IPAddr, "127.0.0.1");
    d.DevType = DEV_TYPE_IPC;
    d.AuxPtz = &control;
    d.AuxPtzId = control.AddDevice("127.0.0.1", server.Port(0), "admin", "bench-pw");
    if (!Pump([&] { return control.CheckReplayReady(d.AuxPtzId) != 0; }))
        return 1;
    g_lstDevInfo.push_back(d);

    CSearchRecDlg page(RECT{0, 0, 1280, 900});
    page.Create(nullptr);
    page.resize(1280, 900);
    page.show();
    AuxEventTargets t;
    t.searchRecPage = page.Hwnd();
    t.replay = &page;
    CAuxPTZEvents::SetTargets(t);
    auto* pane = dynamic_cast<playback::PlayBackPane*>(page.GetPlayer(0));
    if (!pane)
        return 1;
    PaintProbe probe(*pane);
    pane->PictureWidget()->installEventFilter(&probe);

    // Yesterday's files on the camera's card.
    const long long now = devproto::ParseCompactTime(dev->ClockText()).value();
    const long long day = devproto::DayStart(now) - 86400;
    const QDate date = QDate::fromString(QString::fromStdString(devproto::DayText(day)), "yyyyMMdd");
    page.SetSearchDevInfo(&d);
    page.SourceList()->setCurrentIndex(1);
    page.OnSourceChanged();
    page.FromPicker()->setDateTime(QDateTime(date, QTime(0, 0, 0)));
    page.ToPicker()->setDateTime(QDateTime(date, QTime(23, 59, 59)));
    page.OnBnClickedBtnSearch();
    if (!Pump([&] { return !page.Searching() && page.List()->GetItemCount() > 0; }))
        return 1;
    devproto::RecordQuery q;
    q.start = day;
    q.end = day + 86399;
    const auto files = SimHistory(s.serial, s.historyDays).Search(q, now);
    const devproto::RecordFileInfo& f = files.front();

    // The same pictures as a record file on the local disk (its first minute).
    const std::string local = (dir / "same.avi").string();
    {
        SimPictureCoder coder(1, SimRecordFormat{});
        recorder::AviFileWriter w;
        recorder::AviVideoFormat v;
        v.width = coder.Format().width;
        v.height = coder.Format().height;
        v.frameRate = coder.Format().fps;
        if (!w.Open(local, v, recorder::AviAudioFormat{}))
            return 1;
        const int frames = 60 * coder.Format().fps;
        for (int i = 0; i < frames; ++i) {
            const bool key = i % (kSimKeySeconds * coder.Format().fps) == 0;
            const std::string au = coder.Encode(f.start * 1000 + i * 1000LL / coder.Format().fps, key);
            w.WriteVideo(reinterpret_cast<const std::uint8_t*>(au.data()), au.size(), key);
        }
        w.Close();
    }
    auto other = std::make_unique<playback::PlayBackPane>(&page);
    other->Widget()->setGeometry(pane->Widget()->geometry());
    PaintProbe otherProbe(*other);
    other->PictureWidget()->installEventFilter(&otherProbe);

    std::vector<double> ours, ref, described, fed, fedToPaint;
    for (int run = 0; run < 7; ++run) {
        pane->Widget()->raise();
        // The stop of the run before cleared the pane's picture and each
        // start counts its pictures from 0: the first paint of a picture of
        // this run is the one awaited, as for the local file.
        probe.shownAtPaint = 0;
        auto t0 = Clock::now();
        page.OnListDoubleClick(0);
        Pump([&] { return pane->isPlaying() != 0; });
        described.push_back(Ms(t0, Clock::now()));
        Pump([&] { return pane->Engine().Fed().Counts().queued > 0; });
        fed.push_back(Ms(t0, Clock::now()));
        if (!Pump([&] { return probe.shownAtPaint > 0; })) {
            std::fprintf(stderr, "bench_recplay: the camera's file painted nothing\n");
            return 1;
        }
        ours.push_back(Ms(t0, Clock::now()));
        fedToPaint.push_back(ours.back() - fed.back());
        page.OnPlayerCommand(0, kPlayCmdStop, 0);

        other->Widget()->raise();
        otherProbe.shownAtPaint = 0;
        t0 = Clock::now();
        other->openFile(local.c_str());
        if (!Pump([&] { return otherProbe.shownAtPaint > 0; })) {
            std::fprintf(stderr, "bench_recplay: the local file painted nothing\n");
            return 1;
        }
        ref.push_back(Ms(t0, Clock::now()));
        other->stop();
    }
    const double o = Median(ours), r = Median(ref);
    std::printf("RESULT recpage_camera_file_first_picture ours=%.2f ref=%.2f unit=ms ratio=%.3f goal=1.5\n", o, r,
                r > 0 ? o / r : 0.0);
    // Where the time goes: up to the description reaching the pane (the
    // device's answer and its media description), then to the first paint.
    std::printf("RESULT recpage_camera_file_description ours=%.2f unit=ms\n", Median(described));
    std::printf("RESULT recpage_camera_file_first_frame_fed ours=%.2f unit=ms\n", Median(fed));
    std::printf("RESULT recpage_camera_file_fed_to_paint ours=%.2f unit=ms\n", Median(fedToPaint));
    // The first run alone: the camera makes the file's first pictures then.
    std::printf("RESULT recpage_camera_file_first_replay ours=%.2f unit=ms\n", ours.front());
    // The simulated camera's own work before it can answer with the
    // description and the first frame, on the same cores: reading the
    // file's first run of pictures from its card (as in the runs above),
    // and, on the first replay of a file only, making that run (opening an
    // encoder and coding the run, which the card then keeps).
    const SimRecordFormat card{352, 288, std::max(1, s.historyFps), 160};
    const long long frameMs = 1000 / card.fps, keyMs = kSimKeySeconds * 1000LL;
    std::vector<double> device, firstUse;
    for (int run = 0; run < 7; ++run) {
        SimCardStore store(64u << 20);
        for (std::vector<double>* v : {&firstUse, &device}) {
            const auto t0 = Clock::now();
            SimReplayPictures pictures(&store, 1, card, frameMs, keyMs, f.end * 1000);
            bool key = true;
            if (pictures.At(f.start * 1000, key).empty())
                return 1;
            v->push_back(Ms(t0, Clock::now()));
        }
    }
    std::printf("RESULT recpage_camera_file_device_first_use ours=%.2f unit=ms\n", Median(firstUse));
    std::printf("RESULT recpage_camera_file_device_first_picture ours=%.2f unit=ms\n", Median(device));
    CAuxPTZEvents::SetTargets({});
    page.DestroyPlayers();
    other.reset();
    control.Advise(nullptr);
    control.ReleaseAll();
    g_lstDevInfo.clear();
    server.Stop();
    fs::remove_all(dir);
    return 0;
}
