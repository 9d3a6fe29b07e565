// The alarm list pane of the live page's left column. The list itself is not
// built yet; it counts the alarms the main window hands it and keeps the
// linkage switch and the stop flag of its log writer.
#pragma once

#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "components/blocks/DevAlarmInfo.h"
#include "ui/EmptyPage.h"

class CAlarmListDlg : public CEmptyPage {
public:
    explicit CAlarmListDlg(QWidget* parent);

    // One alarm of a device (dev may be null: no record matched).
    void OnDisplayAlarmInfo(const DEV_INFO* dev, const DEV_ALARM_INFO* alarm);

    int m_bLinkage = 0;       // alarm linkage switched on
    int m_bStopWriter = 0;    // ends the alarm-log writer
    std::vector<std::string> m_lstShown;   // device name of each alarm shown
};
