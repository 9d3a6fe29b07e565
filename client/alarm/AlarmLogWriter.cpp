/*
 * Takes alarm records from the caller's thread and writes them to the log files in batches on a
 * worker thread. Queue passes a record through the per-source allowance in Allow and adds it to
 * the pending list; Run wakes after a period, or at once on Stop, and WritePass moves that list
 * out and writes it under the day's size bound. The mutex guards the pending list, the sources and
 * the stop flag, while the byte counts per day are touched by the worker alone and need no lock.
 */
#include "alarm/AlarmLogWriter.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "app/Log.h"
#include "platform/WorkerThread.h"

namespace {
constexpr DWORD kDestructorWaitMs = 3000;

std::int64_t FolderBytes(const std::string& folder)
{
    std::int64_t total = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeEc;
        const auto size = it->is_regular_file(sizeEc) ? it->file_size(sizeEc) : 0;
        if (!sizeEc)
            total += static_cast<std::int64_t>(size);
    }
    return total;
}
}  // namespace

AlarmLogWriter::AlarmLogWriter(std::string appDir, int periodMs, Limits limits)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->appDir = std::move(appDir);
    m_shared->periodMs = periodMs;
    m_shared->limits = limits;
}

AlarmLogWriter::~AlarmLogWriter()
{
    Stop(kDestructorWaitMs);
}

bool AlarmLogWriter::Start()
{
    if (m_thread)
        return true;
    // The thread holds its own reference to the shared state and not the writer itself, so it may
    // go on after the writer is gone.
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
    if (m_shared->stop || !Allow(*m_shared, record.devName))
        return;
    m_shared->pending.push_back(std::move(record));
}

// A token bucket per source, refilled from the time passed rather than by a timer. With 5 a second
// and a burst of 50, 60 alarms at one moment log 50 and drop 10; two seconds later 10 more may
// pass. The steady clock keeps changes of the system time out of it.
bool AlarmLogWriter::Allow(Shared& s, const std::string& source)
{
    const auto now = std::chrono::steady_clock::now();
    if (s.sources.size() >= kMaxSources && !s.sources.count(source))
        for (auto it = s.sources.begin(); it != s.sources.end();) {
            const double idle = std::chrono::duration<double>(now - it->second.refilled).count();
            // A source may be forgotten when its bucket would be full again, since a fresh entry
            // starts full as well; one with unreported drops stays until WritePass has taken them
            // for the log.
            const bool quiet = it->second.dropped == 0 &&
                               it->second.tokens + idle * s.limits.perSecond >= s.limits.burst;
            it = quiet ? s.sources.erase(it) : std::next(it);
        }
    // Every kept source still floods: a further one is not logged either.
    if (s.sources.size() >= kMaxSources && !s.sources.count(source)) {
        ++s.othersDropped;
        return false;
    }
    const auto [it, fresh] = s.sources.try_emplace(source);
    Source& src = it->second;
    if (fresh) {
        src.tokens = s.limits.burst;
    } else {
        const double elapsed = std::chrono::duration<double>(now - src.refilled).count();
        src.tokens = std::min<double>(s.limits.burst, src.tokens + elapsed * s.limits.perSecond);
    }
    src.refilled = now;
    if (src.tokens < 1) {
        ++src.dropped;
        return false;
    }
    src.tokens -= 1;
    return true;
}

bool AlarmLogWriter::Stop(DWORD ms)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Set under the mutex, so the worker cannot check the flag, miss the wake-up and then
        // sleep out a whole period.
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
    std::vector<std::pair<std::string, std::uint64_t>> flooding;
    {
        // Only the swap and the counters are done under the lock; the log lines and disk writes
        // come after it, so Queue does not wait for them.
        std::lock_guard<std::mutex> lock(s.mutex);
        batch.swap(s.pending);
        for (auto& [name, src] : s.sources)
            if (src.dropped) {
                flooding.emplace_back(name, src.dropped);
                src.dropped = 0;
            }
        if (s.othersDropped) {
            flooding.emplace_back("further devices", s.othersDropped);
            s.othersDropped = 0;
        }
    }
    for (const auto& [name, dropped] : flooding)
        WriteLog(2, "AlarmLogWriter: %llu alarms of %s not logged: more than %g a second after a burst of %d.",
                 static_cast<unsigned long long>(dropped), name.c_str(), s.limits.perSecond, s.limits.burst);
    if (batch.empty())
        return;
    WriteLog(6, "%s", "SaveAlmInfo: Begin save the alarm information...");
    for (const AlarmLogRecord& r : batch) {
        const std::string day = AlarmDayFolderName(r.year, r.month, r.day);
        // A day's first record in this run measures the folder on disk, so the bound also counts
        // what earlier runs wrote.
        auto [bytes, fresh] = s.dayBytes.try_emplace(day, 0);
        if (fresh)
            bytes->second = FolderBytes(AlarmRoot(s.appDir) + "/" + day);
        // The line and its end, and the declaration of a new file at most.
        const std::int64_t size =
            static_cast<std::int64_t>(FormatAlarmLogLine(r).size() + 2 + sizeof kAlarmLogDeclaration + 1);
        // The size counts the declaration for every record, not just a file's first, so the
        // running sum errs on the high side.
        if (bytes->second + size > s.limits.dayBytes) {
            if (s.dayDropped[day]++ == 0)
                WriteLog(2, "AlarmLogWriter: the alarm log of %s reached %lld bytes; the day's further alarms are not logged.",
                         day.c_str(), static_cast<long long>(s.limits.dayBytes));
            continue;
        }
        if (AppendAlarmRecord(s.appDir, r))
            bytes->second += size;
    }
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
        // One pass also follows the stop. Queue refuses records once the flag is set, so this pass
        // leaves nothing behind in pending.
        WritePass(*s);
        if (stop)
            break;
    }
}
