/*
 * Looks for a running watchdog, starts one when there is none, and posts WM_START_THREAD_END on
 * either path, a failed start included.
 */
#include "app/StartThread.h"

#include "app/Log.h"
#include "app/StrFunc.h"
#include "app/WatchdogControl.h"
#include "components/watchdog/Watchdog.h"
#include "platform/WinMessages.h"

#include <stdexcept>

CStartThread::CStartThread(platform::HWND hOwner) : m_hOwner(hOwner) {}

CStartThread::~CStartThread()
{
    // Joined here, while m_hOwner and this class's Run still exist for the thread to use.
    StopAndJoin();
}

DWORD CStartThread::Run()
{
    if (IsWatchdogRunning()) {
        WriteLog(6, "watch is running.");
        PostMessage(m_hOwner, WM_START_THREAD_END, 0);
        return 1;
    }
    std::string module;
    try {
        module = GetModulePath();
    } catch (const std::runtime_error& e) {
        WriteLog(6, "start watch failed, %s. ", e.what());
    }
    // An unknown or overlong module path leaves module empty, so no slash is found and only the
    // start is skipped.
    const size_t slash = module.rfind('/');
    if (slash != std::string::npos) {
        const std::string path = module.substr(0, slash + 1) + watchdog::kProgramName;
        WriteLog(6, "start watch: %s.", path.c_str());
        const int error = StartWatchdog(path);
        if (error == 0)
            WriteLog(6, "start watch success.");
        else
            WriteLog(6, "start watch failed, error=%d. ", error);
    }
    PostMessage(m_hOwner, WM_START_THREAD_END, 0);
    return 1;
}
