// The record scheduler: one worker thread that, every 200 ms, walks the
// record schemes and the channel records and starts and stops scheduled and
// alarm recordings on the channels' shared stream objects, keeps the
// pre-record streams of alarm schemes open, checks the storage paths and
// moves a channel to another path when its file system fills.
//
// Threads
// - The pass runs on the worker thread. It takes g_csConfig only for the
//   decisions and the recorder calls, which queue and return: free space is
//   read and day folders are made outside the lock (a folder not made yet
//   delays its recording to the next pass).
// - Whatever touches widgets or deletes a stream (closing a stream the
//   scheduler opened, icon refreshes, the platform report, the strategy
//   page) is posted to the object's own window and runs on the UI thread.
// - Stop wakes the worker from its wait; a pass is never cut short, so the
//   lock is never left held.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "app/ConfigRecords.h"
#include "platform/MessageWindow.h"
#include "platform/Thread.h"
#include "record/RecClock.h"
#include "record/StorageNotices.h"

class CRtspEvents;

namespace rec {

// Where a channel on path `cur` (1..3) goes when that path's file system is
// full: the first later path that is usable (a stop-when-full scheme moves
// forward only; an overwrite scheme goes round), cur itself for an overwrite
// scheme with no other usable path (it keeps that path), or 0 to switch a
// stop-when-full scheme off. usable[n - 1]: path n is set and has room.
int FailoverTarget(int cur, int storageScheme, const std::array<bool, 3>& usable);
// The same over the paths that are set, whatever their room.
int FailoverTarget(int cur, int storageScheme, bool set1, bool set2, bool set3);
// Which of the scheme's paths (1..3) holds the record folder (the longest
// that is a parent of it); 0 for none.
int StoragePathOfFolder(const REC_SCHEME_INFO& s, const std::string& folder);


}  // namespace rec

class CRecSchemeManager : public CThread {
public:
    // Create on the UI thread: the object's window lives there.
    explicit CRecSchemeManager(platform::HWND owner);
    ~CRecSchemeManager() override;
    // Asks the thread to stop; the owner then waits with a bound.
    virtual void Stop() { RequestStop(); }
    DWORD Run() override;

    // One pass. The thread repeats it every 200 ms; tests call it directly.
    void RunPass();

    // The operations below run inside a pass, with g_csConfig held.
    void OnStopRecord(REC_SCHEME_INFO& scheme, const std::string& name, int segmentNo);
    int AddWatch(DEV_INFO* dev, int streamType, int preRecSeconds, int recordAudio);
    void ReportRecordState(const DEV_INFO& dev, int state);
    void StartAlarmRec(DEV_INFO& dev);
    // Ends the alarm recording of that channel (its device and number).
    void OnStopAlmRecord(const DEV_INFO& channel, int startType);

    platform::HWND Hwnd() const { return m_wnd.Hwnd(); }
    // Closes requested by passes that the UI thread has not handled yet.
    int PendingCloses() const;

protected:
    void OnStopRequested() override;
    platform::HWND m_hOwner;

private:
    struct Pass {
        rec::LocalTime now;
        // Free bytes of each storage path, read before the pass; absent when
        // the path was not known then, first=false when it could not be read.
        std::map<std::string, std::pair<bool, std::uint64_t>> free;
        std::set<std::string> wanted;  // day folders to make or check after the pass
    };
    void Walk(Pass& pass);
    void ChannelStep(Pass& pass, REC_SCHEME_INFO& s, const REC_TIME_INFO& seg, int totalSeconds, DEV_INFO& copy,
                     DEV_INFO& live);
    void KeepPreRecordStream(REC_SCHEME_INFO& s, DEV_INFO& live);
    // False when the channel is skipped for this pass.
    bool CheckStorage(Pass& pass, REC_SCHEME_INFO& s, DEV_INFO& live);
    // A recording of the channel whose file the disk refused has ended: the
    // path the file was written on is taken as full and the failover
    // applies. False when the channel is skipped for this pass.
    bool MoveOnFromWriteError(Pass& pass, REC_SCHEME_INFO& s, DEV_INFO& live);
    // Path n of the scheme has room by this pass's reading.
    bool HasRoom(const Pass& pass, const REC_SCHEME_INFO& s, int n) const;
    // The failover from path `from`, full: moves the channel, keeps it, or
    // switches the scheme off; the operator hears of it once. False when
    // the scheme was switched off. `logKept`: a channel kept on its full
    // path is logged (once per stay, not on every pass).
    bool FailOver(Pass& pass, REC_SCHEME_INFO& s, DEV_INFO& live, int from, bool logKept = true);
    void SwitchOff(REC_SCHEME_INFO& s);
    // Closes the streams the scheduler opened for the channels of a scheme
    // that is off, unless a switched-on scheme still holds the channel.
    void CloseIdleStreams(const REC_SCHEME_INFO& s);
    void RestartFileInFolder(DEV_INFO& live, int totalSeconds, int perFileSeconds, const std::string& folder);
    void StartIdleSchedule(Pass& pass, REC_SCHEME_INFO& s, const REC_TIME_INFO& seg, int totalSeconds, DEV_INFO& copy,
                           DEV_INFO& live, const std::string& folder);
    bool StartOn(REC_SCHEME_INFO& s, const REC_TIME_INFO& seg, int totalSeconds, DEV_INFO& live, CRtspEvents* ev,
                 int which, int streamTypeAfter, const std::string& folder);
    // True when the folder was verified or made before this pass; else it
    // is queued to be made after the pass.
    bool FolderReady(Pass& pass, const std::string& folder);
    void RequestClose(DEV_INFO& live, int which);
    bool ClosePending(const DEV_INFO& live, int which) const;
    CRtspEvents* Usable(DEV_INFO& live, int which) const;

    LRESULT OnMessage(UINT msg, WPARAM wParam, platform::Payload& payload);
    void TellStorageEvent(const rec::StorageEvent& e);
    void CloseStreamOnUi(const struct RecCloseRequest& r);

    platform::MessageWindow m_wnd;
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
    // Channels that keep a refused path (one path only), and the civil
    // second before which no new recording is tried there (worker thread).
    std::map<std::string, std::int64_t> m_refusedUntil;
    static std::string RefusedKey(const DEV_INFO& live);
    // The full path each channel of a scheme was logged on, until the path
    // it records on has room again (worker thread only).
    std::map<std::string, int> m_fullLogged;
    static std::string FullKey(const REC_SCHEME_INFO& s, const DEV_INFO& live);
    // What the operator is told of full paths (worker thread only).
    rec::StorageNotices m_notices;
    // Folders that existed at the end of the last pass (worker thread only).
    std::set<std::string> m_readyFolders;
    Pass* m_pass = nullptr;  // the pass running now (worker thread only)
    mutable std::mutex m_closeMutex;
    std::set<std::string> m_closing;
};
