// The running client as a child node serving its recordings to parents, with
// the real node library on loopback and simulated devices:
// - a parent plays the child's local recordings of a day from a second of
//   it, across files, with pause, seek, step and speed; the child's worker
//   ends when the parent goes away;
// - parents search the recordings a camera keeps on its own card through
//   the child, each hearing the answer to its own search.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <ctime>

#include "CascadeDevsim.h"
#include "components/devctrl/RecordProto.h"
#include "components/recorder/AviFileWriter.h"
#include "playback/RemoteRecText.h"
#include "playback/SearchRecDlg.h"
#include "support/SimStamp.h"
#include "tools/devsim/SimRecordMedia.h"

namespace {

using namespace cascade_test;

// Seconds since 1970 of a local date and time read as UTC: how the simulated
// pictures stamp their recording time.
long long StampSeconds(int y, int mo, int d, int second)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    return static_cast<long long>(timegm(&t)) + second;
}

// A record file of the client's recorder holding `seconds` of stamped
// pictures from `startSecond` of the day, a key picture every second.
void WriteStampedRecord(const std::string& path, int y, int mo, int d, int startSecond, int seconds)
{
    SimRecordFormat format;
    format.fps = 10;
    SimPictureCoder coder(1, format);
    ASSERT_TRUE(coder.Ok());
    recorder::AviVideoFormat vf;
    vf.codec = recorder::AviVideoCodec::H264;
    vf.width = static_cast<uint32_t>(format.width);
    vf.height = static_cast<uint32_t>(format.height);
    vf.frameRate = static_cast<uint32_t>(format.fps);
    recorder::AviFileWriter w;
    ASSERT_TRUE(w.Open(path, vf, recorder::AviAudioFormat{}));
    const long long base = StampSeconds(y, mo, d, startSecond) * 1000;
    for (int i = 0; i < seconds * format.fps; ++i) {
        const long long ms = i * 1000LL / format.fps;
        const std::string au = coder.Encode(base + ms, i % format.fps == 0);
        ASSERT_TRUE(w.WriteVideo(reinterpret_cast<const uint8_t*>(au.data()), au.size(), i % format.fps == 0, ms));
    }
    ASSERT_TRUE(w.Close());
}

// The second of the day stamped on a key picture; -1 when it cannot be read.
int StampedSecond(const std::string& bytes)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    std::string text;
    if (avcodec_open2(dec, codec, nullptr) == 0) {
        AVPacket* pkt = av_packet_alloc();
        AVFrame* picture = av_frame_alloc();
        std::string copy = bytes;
        copy.append(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
        pkt->data = reinterpret_cast<std::uint8_t*>(copy.data());
        pkt->size = static_cast<int>(bytes.size());
        avcodec_send_packet(dec, pkt);
        avcodec_send_packet(dec, nullptr);
        if (avcodec_receive_frame(dec, picture) == 0)
            text = testsupport::ReadSimStamp(picture);
        av_frame_free(&picture);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&dec);
    int h = 0, m = 0, s = 0;
    if (text.size() != 19 || std::sscanf(text.c_str() + 11, "%d:%d:%d", &h, &m, &s) != 3)
        return -1;
    return h * 3600 + m * 60 + s;
}

// What a parent receives of a by-date replay.
struct DateSink {
    struct Frame {
        unsigned no = 0;
        bool key = false;
        bool first = false;
        bool withVideo = false;
        int length = 0;
        int startSecond = 0;
        std::string bytes;  // key pictures only
    };
    std::mutex m;
    std::vector<Frame> frames;
    static int Callback(int, const char*, int, int, int kind, const unsigned char* data, int size,
                        const VX_FRAME_HEADER* h, const media::VideoParams* video, const media::AudioParams*,
                        int firstFrame, int length, int startSecond, void* ctx)
    {
        auto* self = static_cast<DateSink*>(ctx);
        if (kind != 0 || !h)
            return 1;
        Frame f;
        f.no = h->nFrameNo;
        f.key = h->nKeyFrame != 0;
        f.first = firstFrame != 0;
        f.withVideo = video != nullptr;
        f.length = length;
        f.startSecond = startSecond;
        if (f.key)
            f.bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        std::lock_guard<std::mutex> lock(self->m);
        self->frames.push_back(std::move(f));
        return 1;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m);
        return frames.size();
    }
    std::vector<Frame> Since(size_t from)
    {
        std::lock_guard<std::mutex> lock(m);
        return {frames.begin() + static_cast<long>(std::min(from, frames.size())), frames.end()};
    }
    // The second stamped on the first key picture from `from` on; -1 none yet.
    int FirstStampSince(size_t from)
    {
        for (const Frame& f : Since(from))
            if (f.key)
                return StampedSecond(f.bytes);
        return -1;
    }
};

class CascadeRecordsTest : public CascadeDevsimTest {
protected:
    // Waits without the UI thread's loop standing still.
    static void Pause(int ms)
    {
        WaitFor([] { return false; }, ms);
    }
    // Waits (with a generous bound, a loaded machine delays the command)
    // until no frame has come for half a second; the count then.
    static size_t Settled(DateSink& sink)
    {
        size_t n = sink.Count();
        for (int i = 0; i < 40; ++i) {
            Pause(500);
            if (sink.Count() == n)
                break;
            n = sink.Count();
        }
        return n;
    }
};

}  // namespace

