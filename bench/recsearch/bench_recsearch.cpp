// The record query page's local searches over test-made tiny record files:
//   recsearch_daymap_64x48  the day maps of 64 channels with 48 files each
//                          (lengths not yet cached), against a plain walk of
//                          the same day folders reading every file's length
//                          with the same record reader;
//   recsearch_daymap_cached the same again with the lengths cached;
//   recsearch_year_search   a by-file search over one year of one channel's
//                          folders, against a plain recursive walk of the
//                          channel's folder that stats every file;
//   recsearch_ui_stall      the longest gap between 5 ms timer ticks of the
//                          UI thread while the page runs that year's search,
//                          against the same with the page idle.
// Goals: ratio at most 1.5; the day maps under 100 ms and the year under 1 s
// on two cores; the stall under 50 ms.
#include <QApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QTimer>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "BenchUtil.h"
#include "app/ConfigRecords.h"
#include "components/recorder/AviFileWriter.h"
#include "playback/LocalRecSearch.h"
#include "playback/RecLengthCache.h"
#include "playback/SearchRecDlg.h"
#include "components/recorder/AviRecordReader.h"
#include "record/RecFolderTree.h"

namespace fs = std::filesystem;

namespace {

void WriteRecord(const std::string& path, int seconds)
{
    fs::create_directories(fs::path(path).parent_path());
    recorder::AviFileWriter w;
    recorder::AviVideoFormat v;
    v.width = 16;
    v.height = 16;
    v.frameRate = 1;
    w.Open(path, v, recorder::AviAudioFormat{});
    const uint8_t key[] = {0, 0, 0, 1, 0x65, 0x88, 0x80, 0x10};
    for (int i = 0; i < seconds; ++i)
        w.WriteVideo(key, sizeof key, true);
    w.Close();
}

DEV_INFO Device(int i)
{
    DEV_INFO d{};
    std::snprintf(d.DevName, sizeof d.DevName, "cam%02d", i);
    std::snprintf(d.DevId, sizeof d.DevId, "id%02d", i);
    std::snprintf(d.IPAddr, sizeof d.IPAddr, "10.1.%d.%d", i / 200, i % 200 + 1);
    d.DevType = DEV_TYPE_IPC;
    return d;
}

template <class F>
double MedianMs(int runs, F&& f)
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        v.push_back(bench::Ms(a, std::chrono::steady_clock::now()));
    }
    return bench::Median(v);
}

