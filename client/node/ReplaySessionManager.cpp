/*
 * Keeps worker threads of several types in one map by id, starts them, passes commands on to them
 * and ends them. Since the map knows them only as CThread, a command finds its worker by a
 * dynamic_cast to the wanted type and then by what it serves and for which connection. Ending is a
 * stop request followed by CThread::Release with a bounded wait. The class takes no lock, so its
 * calls must not overlap.
 */
#include "node/ReplaySessionManager.h"

#include <chrono>
#include <map>
#include <memory>

#include "app/Log.h"
#include "node/ParentWorkers.h"

ReplaySessionManager::~ReplaySessionManager()
{
    StopAll();
}

int ReplaySessionManager::Add(std::unique_ptr<CThread> thread)
{
    // Ids count up and are not reused, so a late end message for a removed worker cannot hit a
    // newer one.
    const int id = next_++;
    threads_[id] = std::move(thread);
    return id;
}

namespace {

// Registers a worker under a new id and starts it; a worker that cannot start
// is dropped again.
template <class Worker, class AddFn>
int StartWorker(std::unique_ptr<Worker> worker, AddFn add, std::map<int, std::unique_ptr<CThread>>& threads)
{
    if (!worker)
        return -1;
    // Taken before the move empties the unique_ptr; it stays valid because the map then owns the
    // object.
    Worker* w = worker.get();
    const int id = add(std::move(worker));
    // The id has to be set before Start, since the new thread may need it at once.
    w->SetId(id);
    if (!w->Start()) {
        threads.erase(id);
        return -1;
    }
    return id;
}

}  // namespace

int ReplaySessionManager::AddReplay(std::unique_ptr<CReplayThread> worker)
{
    // threads_ is passed along because StartWorker is no member and must erase a worker that fails
    // to start.
    return StartWorker(std::move(worker), [this](std::unique_ptr<CThread> t) { return Add(std::move(t)); }, threads_);
}

int ReplaySessionManager::AddDownload(std::unique_ptr<CDownloadThread> worker)
{
    return StartWorker(std::move(worker), [this](std::unique_ptr<CThread> t) { return Add(std::move(t)); }, threads_);
}

int ReplaySessionManager::AddReplayByDate(std::unique_ptr<CReplayByDateThread> worker)
{
    return StartWorker(std::move(worker), [this](std::unique_ptr<CThread> t) { return Add(std::move(t)); }, threads_);
}

void ReplaySessionManager::Remove(int id)
{
    // An unknown id is ignored, so a second end message for the same worker does nothing.
    auto it = threads_.find(id);
    if (it == threads_.end())
        return;
    if (it->second) {
        it->second->RequestStop();
        // Release takes the object over, so the erase below only removes an empty slot.
        CThread::Release(std::move(it->second), 3000);
    }
    threads_.erase(it);
}

int ReplaySessionManager::WorkersOf(int conn) const
{
    int n = 0;
    for (const auto& [id, t] : threads_) {
        // Each comparison adds 1 or 0. Threads of other types, which Add accepts as well, are not
        // counted.
        if (const auto* f = dynamic_cast<const ParentFileWorker*>(t.get()))
            n += f->ConnId() == conn;
        else if (const auto* d = dynamic_cast<const CReplayByDateThread*>(t.get()))
            n += d->ConnId() == conn;
    }
    return n;
}

CReplayThread* ReplaySessionManager::FindReplay(const char* path, int conn)
{
    // The map runs in id order, so of two replays that serve the same path and connection the
    // older one is found. An empty slot casts to null and is passed over.
    for (auto& [id, t] : threads_)
        if (auto* r = dynamic_cast<CReplayThread*>(t.get()); r && r->Serves(path, conn))
            return r;
    return nullptr;
}

bool ReplaySessionManager::ControlReplay(const char* path, int code, int conn)
{
    CReplayThread* r = FindReplay(path, conn);
    if (r)
        r->Control(code);
    // True means that a worker was found, not that the command had an effect.
    return r != nullptr;
}

bool ReplaySessionManager::SeekReplay(const char* path, int second, int conn)
{
    CReplayThread* r = FindReplay(path, conn);
    if (r)
        r->Seek(second);
    return r != nullptr;
}

bool ReplaySessionManager::SetReplaySpeed(const char* path, int code, int conn)
{
    CReplayThread* r = FindReplay(path, conn);
    if (r)
        r->SetSpeed(code);
    return r != nullptr;
}

bool ReplaySessionManager::StopDownload(const char* path, int conn)
{
    for (auto& [id, t] : threads_)
        if (auto* d = dynamic_cast<CDownloadThread*>(t.get()); d && d->Serves(path, conn)) {
            // The entry stays in the map until Remove or StopAll, so WorkersOf still counts the
            // download.
            d->Cancel();
            return true;
        }
    return false;
}

CReplayByDateThread* ReplaySessionManager::FindDateReplay(const char* key, int channel, int conn)
{
    for (auto& [id, t] : threads_)
        if (auto* r = dynamic_cast<CReplayByDateThread*>(t.get()); r && r->Serves(key, channel, conn))
            return r;
    return nullptr;
}

bool ReplaySessionManager::ControlDateReplay(const char* key, int channel, int code, int conn)
{
    CReplayByDateThread* r = FindDateReplay(key, channel, conn);
    if (r)
        r->Control(code);
    return r != nullptr;
}

bool ReplaySessionManager::SeekDateReplay(const char* key, int channel, int secondOfDay, int conn)
{
    CReplayByDateThread* r = FindDateReplay(key, channel, conn);
    if (r)
        r->Seek(secondOfDay);
    return r != nullptr;
}

bool ReplaySessionManager::SetDateReplaySpeed(const char* key, int channel, int code, int conn)
{
    CReplayByDateThread* r = FindDateReplay(key, channel, conn);
    if (r)
        r->SetSpeed(code);
    return r != nullptr;
}

int ReplaySessionManager::StopAll(DWORD waitMs)
{
    // All are asked before the first wait, so that they wind down side by side.
    for (auto& [id, t] : threads_)
        if (t)
            t->RequestStop();
    // One deadline serves all threads: with 3000 ms, if the first takes 2000 the second gets at
    // most 1000.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int stuck = 0;
    for (auto& [id, t] : threads_) {
        if (!t)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A deadline already passed must give 0, as a negative rest would turn into a huge DWORD.
        if (!CThread::Release(std::move(t), static_cast<DWORD>(left.count() > 0 ? left.count() : 0))) {
            WriteLog(2, "ReplaySessionManager::StopAll(): a thread did not end in %u ms, kept until it ends.",
                     static_cast<unsigned>(waitMs));
            ++stuck;
        }
    }
    threads_.clear();
    return stuck;
}
