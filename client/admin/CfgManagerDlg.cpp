/*
 * Builds the configuration page's panes once, lays them out around a shared work rectangle, and
 * switches between them by sub-page number. The public Show...Page methods go through ShowSubPage,
 * which sets visibility and ends what the page being left had running, and then refresh the lists
 * their page displays. Most other methods forward to a pane and do nothing when Create did not
 * make it. Create must run before the page can show anything, as layout is skipped until it has
 * finished. The record button works on the global scheme list, then saves it and reports the
 * overall state to the host.
 */
#include "admin/CfgManagerDlg.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTreeWidget>

#include "admin/CfgPageHost.h"
#include "admin/ConfigToolDlg.h"
#include "admin/DlgRemoteConfig.h"
#include "admin/SettingDevInfoDlg.h"
#include "admin/SettingMaintDlg.h"
#include "admin/SettingUserInfoDlg.h"
#include "admin/UserListDlg.h"
#include "app/AppSettings.h"
#include "app/PageGlobals.h"
#include "app/RecInfoFile.h"
#include "app/StrFunc.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "devtree/DeviceListDlg.h"
#include "record/SettingRecordDlg.h"
#include "platform/Lock.h"
#include "platform/StringTable.h"
#include "record/RecSchemeRules.h"
#include "ui/GdiManger.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"

namespace {

constexpr UINT kStrStartRecord = 252, kStrStopRecord = 253, kStrDetail = 254;

// The scheme named "Default Strategy", or null (walked on the UI thread).
// The strategy page names it so in every language (string 260, which once
// named it here, is translated in the Chinese table, and the button then
// never found the scheme).
REC_SCHEME_INFO* DefaultScheme()
{
    // The pointer returned is the list's own entry, not a copy, so it is good only while that
    // scheme stays in the list.
    const std::string name = rec::kDefaultSchemeName;
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
        if (s && name == s->SchemeName)
            return s;
    return nullptr;
}

}  // namespace

CCfgManagerDlg::CCfgManagerDlg(const RECT& rect)
    : CEmptyPage("CCfgManagerDlg", QColor(236, 240, 245)), m_rcPage(rect)
{
}

CCfgManagerDlg::~CCfgManagerDlg()
{
    // The open configuration window and its connection end with the page.
    if (m_pRemoteConfigDlg)
        m_pRemoteConfigDlg->CloseConfig(1);
}

// Panes are created as children of this page, so Qt deletes them with it. The message box comes
// first because the callbacks wired below report through ShowMsg, which uses it unchecked. m_bInit
// is set last, so a resize during the build finds LayoutPages doing nothing.
void CCfgManagerDlg::Create(QWidget* parent, DevicePageHost* host, CfgPageHost* pageHost,
                            std::unique_ptr<DevListHost> treeHost)
{
    setParent(parent);
    pageHost_ = pageHost;
    m_pMsgDlg = new CResMsgDlg(this);
    if (pageHost_) {
        m_pToolDlg = new CConfigToolDlg(*pageHost_, this);
        m_pToolDlg->refuse = [this](UINT msg) { ShowMsg(msg); };
        m_pToolDlg->SelectDeviceButton();
        m_pToolDlg->show();
    }
    if (treeHost) {
        m_pDevListDlg = new CDeviceListDlg(this, std::move(treeHost));
        m_pDevListDlg->OnBnClickedGroupView();
        m_pDevListDlg->EnableSceneButton(false);
        m_pDevListDlg->hide();
    }
    // The record strategy page and the scheme tree beside it live for the
    // whole run.
    m_pSchemeTree = new QTreeWidget(this);
    m_pSchemeTree->setHeaderHidden(true);
    m_pSchemeTree->hide();
    // Clicks on items that are not schemes, such as channels, are ignored.
    connect(m_pSchemeTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (m_pRecordDlg && TreeItemKindOf(item) == TreeItemKind::Scheme)
            m_pRecordDlg->ShowScheme(TreeItemScheme(item));
    });
    m_pRecordDlg = new CSettingRecordDlg(this);
    m_pRecordDlg->hide();
    if (pageHost_) {
        m_pUserListDlg = new CUserListDlg(this);
        m_pUserListDlg->hide();
    }
    if (host) {
        auto search = std::make_unique<CSearchIPCDriver>();
        search->Create();
        m_pDevInfoDlg = new CSettingDevInfoDlg(*host, std::move(search), this);
        m_pDevInfoDlg->hide();
    }
    if (pageHost_) {
        m_pUserInfoDlg = new CSettingUserInfoDlg(this);
        m_pUserInfoDlg->refreshUserTree = [this] { RefreshUserTree(); };
        m_pUserInfoDlg->refreshRoleTree = [this] { RefreshRoleTree(); };
        m_pUserInfoDlg->setMarquee = [this](const std::string& text) { pageHost_->SetMarquee(text); };
        m_pUserInfoDlg->hide();
        // m_pUserListDlg needs no null check here: it was created above under the same pageHost_
        // condition.
        m_pUserListDlg->showUser = [this](const USER_INFO* u) { ShowUserInfo(u); };
        m_pUserListDlg->showGroup = [this](const USER_GROUP_INFO* g) { ShowUserGroupInfo(g); };
        m_pUserListDlg->showRole = [this](const ROLE_INFO* r) { ShowRoleInfo(r); };

        m_pRemoteConfigDlg = new CDlgRemoteConfig(this);
        m_pRemoteConfigDlg->showMessage = [this](UINT msg) { ShowMsg(msg); };
        m_pRemoteConfigDlg->hide();

        // The device control is asked of the host through a callback instead of being handed over
        // as a value, so the page gets whatever the host returns at that time.
        m_pMaintDlg = new CSettingMaintDlg([this] { return pageHost_->DeviceControl(); }, this);
        m_pMaintDlg->m_closing = [this] { return pageHost_->IsClosing(); };
        m_pMaintDlg->hide();

        m_btnDefaultRec = new CGdipButton(this);
        m_btnDefaultRec->LoadNormalImage(190, "PNG");
        m_btnDefaultRec->SetButtonText(LoadStr(kStrStartRecord));
        // Replaces the start caption just set if the default scheme is already on.
        UpdateDefaultRecCaption();
        connect(m_btnDefaultRec, &QPushButton::clicked, this, [this] { OnBnClickedDefaultRec(); });
        m_btnRecDetail = new CGdipButton(this);
        m_btnRecDetail->LoadNormalImage(190, "PNG");
        m_btnRecDetail->SetButtonText(LoadStr(kStrDetail));
        connect(m_btnRecDetail, &QPushButton::clicked, this, [this] { OnBnClickedRecDetail(); });
        m_btnDefaultRec->hide();
        m_btnRecDetail->hide();
    }
    m_bInit = 1;
    LayoutPages();
    // The page stays hidden after the build; the sub-page methods do not show the page itself,
    // only its panes.
    hide();
}

