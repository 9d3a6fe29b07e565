// The device list pane of the live page. The trees are not built yet; the
// pane holds its place and the calls the main window makes on it.
#pragma once

#include <string>

#include "app/ConfigRecords.h"
#include "ui/EmptyPage.h"

class CDeviceListDlg : public CEmptyPage {
public:
    explicit CDeviceListDlg(QWidget* parent);

    void OnBnClickedGroupView() { m_nView = 0; }
    void OnBnClickedSceneView() { m_nView = 1; }
    void RebuildTree() { ++m_nRebuilds; }
    void RefreshIcons() {}
    void SelectItemByName(const char* text) { m_strSelected = text ? text : ""; }
    void SelectDevItem(const DEV_INFO* dev) { if (dev) m_strSelected = dev->DevName; }
    void SelectVssItem(const VSS_KEPT_ITEM* item) { if (item) m_strSelected = item->Item.szName; }
    // Button 1255, the scene-list view.
    void EnableSceneButton(bool enable) { m_bSceneButton = enable; }

    int m_nView = 0;   // 0 grouped, 1 scene (map list)
    int m_nRebuilds = 0;
    bool m_bSceneButton = false;
    std::string m_strSelected;
};
