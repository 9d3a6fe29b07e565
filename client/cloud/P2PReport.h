// How watches of cloud (P2P) devices went: pending entries per watch start,
// turned into reports when 8 seconds old or when the watch stops, and sent to
// the cloud account service by a worker thread so that the UI thread never
// waits for the network.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "platform/Lock.h"
#include "platform/WinTypes.h"
#include "platform/WorkerThread.h"

// One pending entry (UI thread only).
struct _RCV_STATUS {
    char devid[256] = {};
    // The watched stream's received-data flag (1 data arrived, 0 not yet);
    // empty when the stream object is gone. Read on the UI thread only.
    std::function<std::optional<int>()> pStream;
    int p2ptype = 0;
    DWORD dwStartTick = 0;
};

// One queued report.
struct _CONNECT_STATUS {
    char devid[256];
    int constat;
    int p2ptype;
};

extern std::list<_RCV_STATUS> g_lstRcvStatus;
// Owned by the list while queued, by the sending thread once taken.
extern std::list<std::unique_ptr<_CONNECT_STATUS>> g_lstConnectStatus;
extern CCriticalSection g_csReport;

// Age after which a pending entry is reported.
constexpr DWORD kP2PReportAgeMs = 8000;

// Builds a report from the entry and queues it. -1 without an entry, else 0
// (an entry whose stream is gone queues nothing).
int QueueConnectStatus(const _RCV_STATUS* entry);

// Queues and removes every pending entry at least 8 s old at now, in list
// order; the age is an unsigned 32-bit difference, so a tick-count wrap does
// no harm.
void AgeRcvStatus(DWORD now);

// Queues and removes every pending entry of that device at once.
void ReportStopWatch(const char* devId);

// The sending thread: takes the queue's head under g_csReport, sends it
// outside the lock, polls every 100 ms when idle. Stop() ends it after the
// report in flight; a thread that does not end within the bound is left to
// end by itself (it touches only its own shared state and the queue).
class CReportThread {
public:
    using Sender = std::function<int(const char* devId, int conStat, int p2pType)>;
    // The sender defaults to CloudPostReport.
    explicit CReportThread(Sender sender = {});
    ~CReportThread();
    CReportThread(const CReportThread&) = delete;
    CReportThread& operator=(const CReportThread&) = delete;

    // True when the thread ended within ms.
    bool Stop(DWORD ms);
    // The bound the destructor waits.
    static constexpr DWORD kStopWaitMs = 3000;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<platform::WorkerThread> m_thread;
};
