// The alarm log writer: the list pane queues one record per alarm; a worker
// thread purges the old day folders once, then every period takes the queued
// records out under the lock and writes them outside it, so the UI thread
// never waits on the disk. At stop the thread writes what is still queued
// before it ends: nothing queued before the stop is lost.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "alarm/AlarmLogFiles.h"
#include "platform/WinTypes.h"

namespace platform {
class WorkerThread;
}

class AlarmLogWriter {
public:
    static constexpr int kPeriodMs = 10000;

    explicit AlarmLogWriter(std::string appDir, int periodMs = kPeriodMs);
    // Stops with a bound of a few seconds when Stop was not called.
    ~AlarmLogWriter();
    AlarmLogWriter(const AlarmLogWriter&) = delete;
    AlarmLogWriter& operator=(const AlarmLogWriter&) = delete;

    // Purges once, then runs until Stop. False when the thread cannot start.
    bool Start();
    void Queue(AlarmLogRecord record);
    // Asks the thread to write what is queued and end; waits at most ms.
    // True when it has ended. Records queued after the stop are dropped.
    bool Stop(DWORD ms);
    bool Running() const;
    std::size_t Pending() const;

private:
    // Shared with the thread, so a thread that outlives its bound never
    // touches a freed writer.
    struct Shared {
        std::string appDir;
        int periodMs;
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::vector<AlarmLogRecord> pending;
        bool stop = false;
    };
    static void Run(const std::shared_ptr<Shared>& s);
    static void WritePass(Shared& s);

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<platform::WorkerThread> m_thread;
};