void CCfgManagerDlg::ShowMsg(UINT id) { m_pMsgDlg->ShowMessage(LoadStr(id), 2); }

// Places every pane, visible or not, so that switching sub-pages needs no new layout. With a tool
// bar and a page of 1280 by 720, top is 40 and left is 225, and m_rcWork becomes {225, 40, 1280,
// 720}: left, top, right and bottom, not a width and height.
void CCfgManagerDlg::LayoutPages()
{
    if (!m_bInit)
        return;
    // On an extended monitor the page lays out inside its own rectangle.
    const int W = m_bOnExtMonitor ? width() : m_rcPage.Width();
    const int H = m_bOnExtMonitor ? height() : m_rcPage.Height();
    const bool bar = m_pToolDlg != nullptr;
    const int top = bar ? 40 : 0;
    // The column is 220 wide and 5 pixels are left free beside it. The scheme tree is created
    // unconditionally, so the column is reserved even without the other two trees.
    const int left = m_pDevListDlg || m_pUserListDlg || m_pSchemeTree ? 225 : 0;
    if (m_pToolDlg)
        m_pToolDlg->setGeometry(0, 0, W, 40);
    if (m_pDevListDlg)
        m_pDevListDlg->setGeometry(0, top, 220, H - top);
    if (m_pUserListDlg)
        m_pUserListDlg->setGeometry(0, top, 220, H - top);
    // The three trees share one rectangle; ShowSubPage lets only one of them be visible at a time.
    if (m_pSchemeTree)
        m_pSchemeTree->setGeometry(0, top, 220, H - top);
    m_rcWork = RECT{left, top, W, H};
    if (m_btnDefaultRec)
        m_btnDefaultRec->setGeometry(left + 5, top + 5, 77, 28);
    // 82 is the first button's offset of 5 plus its width of 77, so the two buttons touch: x is
    // 230 and 307 when left is 225.
    if (m_btnRecDetail)
        m_btnRecDetail->setGeometry(left + 82, top + 5, 77, 28);
    const QRect work = m_rcWork.ToQRect();
    // The record page below the two record buttons (50 on an extended screen).
    if (m_pRecordDlg) {
        // The height loses 50 on either kind of screen, while the top moves down 40 or 50. With H
        // = 720 and top = 40 the work area is 680 high; on the main screen the page starts at 80
        // and is 630 high, ending at 710. The max keeps a very small window from giving a negative
        // height.
        const int below = m_pToolDlg ? (m_bOnExtMonitor ? 50 : 40) : 0;
        m_pRecordDlg->setGeometry(work.left(), work.top() + below, work.width(),
                                  std::max(0, work.height() - (m_pToolDlg ? 50 : 0)));
    }
    for (QWidget* w : {static_cast<QWidget*>(m_pDevInfoDlg), static_cast<QWidget*>(m_pUserInfoDlg),
                       static_cast<QWidget*>(m_pMaintDlg), static_cast<QWidget*>(m_pRemoteConfigDlg)})
        if (w)
            w->setGeometry(work);
}

