// One video grid: the main screen's, or one per extended screen. The panes
// are not built yet; the grid holds its place, its screen number and the
// flags and calls the main window reaches it through.
#pragma once

#include "app/ConfigRecords.h"
#include "ui/EmptyPage.h"
#include "ui/Rect.h"

class CVideoManagerDlg : public CEmptyPage {
public:
    // The grid covers rect (screen coordinates of the main window's screen
    // for the main grid, the monitor rectangle for an extended screen).
    explicit CVideoManagerDlg(const RECT& rect, QWidget* parent = nullptr);

    // Template 138: places the grid on its rectangle; not shown.
    void Create(QWidget* parent);

    void SetScreenNum(int n) { m_nScreenNum = n; }
    int ScreenNum() const { return m_nScreenNum; }
    const RECT& ScreenRect() const { return m_rect; }

    // Esc: leaves full screen (the grid's own key handling).
    int HandleKeyMessage(int key);
    // -1: no pane of that device talks.
    int OnStopSpeak(const char* devName);
    int OnSound();
    void SaveWatchStatus() {}
    void RemoveAllWatch() {}
    void RecoverWatchStatus() {}
    int SelectPane(int index);
    // The first pane (0 to 63) that watches the device of that name; -1 none.
    int FindPaneOfDevice(const char* devName) const;
    // The selected pane's frame goes.
    void RemoveSelectFrame() { m_bSelFrame = 0; }
    // -1: the selected pane shows nothing.
    int GetSelectedDevInfo(DEV_INFO*& dev);
    int SendPtzCommand(const char* cmd);
    int SendPtzCommandToAll(const char* cmd);
    int GetSelectedPtzAddr() { return 0; }
    int SetMouseMode(int mode);
    void ApplyFullDisplay() {}

    int m_bTalking = 0;      // a pane of this grid talks
    int m_bSoundOn = 0;      // a pane of this grid has sound
    int m_nSelPane = 0;
    int m_bSelFrame = 1;
    int m_nMouseMode = 0;
    int m_nEscKeys = 0;      // Esc keys handed to the grid

private:
    RECT m_rect;
    int m_nScreenNum = 0;
};
