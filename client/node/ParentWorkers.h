// The workers that serve a parent node's replay and download of one of this
// node's record files: each reads the file on its own thread and reports
// through the node library; it ends at the file's end, when its parent asks
// (or goes away), or when the client closes, and then posts its end message
// (WM_REPLAY_THREAD_END / WM_DOWNLOAD_THREAD_END, wParam = its id).
#pragma once

#include <atomic>
#include <string>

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
    std::atomic<bool> m_bStep{false};
    std::atomic<int> m_nSeekTo{-1};
    std::atomic<int> m_nStepSeconds{0};  // -20 / +20 asked
    std::atomic<int> m_nFrameRate{25};
};