void CCfgManagerDlg::resizeEvent(QResizeEvent* e)
{
    CEmptyPage::resizeEvent(e);
    LayoutPages();
}

void CCfgManagerDlg::paintEvent(QPaintEvent* e)
{
    CEmptyPage::paintEvent(e);
    QPainter p(this);
    CGdiManger bg;
    bg.DrawImageFile(GetResourceDir() + "Images/Pagebk.jpg", rect(), &p);
}

// Switches to sub-page n, which must be 0 to 4 because it also indexes kButton. g_nCfgPage is set
// before the panes change. Each pane is shown or hidden by comparing n with its own number, so
// calling it again with the same n is harmless to visibility.
void CCfgManagerDlg::ShowSubPage(int n)
{
    m_nSubPage = n;
    g_nCfgPage = n;
    if (n != 0)
        StopDevSearch();
    // Passing 0 hides the remote window rather than ending it. This runs on every switch to
    // another page, even if no window was open, and so m_nRemoteCloses grows each time.
    if (n != 3)
        CloseRemoteConfig(0);
    const bool tree = n == 0 || n == 3 || n == 4;
    if (m_pDevListDlg)
        m_pDevListDlg->setVisible(tree);
    if (m_pUserListDlg)
        m_pUserListDlg->setVisible(n == 1);
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->setVisible(n == 0);
    if (m_pUserInfoDlg)
        m_pUserInfoDlg->setVisible(n == 1);
    if (m_pRemoteConfigDlg)
        m_pRemoteConfigDlg->setVisible(n == 3);
    if (m_pMaintDlg)
        m_pMaintDlg->setVisible(n == 4);
    if (m_pRecordDlg)
        m_pRecordDlg->setVisible(n == 2);
    if (m_pSchemeTree)
        m_pSchemeTree->setVisible(n == 2);
    if (m_btnDefaultRec)
        m_btnDefaultRec->setVisible(n == 2);
    if (m_btnRecDetail)
        m_btnRecDetail->setVisible(n == 2);
    // Tool bar button ids in sub-page order, so page 2 marks button 1013. The order must follow
    // the sub-page numbers.
    static constexpr int kButton[] = {1065, 1068, 1013, 1069, 1070};
    if (m_pToolDlg)
        m_pToolDlg->Mark(kButton[n]);
}

void CCfgManagerDlg::ShowDevicePage()
{
    ShowSubPage(0);
    if (m_pDevListDlg) {
        m_pDevListDlg->RebuildTree();
        m_pDevListDlg->OnBnClickedGroupView();
    }
}

void CCfgManagerDlg::ShowUserPage()
{
    ShowSubPage(1);
    RefreshUserTree();
    RefreshRoleTree();
}

// The default scheme is created before the tree is filled and the caption is read, so that both
// can take it into account.
void CCfgManagerDlg::ShowRecordPage()
{
    ShowSubPage(2);
    if (m_pRecordDlg) {
        m_pRecordDlg->CreateDefaultScheme();
        ShowRecordSchemeTree();
        m_pRecordDlg->FillDeviceTree();
    }
    UpdateDefaultRecCaption();
}

// Lays out first so the page has its current rectangle, then raises it above sibling panes that
// could cover it.
void CCfgManagerDlg::OnBnClickedRecDetail()
{
    if (!m_pRecordDlg)
        return;
    LayoutPages();
    m_pRecordDlg->show();
    m_pRecordDlg->raise();
}

// ShowScheme takes a non-const pointer, hence the cast; pass a scheme object that may be modified,
// not a truly constant one.
void CCfgManagerDlg::ShowRecordScheme(const REC_SCHEME_INFO* scheme)
{
    if (m_pRecordDlg)
        m_pRecordDlg->ShowScheme(const_cast<REC_SCHEME_INFO*>(scheme));
}

void CCfgManagerDlg::ShowRemoteConfigPage()
{
    ShowSubPage(3);
    if (m_pDevListDlg)
        m_pDevListDlg->RebuildTree();
}

void CCfgManagerDlg::ShowMaintPage()
{
    ShowSubPage(4);
    if (m_pDevListDlg)
        m_pDevListDlg->RebuildTree();
}

