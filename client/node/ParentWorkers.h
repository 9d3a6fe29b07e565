// The workers that serve a parent node's replay and download of one of this
// node's record files: each reads the file on its own thread and reports
// through the node library; it ends at the file's end, when its parent asks
// (or goes away), or when the client closes, and then posts its end message
// (WM_REPLAY_THREAD_END / WM_DOWNLOAD_THREAD_END, wParam = its id). A
// by-date replay plays a channel's day across its files in the same way.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "components/vx/VxTypes.h"
#include "platform/MessageWindow.h"
#include "platform/Thread.h"

class ParentFileWorker : public CThread {
public:
    ParentFileWorker(const VX_FILE_REQUEST& request, int conn, platform::HWND notify)
        : m_Request(request), m_nConnId(conn), m_hNotify(notify)
    {
    }
    const VX_FILE_REQUEST& Request() const { return m_Request; }
    int ConnId() const { return m_nConnId; }
    void SetId(int id) { m_nId = id; }
    int Id() const { return m_nId; }
    // A stopped worker serves nothing: a new transfer of the same file may
    // start before it has gone.
    bool Serves(const char* path, int conn) const;
    // Clears the run flag: the worker leaves its loop and posts its end.
    void Cancel() { m_bRun = false; }

protected:
    void OnStopRequested() override { m_bRun = false; }
    VX_FILE_REQUEST m_Request;
    int m_nConnId;
    platform::HWND m_hNotify;
    int m_nId = 0;
    // Cleared by a stop (the parent's, its loss, the client's close) at any
    // time, also before the worker's loop begins.
    std::atomic<bool> m_bRun{true};
};

class CDownloadThread : public ParentFileWorker {
public:
    using ParentFileWorker::ParentFileWorker;
    DWORD Run() override;
    static constexpr int kChunk = 15360;
};

class CReplayThread : public ParentFileWorker {
public:
    using ParentFileWorker::ParentFileWorker;
    DWORD Run() override;
    // Control codes 1..7 (1 back 20 s, 2 forward 20 s, 3 pause, 4 continue,
    // 5 stop, 6 pause, 7 continue), a second to seek to, a speed code 0..11.
    void Control(int code);
    void Seek(int second) { m_nSeekTo = second; }
    void SetSpeed(int code);

private:
    std::atomic<int> m_nInterval{0};   // ms between video frames
    std::atomic<int> m_nWindowMs{4000};
    std::atomic<int> m_nMultiplier{1};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bStep{false};      // pause after the next picture
    std::atomic<bool> m_bKeyReset{false};  // speed 0: the key-frame window starts now
    std::atomic<int> m_nSeekTo{-1};
    std::atomic<int> m_nStepSeconds{0};  // -20 / +20 asked
    std::atomic<int> m_nFrameRate{25};
};

// One record file of a day as the by-date replay walks it.
struct DayFile {
    std::string path;
    int startSecond = 0;  // second of the day
    int seconds = 0;      // length as the day's minute map counts it
};

// The file of a day's list (name order) that plays a second of the day:
// the first file when the day starts later, else the first that holds the
// second or starts after it. index into files, offset = seconds into it.
bool FindFileForSecond(const std::vector<DayFile>& files, int second, int* index, int* offset);

// Plays one channel's recordings of one day to a parent from a second of
// that day, file after file. Posts WM_REPLAY_BY_DATE_THREAD_END (wParam = its
// id) when it ends; the parent always hears the stop notice.
class CReplayByDateThread : public CThread {
public:
    // Lists the day's files on the worker's thread; stops early when asked.
    using DayLister = std::function<std::vector<DayFile>(const std::function<bool()>& cancelled)>;

    CReplayByDateThread(const VX_DATE_REPLAY_REQUEST& request, int conn, DayLister lister, platform::HWND notify)
        : m_Request(request), m_nConnId(conn), m_lister(std::move(lister)), m_hNotify(notify)
    {
    }
    DWORD Run() override;
    void SetId(int id) { m_nId = id; }
    int Id() const { return m_nId; }
    const VX_DATE_REPLAY_REQUEST& Request() const { return m_Request; }
    int ConnId() const { return m_nConnId; }
    // A stopped worker serves nothing: a new replay of the same channel may
    // start before it has gone.
    bool Serves(const char* key, int channel, int conn) const;
    // Control codes 1..7 as for a file replay, a speed code 0..11, a second
    // of the day to go on from (carried out by the worker while it plays).
    void Control(int code);
    void SetSpeed(int code);
    void Seek(int secondOfDay) { m_nSeekTo = secondOfDay; }

    static constexpr int kFrameRate = 25;

protected:
    void OnStopRequested() override { m_bRun = false; }

private:
    VX_DATE_REPLAY_REQUEST m_Request;
    int m_nConnId;
    DayLister m_lister;
    platform::HWND m_hNotify;
    int m_nId = 0;
    std::atomic<bool> m_bRun{true};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bStep{false};
    std::atomic<bool> m_bKeyReset{false};  // speed 0: the key-frame window starts now
    std::atomic<int> m_nInterval{1000 / kFrameRate};
    std::atomic<int> m_nWindowMs{8000};
    std::atomic<int> m_nMultiplier{1};
    std::atomic<int> m_nSeekTo{-1};        // second of the day
    std::atomic<int> m_nStepSeconds{0};    // -20 / +20 within the file
};
