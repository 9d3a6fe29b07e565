// The globals every main-window test starts from: a 1280x1024 primary
// screen, the live page, every right, no exit prompt.
#pragma once

#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "app/PageGlobals.h"
#include "app/WatchdogControl.h"
#include "mainwnd/ScreenProvider.h"

#include <gtest/gtest.h>

#include "support/OwnProgramFolder.h"

// A window whose start timer fires (a test that waits on the real clock for
// more than a few seconds) starts the real watchdog program, which watches this
// test process and starts it again once it ends: the suite would run twice
// and overrun its time. No test leaves one behind.
class EndWatchdogAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { EndWatchdog(); }
};
inline const bool g_bWatchdogEndedAfterEachTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndWatchdogAfterEachTest);
    return true;
}();

// That primary screen, as the main window finds it.
class OneScreen : public ScreenProvider {
public:
    std::vector<ScreenGeometry> Screens() const override
    {
        return {ScreenGeometry{"primary", {0, 0, 1280, 1024}, {0, 0, 1280, 984}, true}};
    }
};

inline void UseMainWindowTestGlobals()
{
    g_nScreenWidth = 1280;
    g_nScreenHeight = 1024;
    g_nCurPage = 0;
    g_nCfgPage = -1;
    g_LoginSession.Right = USER_RIGHT{1, 1, 1, 1, 1, 1, 1};
    g_nExitConfirm = 0;
}
