#include "alarm/SearchAlarmDlg.h"

CSearchAlarmDlg::CSearchAlarmDlg(const RECT& rect)
    : CEmptyPage("CSearchAlarmDlg", QColor(236, 240, 245)), m_rect(rect)
{
}

void CSearchAlarmDlg::Create(QWidget* parent)
{
    setParent(parent);
    hide();
}
