// The alarm linkage pop-up. Its live pane is not built yet; it keeps the talk
// and sound flags of that pane, which the main window's talk and sound rules
// read.
#pragma once

#include "ui/EmptyPage.h"

class CAlmActDlg : public CEmptyPage {
public:
    CAlmActDlg();
    // Template 231, without parent: a pop-up of its own; not shown.
    void Create();
    // Closes the pop-up (stops what its pane does).
    void OnClose();
    // The pane's sound toggle.
    void OpenSound() { m_bSoundOn = !m_bSoundOn; }

    int m_bTalking = 0;
    int m_bSoundOn = 0;
    int m_nCloses = 0;
};
