// The watchdog starter: runs once, a few seconds after the main window has
// started, starts the watchdog program beside the executable unless the
// watchdog this client knows already runs, and posts WM_START_THREAD_END to
// its owner, which then waits for it and deletes it.
#pragma once

#include "platform/MessageWindow.h"
#include "platform/Thread.h"

class CStartThread : public CThread {
public:
    explicit CStartThread(platform::HWND hOwner);
    ~CStartThread() override;

    DWORD Run() override;

private:
    platform::HWND m_hOwner;
};
