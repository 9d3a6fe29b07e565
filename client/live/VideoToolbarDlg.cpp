#include "live/VideoToolbarDlg.h"

CVideoToolbarDlg::CVideoToolbarDlg(QWidget* parent, int mode)
    : CEmptyPage("CVideoToolbarDlg", QColor(44, 52, 64), parent)
{
    m_nTvWallMode = mode;
}

void CVideoToolbarDlg::SetMode(int tvWallMode, int noLive)
{
    m_nTvWallMode = tvWallMode;
    m_nNoLive = noLive;
}

void CVideoToolbarDlg::SetRecordAllButton(UINT image, const QString& tooltip)
{
    m_nRecordAllImage = image;
    m_strRecordAllTip = tooltip;
}
