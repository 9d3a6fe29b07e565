// The record query page's platform road on the platform library.
#include "components/blocks/CivilDate.h"
#include "components/vx/VxApi.h"
#include "playback/SearchRecDlg.h"
#include "playback/VssRecordRoad.h"

namespace pb {

// Maps a command and its argument to one speed code. Command 12 gives 0 whatever the argument.
// Otherwise arguments 2, 4, 8, 16 and 32 count up from a base, 7 for command 8 and 2 for other
// commands, so the two ranges (7 to 11 and 2 to 6) never overlap. Command 8 with argument 16 gives
// 7 + 3 = 10; an argument not listed, such as 1, gives 1.
int VssSpeedCode(int command, int argument)
{
    if (command == 12)
        return 0;
    const int base = command == 8 ? 7 : 2;
    switch (argument) {
    case 2: return base;
    case 4: return base + 1;
    case 8: return base + 2;
    case 16: return base + 3;
    case 32: return base + 4;
    default: return 1;
    }
}

namespace {

// The empty braces zero the fields not set here, the weekday and the milliseconds. The parts are
// narrowed to WORD without a range check, so the caller must pass a real date.
SYSTEMTIME Sys(const DateTime& t)
{
    SYSTEMTIME s{};
    s.wYear = WORD(t.year);
    s.wMonth = WORD(t.month);
    s.wDay = WORD(t.day);
    s.wHour = WORD(t.hour);
    s.wMinute = WORD(t.minute);
    s.wSecond = WORD(t.second);
    return s;
}

// The library calls back with a plain function pointer, so the page travels as the context given
// at registration. Without a page, header or path the frame is dropped with 0; otherwise the
// page's own answer goes back to the library.
int OnReplayFrame(int, int, int, int, int kind, const unsigned char* data, int size, const VX_FRAME_HEADER* header,
                  const char* filePath, void* context)
{
    auto* page = static_cast<CSearchRecDlg*>(context);
    return page && header && filePath ? page->OnReplayDataByFile(kind, data, size, *header, filePath) : 0;
}

// Frames played by date are told apart by key and channel, as they carry no file path. The video
// and audio parameters are handed on unchecked, so the page must test them for null itself.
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

// Answers 1 even when the chunk reaches no page, unlike the two frame callbacks, which answer 0
// then.
int OnDownloadChunk(int, int, int, int, int, const unsigned char* data, int length, std::int64_t offset,
                    std::int64_t total, const char* filePath, void* context)
{
    auto* page = static_cast<CSearchRecDlg*>(context);
    if (page && filePath)
        page->OnDownloadData(data, length, offset, total, filePath);
    return 1;
}

// Passes the page's requests to the VX library and ties the library's callbacks to that page for
// as long as the object lives. The page is a borrowed pointer, so it must outlive this object.
class VxRecordRoad final : public IVssRecordRoad {
public:
    explicit VxRecordRoad(CSearchRecDlg* page)
    {
        VX_SetRealReplayCallback(&OnReplayFrame, page);
        VX_SetReplayByDateCallback(&OnDateFrame, page);
        VX_SetDownloadRealDataCallback(&OnDownloadChunk, page);
    }
    ~VxRecordRoad() override
    {
        // No callback reaches the page once it goes.
        VX_SetRealReplayCallback(nullptr, nullptr);
        VX_SetReplayByDateCallback(nullptr, nullptr);
        VX_SetDownloadRealDataCallback(nullptr, nullptr);
    }
    void Search(const VssTarget& t, int media, int kind, int page, const DateTime& from, const DateTime& to,
                std::int64_t minSize, std::int64_t maxSize) override
    {
        const SYSTEMTIME a = Sys(from), b = Sys(to);
        VX_InviteReplaySearch(t.handle, t.key.c_str(), t.stream, t.channel, media, kind, 1, page, &a, &b, minSize,
                              maxSize);
    }
    void SearchByDate(const VssTarget& t, int year, int month, int day) override
    {
        // Only the day matters here, so the time of day is set to midnight.
        const SYSTEMTIME d = Sys({year, month, day, 0, 0, 0});
        VX_InviteReplaySearchByDate(t.handle, t.key.c_str(), t.channel, &d);
    }
    void ReplayStart(const VssTarget& t, const std::string& path) override
    {
        VX_InviteReplayStart(t.handle, t.key.c_str(), t.stream, t.channel, 1, path.c_str());
    }
    void ReplayStop(const VssTarget& t, const std::string& path) override
    {
        VX_InviteReplayStop(t.handle, t.key.c_str(), t.stream, t.channel, path.c_str());
    }
    // Value is used by kSpeed and kSeek alone, and the other operations ignore it. For kSpeed it
    // goes out as given, with no call to VssSpeedCode on the way.
    void ReplayControl(const VssTarget& t, const std::string& path, VssOp op, int value) override
    {
        const char* k = t.key.c_str();
        const char* p = path.c_str();
        switch (op) {
        case VssOp::kContinue: VX_InvitePeplayContinue(t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kPause: VX_InviteReplayPause(t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kModulePause: VX_InviteModuleReplayPause(t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kModuleContinue: VX_InviteModulePeplayContinue(t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kSpeed: VX_InviteReplaySpeed(t.handle, k, t.stream, t.channel, value, p); break;
        case VssOp::kPrevious: VX_InviteReplayPre(t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kNext: VX_InviteReplayNext(t.handle, k, t.stream, t.channel, p); break;
        case VssOp::kSeek: VX_InviteReplaySeek(t.handle, k, t.stream, t.channel, value, p); break;
        }
    }
    void DateStart(const VssTarget& t, int year, int month, int day, int second) override
    {
        // The start call takes the day as an OLE date, not the SYSTEMTIME that SearchByDate uses,
        // and the second is passed beside it.
        const VX_OLE_DATE d = civil::OleDayFromDate(year, month, day);
        VX_InviteReplayStartByDate(t.handle, t.key.c_str(), t.channel, &d, second);
    }
    void DateStop(const VssTarget& t) override { VX_InviteReplayStopByDate(t.handle, t.key.c_str(), t.channel); }
    // The same operations as ReplayControl, but for a replay by date, which is addressed by
    // handle, key and channel, without stream or path.
    void DateControl(const VssTarget& t, VssOp op, int value) override
    {
        const char* k = t.key.c_str();
        switch (op) {
        case VssOp::kContinue: VX_InvitePeplayContinueByDate(t.handle, k, t.channel); break;
        case VssOp::kPause: VX_InviteReplayPauseByDate(t.handle, k, t.channel); break;
        case VssOp::kModulePause: VX_InviteModuleReplayByDatePause(t.handle, k, t.channel); break;
        case VssOp::kModuleContinue: VX_InviteModulePeplayByDateContinue(t.handle, k, t.channel); break;
        case VssOp::kSpeed: VX_InviteReplaySpeedByDate(t.handle, k, t.channel, value); break;
        case VssOp::kPrevious: VX_InviteReplayPreByDate(t.handle, k, t.channel); break;
        case VssOp::kNext: VX_InviteReplayNextByDate(t.handle, k, t.channel); break;
        case VssOp::kSeek: VX_InviteReplaySeekByDate(t.handle, k, t.channel, value); break;
        }
    }
    // The library's result goes back to the caller unchanged; the data itself comes later through
    // OnDownloadChunk.
    int DownloadStart(const VssTarget& t, const std::string& path) override
    {
        return VX_InviteDloadStart(t.handle, t.key.c_str(), t.stream, t.channel, 1, path.c_str());
    }
    void DownloadStop(const VssTarget& t, const std::string& path) override
    {
        VX_InviteDloadStop(t.handle, t.key.c_str(), t.stream, t.channel, path.c_str());
    }
    // Count and text are sent only with result 0. A result of 5 with a count of 12 goes out as
    // count 0 and a null text, so a failed search never carries a partial list.
    void AnswerParent(const ParentSearch& p, int result, int count, const std::string& text) override
    {
        VX_RspReplaySearch(result, p.requestId, p.conn, p.request.c_str(), p.media, p.source, result == 0 ? count : 0,
                           result == 0 ? text.c_str() : nullptr);
    }
};

}  // namespace

// The caller owns the road. Its callbacks are registered before this returns, so the page must
// already be able to take them.
std::unique_ptr<IVssRecordRoad> CreateVxRecordRoad(CSearchRecDlg* page) { return std::make_unique<VxRecordRoad>(page); }

}  // namespace pb
