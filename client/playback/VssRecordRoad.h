// The record query page's road to the platform: searches, replays by file
// and by day, and downloads of a platform channel's recordings, and the
// answer to a parent node's camera search. One implementation calls the
// platform library; tests use a fake. Calls on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/blocks/FactoryHook.h"
#include "playback/LocalRecSearch.h"
#include "playback/PendingSearches.h"

class CSearchRecDlg;

namespace pb {

// A platform channel as the library names it.
struct VssTarget {
    long handle = -1;     // login handle of the server that lists it
    std::string key;      // "<node MAC>:<address>"
    int stream = 0;
    int channel = 0;
};

// Transport of a platform replay (the value: speed code or second).
enum class VssOp { kContinue, kPause, kModulePause, kModuleContinue, kSpeed, kPrevious, kNext, kSeek };

class IVssRecordRoad {
public:
    virtual ~IVssRecordRoad() = default;
    // media 3 video, 1 audio and video; kind 1 all, 2 schedule, 3 alarm,
    // 4 motion; sizes -2 for no bound.
    virtual void Search(const VssTarget& t, int media, int kind, int page, const DateTime& from, const DateTime& to,
                        std::int64_t minSize, std::int64_t maxSize) = 0;
    virtual void SearchByDate(const VssTarget& t, int year, int month, int day) = 0;
    virtual void ReplayStart(const VssTarget& t, const std::string& path) = 0;
    virtual void ReplayStop(const VssTarget& t, const std::string& path) = 0;
    virtual void ReplayControl(const VssTarget& t, const std::string& path, VssOp op, int value) = 0;
    virtual void DateStart(const VssTarget& t, int year, int month, int day, int second) = 0;
    virtual void DateStop(const VssTarget& t) = 0;
    virtual void DateControl(const VssTarget& t, VssOp op, int value) = 0;
    // Nonzero: started.
    virtual int DownloadStart(const VssTarget& t, const std::string& path) = 0;
    virtual void DownloadStop(const VssTarget& t, const std::string& path) = 0;
    virtual void AnswerParent(const ParentSearch& p, int result, int count, const std::string& text) = 0;
};

// The platform library's road. Its replay frames and download chunks reach
// the page from the library's threads.
std::unique_ptr<IVssRecordRoad> CreateVxRecordRoad(CSearchRecDlg* page);

using VssRecordRoadHook = comp::FactoryHook<IVssRecordRoad, CSearchRecDlg*>;
inline std::unique_ptr<IVssRecordRoad> NewVssRecordRoad(CSearchRecDlg* page)
{
    if (VssRecordRoadHook::Installed())
        return VssRecordRoadHook::TryCreate(page);
    return CreateVxRecordRoad(page);
}

// Speed codes of the platform: faster 2..32 give 2..6, slower 7..11, normal 0,
// anything else 1.
int VssSpeedCode(int command, int argument);

}  // namespace pb