// The reference walk: every file of the folder, its length read once.
int PlainDayWalk(const std::string& folder)
{
    int total = 0;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        AviRecordReader r;
        if (r.Open((folder + e->d_name).c_str()) == 1)
            total += r.GetSeconds();
        r.Close();
    }
    ::closedir(d);
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    // No picture is measured: without a display (and no platform named) the
    // page runs offscreen.
    const char* display = std::getenv("DISPLAY");
    if ((!display || !*display) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string root = fs::temp_directory_path() / ("bench-recsearch-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string store = root + "/store";
    const int runs = 5;

    // 64 channels, 48 half-hour files each (each file a minute of pictures:
    // the map only needs their lengths).
    std::vector<DEV_INFO> cams;
    auto* scheme = new REC_SCHEME_INFO{};
    std::snprintf(scheme->StoragePath1, sizeof scheme->StoragePath1, "%s", store.c_str());
    for (int i = 0; i < 64; ++i) {
        cams.push_back(Device(i));
        scheme->lstDevInfo.push_back(cams.back());
        const std::string day = rec::DayFolder(store, rec::DeviceFolderName(cams.back()), "Schedule", 2026, 3, 9);
        for (int f = 0; f < 48; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "%02d%02d00-vv1.avi", f / 2, (f % 2) * 30);
            WriteRecord(day + name, 60);
        }
    }
    // One channel's year: four files a day.
    DEV_INFO yearCam = Device(99);
    scheme->lstDevInfo.push_back(yearCam);
    int yearFiles = 0;
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= QDate(2025, m, 1).daysInMonth(); ++d)
            for (int f = 0; f < 4; ++f) {
                char name[32];
                std::snprintf(name, sizeof name, "%02d0000-vv1.avi", f * 6);
                WriteRecord(rec::DayFolder(store, rec::DeviceFolderName(yearCam), "Schedule", 2025, m, d) + name, 5);
                ++yearFiles;
            }
    g_lstRecSchemeInfo.push_back(scheme);
    const auto schemes = pb::SnapshotSchemes();

    // Day maps.
    pb::RecLengthCache cache;
    auto dayMaps = [&] {
        for (const DEV_INFO& c : cams) {
            pb::RecDayInfo day;
            day.address = c.IPAddr;
            day.year = 2026;
            day.month = 3;
            day.day = 9;
            pb::SearchLocalRecByDate(day, schemes, cache);
        }
    };
    std::vector<double> cold, ref;
    for (int i = 0; i < runs; ++i) {
        cache.Clear();
        auto a = std::chrono::steady_clock::now();
        dayMaps();
        cold.push_back(bench::Ms(a, std::chrono::steady_clock::now()));
        a = std::chrono::steady_clock::now();
        for (const DEV_INFO& c : cams)
            for (const char* kind : {"Schedule", "IO", "Motion"})
                PlainDayWalk(rec::DayFolder(store, rec::DeviceFolderName(c), kind, 2026, 3, 9));
        ref.push_back(bench::Ms(a, std::chrono::steady_clock::now()));
    }
    const double coldMs = bench::Median(cold), refMs = bench::Median(ref);
    const double warmMs = MedianMs(runs, dayMaps);
    std::printf("RESULT recsearch_daymap_64x48 ours=%.1f ref=%.1f unit=ms ratio=%.2f\n", coldMs, refMs, coldMs / refMs);
    std::printf("RESULT recsearch_daymap_cached ours=%.1f ref=%.1f unit=ms ratio=%.2f\n", warmMs, refMs, warmMs / refMs);

    // A year by file.
    pb::FileQuery q;
    q.device = pb::SchemeDeviceOf(yearCam);
    q.from = {2025, 1, 1, 0, 0, 0};
    q.to = {2025, 12, 31, 23, 59, 59};
    std::size_t found = 0;
    const double yearMs = MedianMs(runs, [&] {
        std::vector<pb::RecFileItem> out;
        pb::SearchLocalRecFile(q, schemes, out);
        found = out.size();
    });
    const std::string yearRoot = store + "/Record/" + rec::DeviceFolderName(yearCam);
    std::size_t walked = 0;
    const double yearRef = MedianMs(runs, [&] {
        walked = 0;
        for (const auto& e : fs::recursive_directory_iterator(yearRoot)) {
            struct stat st {};
            if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ++walked;
        }
    });
    std::fprintf(stderr, "year: %zu files found, %zu walked, %d written\n", found, walked, yearFiles);
    std::printf("RESULT recsearch_year_search ours=%.1f ref=%.1f unit=ms ratio=%.2f\n", yearMs, yearRef, yearMs / yearRef);

    // The UI thread while the page searches the year.
    CSearchRecDlg page(RECT{0, 0, 1123, 650});
    page.Create(nullptr);
    page.show();
    page.FromPicker()->setDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0)));
    page.ToPicker()->setDateTime(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)));
    auto longestGap = [&](bool search) {
        double worst = 0;
        QElapsedTimer t;
        QTimer tick;
        tick.setInterval(5);
        qint64 last = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = t.nsecsElapsed();
            if (last)
                worst = std::max(worst, (now - last) / 1e6 - 5.0);
            last = now;
        });
        t.start();
        tick.start();
        if (search) {
            page.SetSearchDevInfo(&yearCam);
            page.OnBnClickedBtnSearch();
        }
        QElapsedTimer limit;
        limit.start();
        while ((search ? page.Searching() : limit.elapsed() < 300) && limit.elapsed() < 60000)
            app.processEvents(QEventLoop::AllEvents, 5);
        // The list filled: a little more to see the answer's own work.
        const qint64 until = limit.elapsed() + 100;
        while (limit.elapsed() < until)
            app.processEvents(QEventLoop::AllEvents, 5);
        return std::max(worst, 0.0);
    };
    const double idle = longestGap(false);
    const double busy = longestGap(true);
    std::printf("RESULT recsearch_ui_stall ours=%.1f ref=%.1f unit=ms ratio=%.2f\n", busy, idle,
                idle > 0 ? busy / idle : 0.0);

    g_lstRecSchemeInfo.clear();
    delete scheme;
    fs::remove_all(root);
    return 0;
}
