// The replay, replay-by-date and download threads that parent nodes asked
// for. Ending them never waits without a bound: a thread that does not end
// in time keeps its object alive until it ends (CThread::Release).
#pragma once

#include <map>
#include <memory>

#include "platform/Thread.h"

class CReplayThread;
class CDownloadThread;
class CReplayByDateThread;

class ReplaySessionManager {
public:
    ReplaySessionManager() = default;
    ~ReplaySessionManager();
    ReplaySessionManager(const ReplaySessionManager&) = delete;
    ReplaySessionManager& operator=(const ReplaySessionManager&) = delete;

    // Takes a thread (started or not); returns its id.
    int Add(std::unique_ptr<CThread> thread);
    // The parents' workers: numbered, told their id, then started. -1 when
    // the thread cannot start.
    int AddReplay(std::unique_ptr<CReplayThread> worker);
    int AddDownload(std::unique_ptr<CDownloadThread> worker);
    int AddReplayByDate(std::unique_ptr<CReplayByDateThread> worker);
    // A worker's end message: waits for its thread and deletes it.
    void Remove(int id);
    // Control, seek, speed of the replay of path for conn; stop of a
    // download. False when no worker holds that path for that connection.
    bool ControlReplay(const char* path, int code, int conn);
    bool SeekReplay(const char* path, int second, int conn);
    bool SetReplaySpeed(const char* path, int code, int conn);
    bool StopDownload(const char* path, int conn);
    // The same for the by-date replay of a channel (key, channel) for conn.
    bool ControlDateReplay(const char* key, int channel, int code, int conn);
    bool SeekDateReplay(const char* key, int channel, int secondOfDay, int conn);
    bool SetDateReplaySpeed(const char* key, int channel, int code, int conn);
    // Asks every thread to stop and waits at most waitMs for all of them.
    // Returns the number that did not end in time.
    int StopAll(DWORD waitMs = 3000);
    int Count() const { return static_cast<int>(threads_.size()); }
    // Replay, day replay and download workers of one parent connection,
    // those still ending after their stop included.
    int WorkersOf(int conn) const;

private:
    CReplayThread* FindReplay(const char* path, int conn);
    CReplayByDateThread* FindDateReplay(const char* key, int channel, int conn);
    std::map<int, std::unique_ptr<CThread>> threads_;
    int next_ = 1;
};
