#include "tvwall/TVWallManager.h"

CTVWallManager::CTVWallManager(const RECT& rect)
    : CEmptyPage("CTVWallManager", QColor(236, 240, 245)), m_rcPage(rect), m_rcWall(rect)
{
}

void CTVWallManager::Create(QWidget* parent)
{
    setParent(parent);
    hide();
}

CDrawTVwallDlg::CDrawTVwallDlg(CTVWallDlg* owner)
    : CEmptyPage("CDrawTVwallDlg", QColor(236, 240, 245)), m_pOwner(owner)
{
}

void CDrawTVwallDlg::Create(QWidget* parent)
{
    setParent(parent, Qt::Dialog);
    resize(420, 300);
    hide();
}
