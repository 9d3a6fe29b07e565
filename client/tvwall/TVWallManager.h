// The TV-wall page and its drawing dialog. The wall itself is not built yet;
// the page keeps where it is shown and the area of its wall.
#pragma once

#include "ui/EmptyPage.h"
#include "ui/Rect.h"

// The wall view inside the TV-wall page (owner of the drawing dialog).
class CTVWallDlg {};

class CTVWallManager : public CEmptyPage {
public:
    explicit CTVWallManager(const RECT& rect);
    // Template 322, as a child of the main window.
    void Create(QWidget* parent);

    // 1 while the page is on an extended screen and shows its own device list.
    void ShowDeviceList(int flag) { m_bExtendScreen = flag; }
    int m_bExtendScreen = 0;
    int m_nScreenNo = 0;
    RECT m_rcPage;

    void SetWallRect(const RECT& rect) { m_rcWall = rect; }
    void EndDrawMonitor() { ++m_nEndDraws; }
    CTVWallDlg* WallDlg() { return &m_wall; }

    RECT m_rcWall;
    int m_nEndDraws = 0;

private:
    CTVWallDlg m_wall;
};

class CDrawTVwallDlg : public CEmptyPage {
public:
    explicit CDrawTVwallDlg(CTVWallDlg* owner);
    // Template 241, owned by the main window; a window of its own, not shown.
    void Create(QWidget* parent);

private:
    CTVWallDlg* m_pOwner;
};
