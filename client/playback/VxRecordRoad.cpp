// The record query page's platform road on the platform library.
#include "app/Log.h"
#include "components/vx/VxApi.h"
#include "playback/SearchRecDlg.h"
#include "playback/VssRecordRoad.h"

// The library's search, replay and download calls are still being written:
// until they are, the client links without them and the road says so in the
// log. Once the library defines them all, this block goes.
#define QJ_VX_WEAK __attribute__((weak))
// A weak declaration lets the program link when the symbol has no definition; the function's
// address is then null, which is what QJ_VX_CALL tests. Calling one of these directly, without the
// test, would jump to address zero when the definition is absent.
void VX_InviteReplaySearch(VX_HANDLE, const char*, int, int, int, int, int, int, const SYSTEMTIME*, const SYSTEMTIME*,
                           std::int64_t, std::int64_t) QJ_VX_WEAK;
void VX_InviteReplaySearchByDate(VX_HANDLE, const char*, int, const SYSTEMTIME*) QJ_VX_WEAK;
void VX_InviteReplayStart(VX_HANDLE, const char*, int, int, int, const char*) QJ_VX_WEAK;
void VX_InviteReplayStop(VX_HANDLE, const char*, int, int, const char*) QJ_VX_WEAK;
void VX_InviteReplayPause(VX_HANDLE, const char*, int, int, const char*) QJ_VX_WEAK;
// The spelling is part of the symbol's name. A weak name that differs from the library's still
// links, its address stays null, and the call turns into a log line instead of a build error, so
// change these names and parameter lists only together with the library's.
void VX_InvitePeplayContinue(VX_HANDLE, const char*, int, int, const char*) QJ_VX_WEAK;
void VX_InviteModuleReplayPause(VX_HANDLE, const char*, int, int, const char*) QJ_VX_WEAK;
void VX_InviteModulePeplayContinue(VX_HANDLE, const char*, int, int, const char*) QJ_VX_WEAK;
void VX_InviteReplayPre(VX_HANDLE, const char*, int, int, const char*) QJ_VX_WEAK;
void VX_InviteReplayNext(VX_HANDLE, const char*, int, int, const char*) QJ_VX_WEAK;
void VX_InviteReplaySeek(VX_HANDLE, const char*, int, int, int, const char*) QJ_VX_WEAK;
void VX_InviteReplaySpeed(VX_HANDLE, const char*, int, int, int, const char*) QJ_VX_WEAK;
void VX_InviteReplayStartByDate(VX_HANDLE, const char*, int, const VX_OLE_DATE*, int) QJ_VX_WEAK;
void VX_InviteReplayStopByDate(VX_HANDLE, const char*, int) QJ_VX_WEAK;
void VX_InviteReplayPauseByDate(VX_HANDLE, const char*, int) QJ_VX_WEAK;
void VX_InvitePeplayContinueByDate(VX_HANDLE, const char*, int) QJ_VX_WEAK;
void VX_InviteModuleReplayByDatePause(VX_HANDLE, const char*, int) QJ_VX_WEAK;
void VX_InviteModulePeplayByDateContinue(VX_HANDLE, const char*, int) QJ_VX_WEAK;
void VX_InviteReplayPreByDate(VX_HANDLE, const char*, int) QJ_VX_WEAK;
void VX_InviteReplayNextByDate(VX_HANDLE, const char*, int) QJ_VX_WEAK;
void VX_InviteReplaySeekByDate(VX_HANDLE, const char*, int, int) QJ_VX_WEAK;
void VX_InviteReplaySpeedByDate(VX_HANDLE, const char*, int, int) QJ_VX_WEAK;
// The one function of this group that returns a value. QJ_VX_CALL throws results away, so
// DownloadStart tests the address itself.
int VX_InviteDloadStart(VX_HANDLE, const char*, int, int, int, const char*) QJ_VX_WEAK;
void VX_InviteDloadStop(VX_HANDLE, const char*, int, int, const char*) QJ_VX_WEAK;
void VX_RspReplaySearch(int, int, int, const char*, int, int, int, const char*) QJ_VX_WEAK;
// Each of the three setters takes a function and a context pointer; the context comes back as the
// last argument of the callback, which is how the free functions below find their page.
void VX_SetRealReplayCallback(VxRealReplayCallback, void*) QJ_VX_WEAK;
void VX_SetReplayByDateCallback(VxReplayByDateCallback, void*) QJ_VX_WEAK;
void VX_SetDownloadRealDataCallback(VxDownloadDataCallback, void*) QJ_VX_WEAK;

