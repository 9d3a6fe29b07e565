// The system settings dialog: the local settings pages of several areas
// behind one tab control. The storage page is its own; the other areas plug
// their pages in by factory, each at its place in the tab order. A window of
// its own, created once at start and hidden by its caption's close or by
// Esc. UI thread.
#pragma once

#include <functional>
#include <vector>

#include "platform/WinTypes.h"
#include "ui/EmptyPage.h"

class CSettingSavePath;
class QTabWidget;

class CSysSettingDlg : public CEmptyPage {
public:
    // The tab order of the pages.
    enum Tab { kStorage = 0, kPatrol = 1, kPtz = 2, kJoystick = 3, kSwitchStream = 4, kTimeAlarm = 5,
               kBroadcast = 6, kForward = 7 };
    using PageFactory = std::function<QWidget*(QWidget* parent)>;

    CSysSettingDlg();
    // Template 334, owned by the main window; a window of its own, not shown.
    void Create(QWidget* parent);
    // The broadcast page refills its broadcast and device trees.
    void RefillBroadcastPage() { ++m_nBroadcastRefills; }
    // Makes a page of another area and shows it under its tab, in the tab
    // order; localOnly pages get no tab after a cloud login (they are made
    // all the same). The dialog owns the page. Returns it.
    QWidget* AddPage(int tab, UINT caption, const PageFactory& make, bool localOnly = false);
    // An already made page, appended in the order of the calls.
    void AddPage(QWidget* page, const QString& caption);
    QTabWidget* Tabs() const { return m_tabs; }
    // Shows the dialog centred on its owner (the main window), in front.
    void ShowCentred();
    CSettingSavePath* SavePathPage() const { return m_pSavePathDlg; }

    int m_nBroadcastRefills = 0;

protected:
    void resizeEvent(QResizeEvent* e) override;
    // Esc anywhere in the dialog puts it away (its pages keep Esc from
    // closing themselves): without a window manager there is no caption.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Hosted {
        int tab;
        QWidget* page;
    };
    void OnTabChanged(int index);

    QTabWidget* m_tabs = nullptr;
    CSettingSavePath* m_pSavePathDlg = nullptr;
    std::vector<Hosted> hosted_;
};
