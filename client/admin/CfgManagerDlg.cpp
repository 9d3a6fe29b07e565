#include "admin/CfgManagerDlg.h"

#include "app/PageGlobals.h"

CCfgManagerDlg::CCfgManagerDlg(const RECT& rect)
    : CEmptyPage("CCfgManagerDlg", QColor(236, 240, 245)), m_rcPage(rect)
{
}

void CCfgManagerDlg::Create(QWidget* parent)
{
    setParent(parent);
    hide();
}

void CCfgManagerDlg::CloseRemoteConfig(int)
{
    ++m_nRemoteCloses;
}

void CCfgManagerDlg::ShowSubPage(int n)
{
    m_nSubPage = n;
    g_nCfgPage = n;
}
