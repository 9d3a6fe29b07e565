// "Config/TVWall.xml" (GB2312): the wall's grid size and its monitors with
// the names of their decoders and cameras.
//
// Reading happens once at start-up. Saving runs on a worker (TVWallSaver)
// from a copy of the model taken on the UI thread, so the UI thread never
// waits on the disk; the configuration store writes the file atomically,
// owner-only, and keeps an unreadable file aside before replacing it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tvwall/TVWallModel.h"

extern const char kDefaultTVWallText[];

// What a save writes: a copy of the model's persistent part.
struct TVWallSnapshot {
    int rows = 8;
    int columns = 8;
    std::vector<MONITOR_INFO> monitors;
};
TVWallSnapshot SnapshotOf(const TVWallModel& model);

// Fills the model from the file. 0 read; -1 the file was missing or could
// not be read (the default document was written, the model keeps its 8 x 8
// grid and no monitors). Sizes outside 1..20 are brought into that range;
// a monitor in a bound state whose decoder names no device is free again.
int LoadTVWallFile(TVWallModel& model);

// Writes the snapshot into the file (other elements of the file are kept).
bool WriteTVWallFile(const TVWallSnapshot& snap);

// Saves in the order asked on one worker; a save asked while another waits
// replaces it (the newest state is what counts).
class TVWallSaver {
public:
    TVWallSaver();
    ~TVWallSaver();  // writes what is still asked, then ends
    TVWallSaver(const TVWallSaver&) = delete;
    TVWallSaver& operator=(const TVWallSaver&) = delete;

    void Post(TVWallSnapshot snap);
    // True when every save asked so far is written, waiting at most ms.
    bool Flush(int ms);
    int Failures() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
