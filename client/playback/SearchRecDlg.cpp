#include "playback/SearchRecDlg.h"

CSearchRecDlg::CSearchRecDlg(const RECT& rect)
    : CEmptyPage("CSearchRecDlg", QColor(236, 240, 245)), m_rect(rect)
{
}

void CSearchRecDlg::Create(QWidget* parent)
{
    setParent(parent);
    hide();
}
