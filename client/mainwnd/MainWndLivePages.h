// The main window's side of the live view's settings pages: the tour page
// and its point editor (message box, device tree), and the live preview
// page (last frame on every grid, the monitor grids on and off).
#pragma once

#include "live/SetSwitchStreamDlg.h"
#include "live/TourPageHost.h"

class CIPCClientDlg;

class MainLivePagesHost : public TourPageHost, public LivePreviewHost {
public:
    explicit MainLivePagesHost(CIPCClientDlg& wnd) : m_wnd(wnd) {}

    void ShowMessage(const QString& text) override;
    void FillTourTree(QTreeWidget* tree) override;
    TourPick PickTourItem(const QTreeWidgetItem* item) override;

    void ApplyShowLastFrame() override;
    void SetMonitorGrids(bool on) override;

private:
    CIPCClientDlg& m_wnd;
};
