#include "alarm/AlmActDlg.h"

CAlmActDlg::CAlmActDlg() : CEmptyPage("CAlmActDlg", QColor(236, 240, 245)) {}

void CAlmActDlg::Create()
{
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    resize(640, 480);
    hide();
}

void CAlmActDlg::OnClose()
{
    m_bTalking = 0;
    m_bSoundOn = 0;
    ++m_nCloses;
    hide();
}
