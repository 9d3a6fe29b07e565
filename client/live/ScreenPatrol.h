// The screen tours of one video grid: each of its 64 panes may cycle through
// its own list of channels, each shown for its stay time, over and over.
//
// A one-second timer on the UI thread counts the seconds of every running
// tour; when a point's time is up the next point whose device is on line is
// handed to the grid, which opens it in the pane. Off-line points are
// skipped and a tour whose devices are all off line waits until one comes
// back. The device test therefore runs on the same thread that changes the
// device lists.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "platform/Timers.h"

struct PATROL_INFO;

inline constexpr int kPatrolPanes = 64;
inline constexpr UINT kPatrolTickMs = 1000;
// Tour button pictures of the video toolbar.
inline constexpr UINT kPatrolButtonOn = 238;
inline constexpr UINT kPatrolButtonOff = 240;

// One point of a running pane tour.
struct PATROL_POINT {
    char szDevName[256];     // tour device text
    std::int32_t nStayTime;  // seconds on screen
};

// The tour of one pane.
struct PANE_PATROL_STATE {
    std::int32_t nPaneNo = 0;   // 1..64
    bool bActive = false;       // the tour runs
    bool bHeld = false;         // passed over while set (nothing sets it today)
    std::int32_t nElapsed = 0;  // seconds on the current point
    std::int32_t nStayTime = 0; // stay time of the current point
    std::int32_t nCurPoint = -1; // position of the point on screen; -1 none yet
    std::list<PATROL_POINT> lstPoint;
};

// What a tour needs of its grid.
class PatrolPanes {
public:
    virtual ~PatrolPanes() = default;
    // True when the channel the tour text names is known and on line.
    virtual bool IsPatrolDevOnline(const char* text) const = 0;
    // Asks the grid to open the point in the pane (0..63); the grid posts
    // it to itself and opens it when the message arrives.
    virtual void PostPatrolStep(int pane, const char* text) = 0;
};

class CScreenPatrol {
public:
    explicit CScreenPatrol(PatrolPanes& panes);
    // Kills the timer first, so no tick meets a grid that is going.
    ~CScreenPatrol();
    CScreenPatrol(const CScreenPatrol&) = delete;
    CScreenPatrol& operator=(const CScreenPatrol&) = delete;

    // Start-up inside the grid's initialisation: the 64 states and the tick,
    // which runs for the grid's whole life. The grid calls SetReady last.
    void Init();
    void SetReady() { m_bPatrolReady = 1; }

    // 0 started; -1 not ready, index 64 or more, already running or no points.
    int StartPatrol(int pane);
    // 0 (also when no tour ran); -1 not ready. The pane keeps what it shows.
    int StopPatrol(int pane);
    // The tour button: every pane 0..paneCount-1 that runs a tour stops it;
    // every other one takes the points of the tours of tours named
    // "<prefix>-<pane number>", in list order, and starts. setButton gets the
    // toolbar picture of each change. An empty prefix starts nothing.
    int TogglePatrol(int paneCount, const std::string& prefix, const std::list<PATROL_INFO>& tours,
                     const std::function<void(UINT)>& setButton);
    // The first pane whose running tour shows the point of that text.
    bool FindPatrolPane(const char* text, int* pane);
    bool IsPatrolRunning(int pane) const;

    // One tick (the timer's handler).
    void CB_Patrol();

    // A copy of one pane's state.
    PANE_PATROL_STATE State(int pane);

private:
    // Opens the point at pos of state i.
    void OpenPoint(int i, PANE_PATROL_STATE& st, int pos);

    PatrolPanes& m_panes;
    PANE_PATROL_STATE m_PatrolState[kPatrolPanes];
    mutable std::recursive_mutex m_PatrolMutex;
    platform::TimerHost m_timers;
    UINT_PTR m_nPatrolTimerId = 0;
    int m_bPatrolReady = 0;
};
