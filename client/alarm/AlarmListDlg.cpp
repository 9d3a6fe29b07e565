#include "alarm/AlarmListDlg.h"

CAlarmListDlg::CAlarmListDlg(QWidget* parent) : CEmptyPage("CAlarmListDlg", QColor(236, 240, 245), parent) {}

void CAlarmListDlg::OnDisplayAlarmInfo(const DEV_INFO* dev, const DEV_ALARM_INFO*)
{
    m_lstShown.push_back(dev ? dev->DevName : "");
}
