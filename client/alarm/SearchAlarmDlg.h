// The alarm query page. Its search is not built yet; it keeps where it is
// shown and which device to search.
#pragma once

#include <string>

#include "app/ConfigRecords.h"
#include "ui/EmptyPage.h"
#include "ui/Rect.h"

class CSearchAlarmDlg : public CEmptyPage {
public:
    explicit CSearchAlarmDlg(const RECT& rect);
    // Template 148.
    void Create(QWidget* parent);

    void SetExtendScreen(int flag) { m_bExtendScreen = flag; }
    int m_bExtendScreen = 0;
    int m_nScreenNo = 0;

    void SetSearchDevice(const DEV_INFO* dev) { m_strSearchDev = dev ? dev->DevName : ""; }
    void SetSearchRemoteChannel(const VSS_KEPT_ITEM*) {}

    RECT m_rect;
    std::string m_strSearchDev;
};
