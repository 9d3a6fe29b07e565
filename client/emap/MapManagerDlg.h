// The e-map page. The map view and its video pop-up are not built yet; the
// page keeps where it is shown and the talk and sound flags of the pop-up's
// pane, which the main window's talk and sound rules read.
#pragma once

#include "ui/EmptyPage.h"
#include "ui/Rect.h"

class CMapManagerDlg : public CEmptyPage {
public:
    explicit CMapManagerDlg(const RECT& rect);
    // Template 323, as a child of the main window.
    void Create(QWidget* parent);

    void ShowDeviceList(int flag) { m_bExtendScreen = flag; }
    int m_bExtendScreen = 0;
    int m_nScreenNo = 0;
    RECT m_rcPage;

    // The video pop-up closes (stops talk, sound, recording and watch).
    void CloseVideoPopup();
    void OpenPopupSound() { m_bPopupSoundOn = !m_bPopupSoundOn; }
    void RebuildDevTree() {}
    void RefreshDevIcons() {}

    int m_bPopupTalking = 0;
    int m_bPopupSoundOn = 0;
    int m_nPopupCloses = 0;
};