TEST_F(CascadeRecordsTest, AParentPlaysTheClientsRecordingsOfADayFromASecondOfIt)
{
    CameraAdded("Gate camera", "127.0.46.4");
    ASSERT_TRUE(OnLine("Gate camera"));
    // Two recordings of today: 08:00:00 for 30 s and 08:01:00 for 20 s.
    const std::string store = avitest::TempDir("cascade_date_records");
    const QDate today = QDate::currentDate();
    const int y = today.year(), mo = today.month(), d = today.day();
    std::string folder;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        auto* scheme = new REC_SCHEME_INFO();
        std::snprintf(scheme->SchemeName, sizeof scheme->SchemeName, "gate");
        std::snprintf(scheme->StoragePath1, sizeof scheme->StoragePath1, "%s", store.c_str());
        scheme->lstDevInfo.push_back(*Record("Gate camera"));
        g_lstRecSchemeInfo.push_front(scheme);
        folder = rec::DayFolder(store, rec::DeviceFolderName(*Record("Gate camera")), "Schedule", y, mo, d);
        ASSERT_TRUE(rec::CreateFolderTree(folder));
    }
    const int eight = 8 * 3600;
    WriteStampedRecord(folder + "080000-vv1.avi", y, mo, d, eight, 30);
    WriteStampedRecord(folder + "080100-vv1.avi", y, mo, d, eight + 60, 20);

    const int port = StartForwarding();
    vx::Node parent;
    NodeWindow seen;
    const VX_HANDLE h = ParentLogin(parent, seen, port);
    ASSERT_NE(0, h);
    const std::string key = KeyOf("127.0.46.4");
    DateSink sink;
    parent.SetReplayByDateCallback(&DateSink::Callback, &sink);

    // After the day's last recording nothing plays: the parent hears the
    // end at once.
    parent.InviteReplayStartByDate(h, key.c_str(), 0, y, mo, d, 23 * 3600);
    ASSERT_TRUE(WaitFor([&] { return seen.dateReplayStops() == 1; }, 15000));
    EXPECT_EQ(0u, sink.Count());

    // From 08:00:25: the first picture shows that second and brings the
    // file's description, length and start.
    parent.InviteReplayStartByDate(h, key.c_str(), 0, y, mo, d, eight + 25);
    ASSERT_TRUE(WaitFor([&] { return sink.FirstStampSince(0) >= 0; }, 15000));
    EXPECT_NEAR(sink.FirstStampSince(0), eight + 25, 1);
    {
        const DateSink::Frame f = sink.Since(0).front();
        EXPECT_TRUE(f.first && f.withVideo);
        EXPECT_EQ(30, f.length);
        EXPECT_EQ(eight, f.startSecond);
        EXPECT_EQ(1u, f.no);
    }
    // The file ends and the next one follows, its first picture with its
    // own description; frame numbers go on counting.
    auto startOfNext = [&] {
        for (const DateSink::Frame& f : sink.Since(0))
            if (f.startSecond == eight + 60)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(startOfNext, 20000));
    {
        const std::vector<DateSink::Frame> all = sink.Since(0);
        size_t i = 0;
        while (all[i].startSecond != eight + 60)
            ++i;
        EXPECT_TRUE(all[i].first && all[i].withVideo && all[i].key);
        EXPECT_EQ(20, all[i].length);
        EXPECT_EQ(eight + 60, StampedSecond(all[i].bytes));
        for (size_t k = 1; k < all.size(); ++k)
            EXPECT_EQ(all[k - 1].no + 1, all[k].no) << "frame " << k;
    }

    // Paused, nothing more comes; a seek asked meanwhile waits for the
    // replay to go on, and then plays the asked second of the first file.
    parent.DateReplayControl(h, key.c_str(), 0, WM_VX_DATE_REPLAY_CONTROL, 3);
    size_t n = Settled(sink);
    parent.DateReplayControl(h, key.c_str(), 0, WM_VX_DATE_REPLAY_SEEK, eight + 12);
    Pause(800);
    EXPECT_EQ(n, sink.Count()) << "paused";
    EXPECT_EQ(1, seen.dateReplayStops()) << "paused, not at the day's end";
    parent.DateReplayControl(h, key.c_str(), 0, WM_VX_DATE_REPLAY_CONTROL, 4);
    ASSERT_TRUE(WaitFor([&] { return sink.FirstStampSince(n) >= 0; }, 10000));
    EXPECT_NEAR(sink.FirstStampSince(n), eight + 12, 1);
    EXPECT_TRUE(sink.Since(n).front().first);
    EXPECT_EQ(eight, sink.Since(n).front().startSecond);

    // Speed 0 shows one more picture and stands; speed 1 plays on.
    parent.DateReplayControl(h, key.c_str(), 0, WM_VX_DATE_REPLAY_SPEED, 0);
    n = Settled(sink);
    Pause(800);
    EXPECT_EQ(n, sink.Count()) << "stepped";
    parent.DateReplayControl(h, key.c_str(), 0, WM_VX_DATE_REPLAY_SPEED, 1);
    EXPECT_TRUE(WaitFor([&] { return sink.Count() > n + 5; }, 10000));
    EXPECT_EQ(1, seen.dateReplayStops());

    // The parent goes away: the child's worker ends.
    EXPECT_EQ(1, dlg_->Node().Replays().Count());
    parent.LoginOut(h);
    EXPECT_TRUE(WaitFor([&] { return dlg_->Node().Replays().Count() == 0; }, 10000));
    parent.SetReplayByDateCallback(nullptr, nullptr);
    parent.Release();
}

