#include "alarm/AlarmLogWriter.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include "app/Log.h"
#include "platform/WorkerThread.h"

namespace {
constexpr DWORD kDestructorWaitMs = 3000;
}

AlarmLogWriter::AlarmLogWriter(std::string appDir, int periodMs) : m_shared(std::make_shared<Shared>())
{
    m_shared->appDir = std::move(appDir);
    m_shared->periodMs = periodMs;
}

AlarmLogWriter::~AlarmLogWriter()
{
    Stop(kDestructorWaitMs);
}

bool AlarmLogWriter::Start()
{
    if (m_thread)
        return true;
    std::shared_ptr<Shared> s = m_shared;
    try {
        m_thread = std::make_unique<platform::WorkerThread>([s] { Run(s); });
    } catch (const std::system_error& e) {
        WriteLog(3, "AlarmLogWriter: the writer thread cannot start: %s", e.what());
        return false;
    }
    return true;
}

void AlarmLogWriter::Queue(AlarmLogRecord record)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->stop)
        return;
    m_shared->pending.push_back(std::move(record));
}

bool AlarmLogWriter::Stop(DWORD ms)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->wake.notify_all();
    if (!m_thread)
        return true;
    if (!m_thread->WaitFinished(ms)) {
        WriteLog(2, "AlarmLogWriter: the writer did not end within %u ms; left to end by itself.",
                 static_cast<unsigned>(ms));
        return false;
    }
    m_thread.reset();
    return true;
}

bool AlarmLogWriter::Running() const
{
    return m_thread && !m_thread->Finished();
}

std::size_t AlarmLogWriter::Pending() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->pending.size();
}

void AlarmLogWriter::WritePass(Shared& s)
{
    std::vector<AlarmLogRecord> batch;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        batch.swap(s.pending);
    }
    if (batch.empty())
        return;
    WriteLog(6, "%s", "SaveAlmInfo: Begin save the alarm information...");
    for (const AlarmLogRecord& r : batch)
        AppendAlarmRecord(s.appDir, r);
    WriteLog(6, "%s", "SaveAlmInfo: End save the alarm information...");
}

void AlarmLogWriter::Run(const std::shared_ptr<Shared>& s)
{
    PurgeAlarmLogs(s->appDir, std::time(nullptr));
    for (;;) {
        bool stop = false;
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            s->wake.wait_for(lock, std::chrono::milliseconds(s->periodMs), [&] { return s->stop; });
            stop = s->stop;
        }
        WritePass(*s);
        if (stop)
            break;
    }
}