// The request is counted even when there is no remote pane to close.
void CCfgManagerDlg::CloseRemoteConfig(int end)
{
    ++m_nRemoteCloses;
    if (m_pRemoteConfigDlg)
        m_pRemoteConfigDlg->CloseConfig(end);
}

void CCfgManagerDlg::OpenRemoteConfig(const DEV_INFO* dev)
{
    if (m_pRemoteConfigDlg)
        m_pRemoteConfigDlg->OpenConfig(dev);
}

void CCfgManagerDlg::SelectMaintDevice(const DEV_INFO* dev)
{
    if (m_pMaintDlg)
        m_pMaintDlg->SelectDevice(dev);
}

void CCfgManagerDlg::RemoveMaintDevice(const char* ipAddr)
{
    if (m_pMaintDlg)
        m_pMaintDlg->RemoveDevice(ipAddr);
}

void CCfgManagerDlg::StopDevSearch()
{
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->OnStopSearch();
}

void CCfgManagerDlg::DisplayDevInfo(const DEV_INFO* dev)
{
    if (m_pDevInfoDlg)
        m_pDevInfoDlg->DisplayDevInfo(dev);
}

void CCfgManagerDlg::ClearDevInfo()
{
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

void CCfgManagerDlg::RefreshUserTree()
{
    if (m_pUserListDlg)
        m_pUserListDlg->RefreshUserTree();
}

void CCfgManagerDlg::RefreshRoleTree()
{
    if (m_pUserListDlg)
        m_pUserListDlg->RefreshRoleTree();
}

void CCfgManagerDlg::ShowUserInfo(const USER_INFO* info)
{
    if (m_pUserInfoDlg)
        m_pUserInfoDlg->DisplayUserInfo(info);
}

void CCfgManagerDlg::ShowUserGroupInfo(const USER_GROUP_INFO* info)
{
    if (m_pUserInfoDlg)
        m_pUserInfoDlg->DisplayGroupInfo(info);
}

void CCfgManagerDlg::ShowRoleInfo(const ROLE_INFO* info)
{
    if (m_pUserInfoDlg)
        m_pUserInfoDlg->DisplayRoleInfo(info);
}

void CCfgManagerDlg::ShowRecordSchemeTree()
{
    if (m_pSchemeTree)
        GetDevTree()->BuildRecordSchemeTree(m_pSchemeTree);
}

void CCfgManagerDlg::RebuildDevTree()
{
    if (m_pDevListDlg)
        m_pDevListDlg->RebuildTree();
}

void CCfgManagerDlg::RefreshDevIcons()
{
    if (m_pDevListDlg)
        m_pDevListDlg->RefreshIcons();
}

// The caption names what the next click will do: stop when OnOff is 1, start for another value or
// when the scheme does not exist.
void CCfgManagerDlg::UpdateDefaultRecCaption()
{
    const REC_SCHEME_INFO* s = DefaultScheme();
    SetRecordButtonText(LoadStr(s && s->OnOff == 1 ? kStrStopRecord : kStrStartRecord));
}

// The text is kept in m_strRecordButton even when the page was created without the button.
void CCfgManagerDlg::SetRecordButtonText(const QString& text)
{
    m_strRecordButton = text;
    if (!m_btnDefaultRec)
        return;
    m_btnDefaultRec->SetButtonText(text);
    m_btnDefaultRec->update();
}

// Flips the default scheme and, in the same pass, works out whether all schemes are on. The loop
// does not stop at the default scheme because the others still have to be checked.
void CCfgManagerDlg::OnBnClickedDefaultRec()
{
    // Stays 1 unless some scheme has OnOff 0, so an empty list gives 1. The test comes after the
    // flip and sees the new state: if the default goes from 0 to 1 while another scheme is at 0,
    // the result is 0; if the other is at 1, it is 1.
    int allRecord = 1;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        const std::string name = rec::kDefaultSchemeName;
        for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) {
            if (!s)
                continue;
            if (name == s->SchemeName) {
                // Any value other than 1 counts as off and becomes 1.
                s->OnOff = s->OnOff == 1 ? 0 : 1;
                if (m_pRecordDlg)
                    m_pRecordDlg->ShowScheme(s);
                // The caption is set from s directly, without a second search of the list. This
                // and ShowScheme run while g_csConfig is held.
                SetRecordButtonText(LoadStr(s->OnOff == 1 ? kStrStopRecord : kStrStartRecord));
            }
            if (s->OnOff == 0)
                allRecord = 0;
        }
    }
    // The scheme's state is on disk at once: a crash keeps what was chosen.
    SaveRecInfo();
    // The host is told only after the lock is released and the schemes are saved.
    if (pageHost_)
        pageHost_->SetAllRecordState(allRecord);
}