TEST_F(CascadeRecordsTest, ParentsSearchingACamerasCardThroughTheClientEachHearTheirOwnAnswer)
{
    devsim_test::SimDev& cam = CameraAdded("Card camera", "127.0.46.5");
    ASSERT_TRUE(OnLine("Card camera"));
    const int port = StartForwarding();
    vx::Node first, second;
    NodeWindow seenFirst, seenSecond;
    ASSERT_EQ(1, first.Init());
    ASSERT_EQ(1, second.Init());
    first.SetMsgWnd(seenFirst.wnd->Hwnd());
    second.SetMsgWnd(seenSecond.wnd->Hwnd());
    const VX_HANDLE h1 = LoginServing([&] { return first.Login("127.0.0.1", port, "admin", kUserDigest); });
    const VX_HANDLE h2 = LoginServing([&] { return second.Login("127.0.0.1", port, "admin", kUserDigest); });
    ASSERT_NE(0, h1);
    ASSERT_NE(0, h2);
    const std::string key = KeyOf("127.0.46.5");

    // Yesterday on the camera's clock: the whole day for one parent, 12:00
    // to 13:59 for the other, asked at once.
    const long long now = devproto::ParseCompactTime(cam.dev->ClockText()).value();
    const std::string day = devproto::DayText(devproto::DayStart(now) - 86400);
    auto request = [&](const char* from, const char* to) {
        VX_SEARCH_REQUEST q{};
        std::snprintf(q.szKey, sizeof q.szKey, "%s", key.c_str());
        q.nStream = 2;
        q.nMedia = 3;
        q.nRecordKind = 1;
        q.nSource = 2;
        q.nMinSize = q.nMaxSize = -2;
        std::snprintf(q.szStartTime, sizeof q.szStartTime, "%s-%s-%s %s", day.substr(0, 4).c_str(),
                      day.substr(4, 2).c_str(), day.substr(6, 2).c_str(), from);
        std::snprintf(q.szEndTime, sizeof q.szEndTime, "%s-%s-%s %s", day.substr(0, 4).c_str(),
                      day.substr(4, 2).c_str(), day.substr(6, 2).c_str(), to);
        return q;
    };
    first.InviteReplaySearch(h1, request("00:00:00", "23:59:59"));
    second.InviteReplaySearch(h2, request("12:00:00", "13:59:59"));
    ASSERT_TRUE(WaitFor([&] { return seenFirst.searchLists().size() == 1 && seenSecond.searchLists().size() == 1; },
                        30000));

    auto files = [](const std::string& text) { return pb::ParsePlatformResult(text); };
    const std::vector<pb::RecFileItem> whole = files(seenFirst.searchLists()[0]);
    const std::vector<pb::RecFileItem> noon = files(seenSecond.searchLists()[0]);
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(noon.empty());
    EXPECT_GT(seenFirst.searchCounts()[0], seenSecond.searchCounts()[0]);
    // Each file is of that day on the card; the noon answer holds only files
    // that touch 12:00 to 13:59 ("HHMMSS-HHMMSS_" names), the whole day's
    // starts at midnight's first recording.
    for (const pb::RecFileItem& f : whole)
        EXPECT_EQ(0u, f.path.rfind("/mnt/sd1/record/" + day + "/", 0)) << f.path;
    for (const pb::RecFileItem& f : noon) {
        const std::string name = f.path.substr(f.path.rfind('/') + 1);
        EXPECT_LE(name.substr(0, 6), "140000") << name;
        EXPECT_GE(name.substr(7, 6), "120000") << name;
        EXPECT_GT(std::stoll(f.size), 0) << name;
    }
    EXPECT_LT(whole.front().path.substr(whole.front().path.rfind('/') + 1, 6), "120000");

    // The same search again answers the same files, to the one who asked.
    second.InviteReplaySearch(h2, request("12:00:00", "13:59:59"));
    ASSERT_TRUE(WaitFor([&] { return seenSecond.searchLists().size() == 2; }, 30000));
    EXPECT_EQ(seenSecond.searchLists()[0], seenSecond.searchLists()[1]);
    EXPECT_EQ(1u, seenFirst.searchLists().size());
    EXPECT_EQ(0u, dlg_->m_pSearchRecDlg->Pending().Parents());

    first.Release();
    second.Release();
}
