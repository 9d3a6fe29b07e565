// Writes tour saves to "Config/PatrolInfo.xml" on a worker, one after the
// other in the order they were asked, and posts each result to the window
// that asked, so the UI thread never waits on the disk.
#pragma once

#include <memory>

#include "live/PatrolInfo.h"
#include "platform/MessageWindow.h"

// Posted to the asking window: wParam the PatrolSaveResult.
inline constexpr UINT WM_PATROL_SAVED = 7034;  // WM_USER + 6010

class PatrolSaveQueue {
public:
    PatrolSaveQueue();
    // Waits for the saves still queued, at most a few seconds; a writer that
    // takes longer finishes on its own.
    ~PatrolSaveQueue();
    PatrolSaveQueue(const PatrolSaveQueue&) = delete;
    PatrolSaveQueue& operator=(const PatrolSaveQueue&) = delete;

    void Post(PatrolSaveJob job, platform::HWND reply);
    // True when every save asked so far is written, waiting at most ms.
    bool Flush(unsigned ms);

private:
    struct State;
    // The writer holds the state itself, so it may outlive the queue safely.
    static void RunWriter(std::shared_ptr<State> s);
    std::shared_ptr<State> m_state;
};
