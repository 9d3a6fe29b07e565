#include "admin/CfgManagerDlg.h"

#include <QResizeEvent>

#include "admin/SettingDevInfoDlg.h"
#include "app/PageGlobals.h"
#include "components/lansearch/CSearchIPCDriver.h"

CCfgManagerDlg::CCfgManagerDlg(const RECT& rect)
    : CEmptyPage("CCfgManagerDlg", QColor(236, 240, 245)), m_rcPage(rect)
{
}

CCfgManagerDlg::~CCfgManagerDlg() = default;

void CCfgManagerDlg::Create(QWidget* parent, DevicePageHost* host)
{
    setParent(parent);
    if (host) {
        auto search = std::make_unique<CSearchIPCDriver>();
        search->Create();
        m_pDevInfoDlg = new CSettingDevInfoDlg(*host, std::move(search), this);
        m_pDevInfoDlg->setGeometry(rect());
        m_pDevInfoDlg->hide();
    }
    hide();
}

void CCfgManagerDlg::resizeEvent(QResizeEvent* e)
{
    CEmptyPage::resizeEvent(e);
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->setGeometry(rect());
}

void CCfgManagerDlg::CloseRemoteConfig(int)
{
    ++m_nRemoteCloses;
}

void CCfgManagerDlg::ShowSubPage(int n)
{
    m_nSubPage = n;
    g_nCfgPage = n;
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->setVisible(n == 0);
}

void CCfgManagerDlg::StopDevSearch()
{
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->OnStopSearch();
}

void CCfgManagerDlg::DisplayDevInfo(const DEV_INFO* dev)
{
    m_strShownDev = dev ? dev->DevName : "";
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->DisplayDevInfo(dev);
}

void CCfgManagerDlg::ClearDevInfo()
{
    m_strShownDev.clear();
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->ClearDevInfo();
}

void CCfgManagerDlg::DisplayDevGroupInfo(const DEV_GROUP_INFO* group)
{
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->DisplayGroupInfo(group);
}

void CCfgManagerDlg::DisplayVssInfo(const char* name)
{
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->DisplayVssInfo(name);
}
