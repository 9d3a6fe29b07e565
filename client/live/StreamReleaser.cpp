/*
 * Moves stream deletions to one worker thread that serves one puller. ReleaseStreamLater creates
 * the worker on demand and queues ids, Run takes them in order, and StopStreamReleaser gives the
 * worker up. The queue and the busy mark are shared under the worker's mutex, while g_releaser
 * itself has no lock.
 */
#include "live/StreamReleaser.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "app/Log.h"
#include "components/streampull/IStreamPull.h"
#include "platform/Thread.h"

namespace {

class CStreamReleaser : public CThread {
public:
    explicit CStreamReleaser(IStreamPull* pull) : m_pPull(pull) {}
    // The join belongs in this destructor: Run uses the queue and the condition variable, which
    // must outlive the thread.
    ~CStreamReleaser() override { StopAndJoin(); }

    IStreamPull* Pull() const { return m_pPull; }
    void Queue(int streamId)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(streamId);
        m_cv.notify_one();
    }
    int Awaiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_ids.size()) + m_nBusy;
    }

    DWORD Run() override
    {
        for (;;) {
            int id;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_nBusy = 0;
                m_cv.wait(lock, [this] { return StopRequested() || !m_ids.empty(); });
                // A stop wins over waiting ids, so they remain undeleted here.
                if (StopRequested())
                    return 0;
                id = m_ids.front();
                m_ids.pop_front();
                // Set under the same lock as the removal, so Awaiting never misses an id between
                // queue and deletion.
                m_nBusy = 1;
            }
            // Called without the lock, so Queue does not wait for a slow deletion.
            m_pPull->DeleteStream(id);
        }
    }

protected:
    void OnStopRequested() override
    {
        // Taking the mutex keeps the wake-up from falling between the worker's test and its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cv.notify_all();
    }

private:
    IStreamPull* m_pPull;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<int> m_ids;
    int m_nBusy = 0;
};

// UI thread only, like the puller it serves.
std::unique_ptr<CStreamReleaser> g_releaser;

}  // namespace

void ReleaseStreamLater(IStreamPull* pull, int streamId)
{
    if (!pull || streamId == 0)
        return;
    if (g_releaser && g_releaser->Pull() != pull)
        StopStreamReleaser(CThread::kReleaseBoundMs);
    if (!g_releaser) {
        auto r = std::make_unique<CStreamReleaser>(pull);
        if (!r->Start()) {
            pull->DeleteStream(streamId);  // no thread to be had: delete it here
            return;
        }
        g_releaser = std::move(r);
    }
    g_releaser->Queue(streamId);
}

bool StopStreamReleaser(DWORD boundMs)
{
    if (!g_releaser)
        return true;
    if (CThread::Release(std::move(g_releaser), boundMs, "stream releaser"))
        return true;
    WriteLog(2, "StreamReleaser: a stream deletion did not end within %u ms.", static_cast<unsigned>(boundMs));
    return false;
}

int StreamsAwaitingRelease()
{
    return g_releaser ? g_releaser->Awaiting() : 0;
}
