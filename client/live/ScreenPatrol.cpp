/*
 * Runs the tours from one array of pane states, which the tour button and the timer both change
 * under one recursive mutex. TogglePatrol fills a pane's point list and StartPatrol only marks it
 * active; the first picture comes with a later tick, when CB_Patrol finds a point whose device is
 * on line and OpenPoint posts it to the grid. Stopping a running tour empties its list, so the
 * points must be filled in again before a restart. StartPatrol and StopPatrol refuse until
 * SetReady has been called.
 */
#include "live/ScreenPatrol.h"

#include <cstring>
#include <iterator>

#include "app/ConfigDocument.h"
#include "app/Log.h"
#include "live/PatrolInfo.h"

namespace {

constexpr UINT_PTR kPatrolTimer = 1;
using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// The callback ignores the timer id because this host has just one timer; ticks begin with Init,
// not here.
CScreenPatrol::CScreenPatrol(PatrolPanes& panes)
    : m_panes(panes), m_timers([this](UINT_PTR) { CB_Patrol(); })
{
}

CScreenPatrol::~CScreenPatrol()
{
    if (m_nPatrolTimerId)
        m_timers.KillTimer(m_nPatrolTimerId);
}

void CScreenPatrol::Init()
{
    m_nPatrolTimerId = m_timers.SetTimer(kPatrolTimer, kPatrolTickMs);
    Lock lock(m_PatrolMutex);
    for (int i = 0; i < kPatrolPanes; ++i) {
        m_PatrolState[i] = PANE_PATROL_STATE{};
        m_PatrolState[i].nPaneNo = i + 1;
    }
}

int CScreenPatrol::StartPatrol(int pane)
{
    if (!m_bPatrolReady) {
        WriteLog(5, "%s", "Error , Function Interface Not Init");
        return -1;
    }
    Lock lock(m_PatrolMutex);
    if (pane < 0 || pane >= kPatrolPanes)
        return -1;
    PANE_PATROL_STATE& st = m_PatrolState[pane];
    // Refusing an empty list means an active tour has at least one point.
    if (st.bActive || st.lstPoint.empty())
        return -1;
    WriteLog(6, "Start Patrol %d", pane);
    st.bActive = true;
    return 0;
}

int CScreenPatrol::StopPatrol(int pane)
{
    if (!m_bPatrolReady) {
        WriteLog(5, "%s", "Error , Function Interface Not Init");
        return -1;
    }
    Lock lock(m_PatrolMutex);
    if (pane >= 0 && pane < kPatrolPanes && m_PatrolState[pane].bActive) {
        WriteLog(6, "Stop Patrol %d", pane);
        PANE_PATROL_STATE& st = m_PatrolState[pane];
        st.bActive = false;
        // Position -1 sends the next run through the first-point search of CB_Patrol instead of
        // resuming in the middle.
        st.nCurPoint = -1;
        st.nStayTime = 0;
        st.nElapsed = 0;
        st.bHeld = false;
        st.lstPoint.clear();
    }
    return 0;
}

int CScreenPatrol::TogglePatrol(int paneCount, const std::string& prefix, const std::list<PATROL_INFO>& tours,
                                const std::function<void(UINT)>& setButton)
{
    for (int i = 0; i < paneCount && i < kPatrolPanes; ++i) {
        if (IsPatrolRunning(i)) {
            StopPatrol(i);
            if (setButton)
                setButton(kPatrolButtonOff);
            continue;
        }
        StopPatrol(i);
        bool appended = false;
        if (!prefix.empty()) {
            Lock lock(m_PatrolMutex);
            PANE_PATROL_STATE& st = m_PatrolState[i];
            for (const PATROL_INFO& tour : tours) {
                const char* dash = std::strchr(tour.DecodeName, '-');
                // For pane index 2 and prefix "A" the tour "A-3" matches: the number after the
                // first dash equals i + 1 = 3 and the text before it equals the prefix. Several
                // matching tours are joined into one list.
                if (!dash || XmlNumber(dash + 1) != i + 1 ||
                    prefix != std::string(tour.DecodeName, dash))
                    continue;
                for (const PATROL_POINT_INFO& p : tour.lstPoint) {
                    PATROL_POINT point{};
                    // A pane shows one channel: only the first text counts.
                    CopyField(point.szDevName, p.DevName[0]);
                    point.nStayTime = XmlNumber(p.StayTime);
                    st.lstPoint.push_back(point);
                    appended = true;
                }
            }
        }
        StartPatrol(i);
        if (appended && setButton)
            setButton(kPatrolButtonOn);
    }
    return 0;
}

bool CScreenPatrol::FindPatrolPane(const char* text, int* pane)
{
    if (!text || !pane)
        return false;
    Lock lock(m_PatrolMutex);
    for (int i = 0; i < kPatrolPanes; ++i) {
        const PANE_PATROL_STATE& st = m_PatrolState[i];
        // A tour that has not opened its first point yet has no current point to compare. The
        // position is the one last chosen by the tick, so the grid may still be about to open it.
        if (!st.bActive || st.bHeld || st.nCurPoint < 0 ||
            st.nCurPoint >= static_cast<int>(st.lstPoint.size()))
            continue;
        if (!std::strcmp(std::next(st.lstPoint.begin(), st.nCurPoint)->szDevName, text)) {
            *pane = i;
            return true;
        }
    }
    return false;
}

bool CScreenPatrol::IsPatrolRunning(int pane) const
{
    Lock lock(m_PatrolMutex);
    return pane >= 0 && pane < kPatrolPanes && m_PatrolState[pane].bActive;
}

PANE_PATROL_STATE CScreenPatrol::State(int pane)
{
    Lock lock(m_PatrolMutex);
    return m_PatrolState[pane];
}

void CScreenPatrol::OpenPoint(int i, PANE_PATROL_STATE& st, int pos)
{
    // The stay time is taken over even when the name is empty, so such a point posts nothing but
    // still uses up its time.
    const PATROL_POINT& point = *std::next(st.lstPoint.begin(), pos);
    st.nStayTime = point.nStayTime;
    if (!point.szDevName[0])
        return;
    m_panes.PostPatrolStep(i, point.szDevName);
    WriteLog(6, "CB_Patrol:Add a patrol point watch, DevName = %s, staytime = %d", point.szDevName,
             point.nStayTime);
}

void CScreenPatrol::CB_Patrol()
{
    // The grid is called with the lock held; the mutex is recursive, so a call back into this
    // class on the same thread does not deadlock.
    Lock lock(m_PatrolMutex);
    for (int i = 0; i < kPatrolPanes; ++i) {
        PANE_PATROL_STATE& st = m_PatrolState[i];
        if (!st.bActive || st.bHeld || st.lstPoint.empty())
            continue;
        // Before the first point is found the search runs from the top of the list on every tick,
        // so a tour that starts with all devices off line begins within about a second of one
        // coming back.
        if (st.nCurPoint < 0) {
            int pos = 0;
            for (const PATROL_POINT& p : st.lstPoint) {
                if (m_panes.IsPatrolDevOnline(p.szDevName)) {
                    st.nCurPoint = pos;
                    OpenPoint(i, st, pos);
                    break;
                }
                ++pos;
            }
            continue;
        }
        // With a stay time of 5, the ticks after opening count 1 to 4 and stay; the fifth moves
        // on. A stay time of 0 or 1 moves on at every tick.
        if (++st.nElapsed < st.nStayTime)
            continue;
        const int n = static_cast<int>(st.lstPoint.size());
        // At most n steps, so the current point is tried last: with 3 points and position 2 the
        // order is 0, 1, 2. A tour with one point on line therefore posts that same point again
        // each time. If none is on line, the position is back where it began and the count
        // restarts, so the next search waits a full stay time.
        for (int tries = 0; tries < n; ++tries) {
            st.nCurPoint = st.nCurPoint + 1 >= n ? 0 : st.nCurPoint + 1;
            st.nElapsed = 0;
            if (m_panes.IsPatrolDevOnline(std::next(st.lstPoint.begin(), st.nCurPoint)->szDevName)) {
                OpenPoint(i, st, st.nCurPoint);
                break;
            }
        }
    }
}
