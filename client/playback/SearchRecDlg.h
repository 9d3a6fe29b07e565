// The record query page. Its search and players are not built yet; it keeps
// what the main window tells it: where it is shown and which device to
// search.
#pragma once

#include <string>

#include "app/ConfigRecords.h"
#include "ui/EmptyPage.h"
#include "ui/Rect.h"

class CSearchRecDlg : public CEmptyPage {
public:
    explicit CSearchRecDlg(const RECT& rect);
    // Template 149.
    void Create(QWidget* parent);

    // 1 while the page is on an extended screen (it then shows its own
    // device list).
    void SetExtendScreen(int flag) { m_bExtendScreen = flag; }
    int m_bExtendScreen = 0;
    int m_nScreenNo = 0;

    void RedrawTimeBar() { ++m_nTimeBarRedraws; }
    void SetSearchDevInfo(const DEV_INFO* dev) { m_strSearchDev = dev ? dev->DevName : ""; }
    void SetSearchRemoteDevInfo(const VSS_KEPT_ITEM*) {}
    void StopAllReplay() { ++m_nStopAllReplay; }
    void DestroyPlayers() {}

    RECT m_rect;
    std::string m_strSearchDev;
    int m_nTimeBarRedraws = 0;
    int m_nStopAllReplay = 0;
};
