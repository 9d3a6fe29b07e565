#include "admin/CfgManagerDlg.h"

#include <QResizeEvent>
#include <QTreeWidget>

#include <algorithm>

#include "admin/SettingDevInfoDlg.h"
#include "app/PageGlobals.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "devtree/DevTree.h"
#include "record/SettingRecordDlg.h"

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
    // The record strategy page and the scheme tree beside it live for the
    // whole run.
    m_pSchemeTree = new QTreeWidget(this);
    m_pSchemeTree->setHeaderHidden(true);
    m_pSchemeTree->hide();
    connect(m_pSchemeTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (m_pRecordDlg && TreeItemKindOf(item) == TreeItemKind::Scheme)
            m_pRecordDlg->ShowScheme(TreeItemScheme(item));
    });
    m_pRecordDlg = new CSettingRecordDlg(this);
    m_pRecordDlg->hide();
    PlaceRecordPage();
    hide();
}

void CCfgManagerDlg::resizeEvent(QResizeEvent* e)
{
    CEmptyPage::resizeEvent(e);
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->setGeometry(rect());
    PlaceRecordPage();
}

void CCfgManagerDlg::PlaceRecordPage()
{
    const int treeWidth = 219;
    if (m_pSchemeTree)
        m_pSchemeTree->setGeometry(0, 0, treeWidth, height());
    if (m_pRecordDlg)
        m_pRecordDlg->setGeometry(treeWidth + 4, 0, std::max(0, width() - treeWidth - 4), height());
}

void CCfgManagerDlg::ShowRecordPage()
{
    ShowSubPage(2);
    if (!m_pRecordDlg)
        return;
    m_pRecordDlg->CreateDefaultScheme();
    ShowRecordSchemeTree();
    m_pRecordDlg->FillDeviceTree();
}

void CCfgManagerDlg::ShowRecordScheme(const REC_SCHEME_INFO* scheme)
{
    if (m_pRecordDlg)
        m_pRecordDlg->ShowScheme(const_cast<REC_SCHEME_INFO*>(scheme));
}

void CCfgManagerDlg::ShowRecordSchemeTree()
{
    if (m_pSchemeTree)
        GetDevTree()->BuildRecordSchemeTree(m_pSchemeTree);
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
    if (m_pRecordDlg)
        m_pRecordDlg->setVisible(n == 2);
    if (m_pSchemeTree)
        m_pSchemeTree->setVisible(n == 2);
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
