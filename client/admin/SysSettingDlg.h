// The system settings tab dialog. Its pages are not built yet; the main window
// creates it hidden and shows it from the settings menu.
#pragma once

#include "ui/EmptyPage.h"

class QTabWidget;

class CSysSettingDlg : public CEmptyPage {
public:
    CSysSettingDlg();
    // Template 334, owned by the main window; a window of its own, not shown.
    void Create(QWidget* parent);
    // The broadcast page refills its broadcast and device trees.
    void RefillBroadcastPage() { ++m_nBroadcastRefills; }
    // Adds a settings page of another area under its own tab; the dialog
    // owns it from then on.
    void AddPage(QWidget* page, const QString& caption);
    QTabWidget* Tabs() const { return m_tabs; }

    int m_nBroadcastRefills = 0;

private:
    QTabWidget* m_tabs = nullptr;
};