namespace {

// Calls f when the library has it; logs the lack once a call.
#define QJ_VX_CALL(f, ...)                                                                 \
    do {                                                                                   \
        if (f)                                                                             \
            f(__VA_ARGS__);                                                                \
        else                                                                               \
            WriteLog(6, "%s", "Record page: the platform library has no " #f " yet.");    \
    } while (0)

}  // namespace

namespace pb {

// The direction picks a block of five codes and the factor picks the place in it: command 8 with 8
// gives 7 + 2 = 9, while another direction with 16 gives 2 + 3 = 5.
int VssSpeedCode(int command, int argument)
{
    // Normal speed is decided before the factor is looked at, so the argument may hold anything
    // here.
    if (command == 12)
        return 0;
    // Only 8 counts as slower; a command other than 8 and 12 falls into the faster block.
    const int base = command == 8 ? 7 : 2;
    switch (argument) {
    case 2: return base;
    case 4: return base + 1;
    case 8: return base + 2;
    case 16: return base + 3;
    case 32: return base + 4;
    // A factor outside the list gives 1 in both directions, so command 8 with 64 does not yield a
    // slow code.
    default: return 1;
    }
}

namespace {

// Converts field by field without checking ranges; WORD keeps the low 16 bits of each value.
SYSTEMTIME Sys(const DateTime& t)
{
    // The braces zero the fields not set below, the weekday and the milliseconds, so they never
    // carry stack garbage into the library.
    SYSTEMTIME s{};
    s.wYear = WORD(t.year);
    s.wMonth = WORD(t.month);
    s.wDay = WORD(t.day);
    s.wHour = WORD(t.hour);
    s.wMinute = WORD(t.minute);
    s.wSecond = WORD(t.second);
    return s;
}

// Days since 1899-12-30 of a civil date.
double OleDay(int y, int m, int d)
{
    // The year is counted from March, which puts the leap day at its end: January and February
    // belong to the year before, so 2024-01-01 is worked out as year 2023.
    y -= m <= 2;
    // Rounds down to a 400-year block for negative years too, where plain division would round
    // towards zero.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Day of the March-based year, 0 for 1 March. For 1 January the month term is 10, and (153 *
    // 10 + 2) / 5 + 1 - 1 gives 306.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year block has 146097 days, and 719468 moves the zero to 1970-01-01. For 2024-01-01
    // this is 5 * 146097 + 8706 - 719468 = 19723.
    const long days = long(era) * 146097 + doe - 719468;  // from 1970-01-01
    // 1970-01-01 is day 25569 of the OLE calendar, so 2024-01-01 becomes 45292. The result has no
    // fraction, which means midnight.
    return double(days + 25569);
}

// Hands a frame of a replay by file to the page, with the path to tell which replay it belongs to.
// The page's answer goes back to the library; 0 is returned when the page, the header or the path
// is missing.
int OnReplayFrame(int, int, int, int, int kind, const unsigned char* data, int size, const VX_FRAME_HEADER* header,
                  const char* filePath, void* context)
{
    auto* page = static_cast<CSearchRecDlg*>(context);
    return page && header && filePath ? page->OnReplayDataByFile(kind, data, size, *header, filePath) : 0;
}

// The by-day counterpart has no path, so the key and the channel name the replay. video and audio
// are passed on as they come, null included.
int OnDateFrame(int, const char* key, int, int channel, int kind, const unsigned char* data, int size,
                const VX_FRAME_HEADER* header, const media::VideoParams* video, const media::AudioParams* audio,
                int firstFrame, int length, int startSecond, void* context)
{
    auto* page = static_cast<CSearchRecDlg*>(context);
    if (!page || !key || !header)
        return 0;
    return page->OnReplayDataByDate(key, channel, kind, data, size, *header, video, audio, firstFrame, length,
                                    startSecond);
}

int OnDownloadChunk(int, int, int, int, int, const unsigned char* data, int length, std::int64_t offset,
                    std::int64_t total, const char* filePath, void* context)
{
    auto* page = static_cast<CSearchRecDlg*>(context);
    if (page && filePath)
        page->OnDownloadData(data, length, offset, total, filePath);
    // Unlike the two frame callbacks this answers 1 in every case, even when the chunk could not
    // be handed on.
    return 1;
}

// Keeps no state of its own: the page pointer lives only in the library's callback contexts, and
// each call passes its target afresh. The strings go over as c_str() pointers into the caller's
// objects, which hold for the length of the call.
class VxRecordRoad final : public IVssRecordRoad {
public:
    explicit VxRecordRoad(CSearchRecDlg* page)
    {
        // The context must be exactly a CSearchRecDlg pointer, because the callbacks cast it back
        // from void* to that type; a pointer to one of its bases could come back wrong.
        QJ_VX_CALL(VX_SetRealReplayCallback, &OnReplayFrame, page);
        QJ_VX_CALL(VX_SetReplayByDateCallback, &OnDateFrame, page);
        QJ_VX_CALL(VX_SetDownloadRealDataCallback, &OnDownloadChunk, page);
    }
    ~VxRecordRoad() override
    {
        // No callback reaches the page once it goes.
        QJ_VX_CALL(VX_SetRealReplayCallback, nullptr, nullptr);
        QJ_VX_CALL(VX_SetReplayByDateCallback, nullptr, nullptr);
        QJ_VX_CALL(VX_SetDownloadRealDataCallback, nullptr, nullptr);
    }
    void Search(const VssTarget& t, int media, int kind, int page, const DateTime& from, const DateTime& to,
                std::int64_t minSize, std::int64_t maxSize) override
    {
        // The library gets the addresses of these locals, so they are good only until Search
        // returns.
        const SYSTEMTIME a = Sys(from), b = Sys(to);
        QJ_VX_CALL(VX_InviteReplaySearch, t.handle, t.key.c_str(), t.stream, t.channel, media, kind, 1, page, &a, &b, minSize,
                              maxSize);
    }
    void SearchByDate(const VssTarget& t, int year, int month, int day) override
    {
        // Midnight of the day; the time fields are filled only because the structure has them.
        const SYSTEMTIME d = Sys({year, month, day, 0, 0, 0});
        QJ_VX_CALL(VX_InviteReplaySearchByDate, t.handle, t.key.c_str(), t.channel, &d);
    }
    void ReplayStart(const VssTarget& t, const std::string& path) override
    {
        QJ_VX_CALL(VX_InviteReplayStart, t.handle, t.key.c_str(), t.stream, t.channel, 1, path.c_str());
    }
    void ReplayStop(const VssTarget& t, const std::string& path) override
    {
        QJ_VX_CALL(VX_InviteReplayStop, t.handle, t.key.c_str(), t.stream, t.channel, path.c_str());
    }
    // value matters for kSpeed, where it is a speed code, and for kSeek, where it is a second; the
    // other operations ignore it. The switch has no default, so a compiler that warns about
    // unhandled enum values will point here when VssOp grows.
    void ReplayControl(const VssTarget& t, const std::string& path, VssOp op, int value) override
    {
        const char* k = t.key.c_str();
        const char* p = path.c_str();
        switch (op) {
        case VssOp::kContinue: QJ_VX_CALL(VX_InvitePeplayContinue, t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kPause: QJ_VX_CALL(VX_InviteReplayPause, t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kModulePause: QJ_VX_CALL(VX_InviteModuleReplayPause, t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kModuleContinue: QJ_VX_CALL(VX_InviteModulePeplayContinue, t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kSpeed: QJ_VX_CALL(VX_InviteReplaySpeed, t.handle, k, t.stream, t.channel, value, p); break;
        case VssOp::kPrevious: QJ_VX_CALL(VX_InviteReplayPre, t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kNext: QJ_VX_CALL(VX_InviteReplayNext, t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kSeek: QJ_VX_CALL(VX_InviteReplaySeek, t.handle, k, t.stream, t.channel, value, p); break;
        }
    }
    // The day goes over as a whole number and the start within it separately in second, so the two
    // must not be added together.
    void DateStart(const VssTarget& t, int year, int month, int day, int second) override
    {
        const VX_OLE_DATE d = OleDay(year, month, day);
        QJ_VX_CALL(VX_InviteReplayStartByDate, t.handle, t.key.c_str(), t.channel, &d, second);
    }
    void DateStop(const VssTarget& t) override { QJ_VX_CALL(VX_InviteReplayStopByDate, t.handle, t.key.c_str(), t.channel); }
    // A replay by day is addressed by handle, key and channel alone; t.stream plays no part, so
    // two targets that differ only in stream control the same replay.
    void DateControl(const VssTarget& t, VssOp op, int value) override
    {
        const char* k = t.key.c_str();
        switch (op) {
        case VssOp::kContinue: QJ_VX_CALL(VX_InvitePeplayContinueByDate, t.handle, k, t.channel); break;
        case VssOp::kPause: QJ_VX_CALL(VX_InviteReplayPauseByDate, t.handle, k, t.channel); break;
        case VssOp::kModulePause: QJ_VX_CALL(VX_InviteModuleReplayByDatePause, t.handle, k, t.channel); break;
        case VssOp::kModuleContinue: QJ_VX_CALL(VX_InviteModulePeplayByDateContinue, t.handle, k, t.channel); break;
        case VssOp::kSpeed: QJ_VX_CALL(VX_InviteReplaySpeedByDate, t.handle, k, t.channel, value); break;
        case VssOp::kPrevious: QJ_VX_CALL(VX_InviteReplayPreByDate, t.handle, k, t.channel); break;
        case VssOp::kNext: QJ_VX_CALL(VX_InviteReplayNextByDate, t.handle, k, t.channel); break;
        case VssOp::kSeek: QJ_VX_CALL(VX_InviteReplaySeekByDate, t.handle, k, t.channel, value); break;
        }
    }
    int DownloadStart(const VssTarget& t, const std::string& path) override
    {
        // Zero tells the caller that no download was started.
        if (!VX_InviteDloadStart) {
            WriteLog(6, "%s", "Record page: the platform library has no VX_InviteDloadStart yet.");
            return 0;
        }
        return VX_InviteDloadStart(t.handle, t.key.c_str(), t.stream, t.channel, 1, path.c_str());
    }
    void DownloadStop(const VssTarget& t, const std::string& path) override
    {
        QJ_VX_CALL(VX_InviteDloadStop, t.handle, t.key.c_str(), t.stream, t.channel, path.c_str());
    }
    void AnswerParent(const ParentSearch& p, int result, int count, const std::string& text) override
    {
        // Count and text go along only with result 0; another result sends 0 and a null text,
        // whatever the caller passed.
        QJ_VX_CALL(VX_RspReplaySearch, result, p.requestId, p.conn, p.request.c_str(), p.media, p.source, result == 0 ? count : 0,
                           result == 0 ? text.c_str() : nullptr);
    }
};

}  // namespace

// Creating the road registers the callbacks and destroying it removes them. The page is not owned
// and must outlive the road, since the library holds its bare pointer in between.
std::unique_ptr<IVssRecordRoad> CreateVxRecordRoad(CSearchRecDlg* page) { return std::make_unique<VxRecordRoad>(page); }

}  // namespace pb
