#include "emap/MapManagerDlg.h"

CMapManagerDlg::CMapManagerDlg(const RECT& rect)
    : CEmptyPage("CMapManagerDlg", QColor(236, 240, 245)), m_rcPage(rect)
{
}

void CMapManagerDlg::Create(QWidget* parent)
{
    setParent(parent);
    hide();
}

void CMapManagerDlg::CloseVideoPopup()
{
    m_bPopupTalking = 0;
    m_bPopupSoundOn = 0;
    ++m_nPopupCloses;
}
