/*
 * Turns pending watch entries into reports and posts them from a worker. AgeRcvStatus and
 * ReportStopWatch take entries off g_lstRcvStatus, which no lock guards, and hand each to
 * QueueConnectStatus. That samples the stream's flag and appends a record to g_lstConnectStatus
 * under g_csReport. The CReportThread worker takes records from the front, so they are sent in the
 * order queued.
 */
#include "cloud/P2PReport.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "cloud/CloudHttp.h"

std::list<_RCV_STATUS> g_lstRcvStatus;
std::list<std::unique_ptr<_CONNECT_STATUS>> g_lstConnectStatus;
CCriticalSection g_csReport;

int QueueConnectStatus(const _RCV_STATUS* entry)
{
    if (!entry)
        return -1;
    // The flag is read at queuing time, so the report carries the state at that moment; an entry
    // without a callback counts as a stream that is gone.
    const std::optional<int> flag = entry->pStream ? entry->pStream() : std::nullopt;
    if (!flag)
        return 0;
    auto rec = std::make_unique<_CONNECT_STATUS>();
    std::memset(rec.get(), 0, sizeof(_CONNECT_STATUS));
    std::memcpy(rec->devid, entry->devid, sizeof rec->devid);
    rec->devid[sizeof rec->devid - 1] = '\0';
    rec->constat = *flag;
    rec->p2ptype = entry->p2ptype;
    std::lock_guard<CCriticalSection> lock(g_csReport);
    g_lstConnectStatus.push_back(std::move(rec));
    return 0;
}

void AgeRcvStatus(DWORD now)
{
    for (auto it = g_lstRcvStatus.begin(); it != g_lstRcvStatus.end();) {
        // Across a wrap, a start of 0xFFFFF000 and a now of 0x00001000 give 0x2000, or 8192 ms, so
        // the entry is due.
        if (static_cast<DWORD>(now - it->dwStartTick) >= kP2PReportAgeMs) {
            const _RCV_STATUS copy = *it;
            QueueConnectStatus(&copy);
            it = g_lstRcvStatus.erase(it);
        } else {
            ++it;
        }
    }
}

void ReportStopWatch(const char* devId)
{
    if (!devId)
        return;
    for (auto it = g_lstRcvStatus.begin(); it != g_lstRcvStatus.end();) {
        if (std::strcmp(it->devid, devId) == 0) {
            const _RCV_STATUS copy = *it;
            QueueConnectStatus(&copy);
            it = g_lstRcvStatus.erase(it);
        } else {
            ++it;
        }
    }
}

struct CReportThread::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    Sender sender;
};

CReportThread::CReportThread(Sender sender) : m_shared(std::make_shared<Shared>())
{
    m_shared->sender = sender ? std::move(sender) : Sender(&CloudPostReport);
    // The worker holds its own reference, so the state outlives this object if the destructor's
    // wait runs out.
    std::shared_ptr<Shared> shared = m_shared;
    m_thread = std::make_unique<platform::WorkerThread>([shared] {
        for (;;) {
            std::unique_ptr<_CONNECT_STATUS> rec;
            {
                // This lock is released before the shared mutex is taken, so the loop never holds
                // both.
                std::lock_guard<CCriticalSection> lock(g_csReport);
                if (!g_lstConnectStatus.empty()) {
                    rec = std::move(g_lstConnectStatus.front());
                    g_lstConnectStatus.pop_front();
                }
            }
            {
                std::unique_lock<std::mutex> lock(shared->mutex);
                if (shared->stop)
                    return;   // a record taken just now goes with the thread
                if (!rec) {
                    // Queuing a record does not signal cv, so an idle worker finds it at its next
                    // poll; only a stop cuts the wait short.
                    shared->cv.wait_for(lock, std::chrono::milliseconds(100),
                                        [&] { return shared->stop; });
                    continue;
                }
            }
            // The result is not looked at: a failed report is not retried.
            shared->sender(rec->devid, rec->constat, rec->p2ptype);
        }
    });
}

CReportThread::~CReportThread()
{
    Stop(kStopWaitMs);
}

bool CReportThread::Stop(DWORD ms)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->cv.notify_all();
    return m_thread->WaitFinished(ms);
}
