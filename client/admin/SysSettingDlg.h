// The system settings tab dialog. Its pages are not built yet; the main window
// creates it hidden and shows it from the settings menu.
#pragma once

#include "ui/EmptyPage.h"

class CSysSettingDlg : public CEmptyPage {
public:
    CSysSettingDlg();
    // Template 334, owned by the main window; a window of its own, not shown.
    void Create(QWidget* parent);
    // The broadcast page refills its broadcast and device trees.
    void RefillBroadcastPage() { ++m_nBroadcastRefills; }

    int m_nBroadcastRefills = 0;
};
