// The alarm log writer: the list pane queues one record per alarm; a worker
// thread purges the old day folders once, then every period takes the queued
// records out under the lock and writes them outside it, so the UI thread
// never waits on the disk. At stop the thread writes what is still queued
// before it ends: nothing queued before the stop is lost.
//
// The log is bounded as the client's own log is: a source (a device) that
// floods keeps a burst and then a few records a second, the rest dropped
// with one line in the client's log per pass saying how many; a day's folder
// grows to a bound, beyond which the day's further alarms are dropped with
// one line (the purge keeps 15 days, so the whole log is bounded too).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "alarm/AlarmLogFiles.h"
#include "platform/WinTypes.h"

namespace platform {
class WorkerThread;
}

struct AlarmLogLimits {
    double perSecond = 5;                // records a second per source, after
    int burst = 50;                      // a burst of this many
    std::int64_t dayBytes = 50ll << 20;  // a day's folder at most
};

class AlarmLogWriter {
public:
    static constexpr int kPeriodMs = 10000;
    // Sources kept beyond this many are forgotten once they are quiet again.
    static constexpr std::size_t kMaxSources = 4096;

    using Limits = AlarmLogLimits;

    explicit AlarmLogWriter(std::string appDir, int periodMs = kPeriodMs, Limits limits = Limits());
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
    // A source's allowance (a token bucket) and what it had dropped.
    struct Source {
        double tokens = 0;
        std::chrono::steady_clock::time_point refilled;
        std::uint64_t dropped = 0;
    };
    // Shared with the thread, so a thread that outlives its bound never
    // touches a freed writer.
    struct Shared {
        std::string appDir;
        int periodMs;
        Limits limits;
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::vector<AlarmLogRecord> pending;
        std::map<std::string, Source> sources;  // by device name
        std::uint64_t othersDropped = 0;        // of devices beyond the kept sources
        bool stop = false;
        // The worker's own: bytes per day folder, and the days found full.
        std::map<std::string, std::int64_t> dayBytes;
        std::map<std::string, std::uint64_t> dayDropped;
    };
    // True when the source may log one more record now. Caller holds mutex.
    static bool Allow(Shared& s, const std::string& source);
    static void Run(const std::shared_ptr<Shared>& s);
    static void WritePass(Shared& s);

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<platform::WorkerThread> m_thread;
};
