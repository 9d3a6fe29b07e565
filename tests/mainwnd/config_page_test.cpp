// The configuration page in the main window, as the operator uses it: the
// page bar opens it, the tool bar switches its sub-pages and places them
// beside the tree column, the default-scheme toggle, the layout on an
// extended screen; and against a simulated camera on the real device
// control: the maintenance page lists it by its version once it logs in, and
// a click in the page's tree opens its configuration window.
#include "mainwnd/IPCClientDlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QProcess>
#include <QDir>
#include <QImage>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <csignal>
#include <cstring>

#include <memory>
#include <vector>

#include "SimControlServer.h"
#include "admin/CfgManagerDlg.h"
#include "admin/ConfigToolDlg.h"
#include "admin/DlgRemoteConfig.h"
#include "admin/SettingDevInfoDlg.h"
#include "admin/SettingMaintDlg.h"
#include "admin/SettingUserInfoDlg.h"
#include "admin/UserListDlg.h"
#include "record/RecSchemeRules.h"
#include "record/SettingRecordDlg.h"
#include "app/AppGlobals.h"
#include "app/ConfigTestEnv.h"
#include "app/PageGlobals.h"
#include "app/RecInfoFile.h"
#include "components/remotecfg/widgets/DevConfigWindow.h"
#include "devtree/ControlObjects.h"
#include "devtree/DevTree.h"
#include "devtree/DeviceListDlg.h"
#include "mainwnd/MainWndIds.h"
#include "mainwnd/PageDlg.h"
#include "mainwnd/ScreenProvider.h"
#include "MainWindowTestEnv.h"
#include "platform/StringTable.h"
#include "support/LoopDevSim.h"
#include "support/WaitFor.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"

using testsupport::WaitFor;

namespace {

// Renders the widget itself, so no real display is needed. Pictures go under QJ_TEST_BINARY_DIR,
// or under the working directory when that is unset. A picture that cannot be written fails the
// test but does not stop it.
void Shot(QWidget& w, const char* name)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    QDir dir(QString::fromUtf8(bin ? bin : "."));
    // QImage::save does not create folders, so the path has to exist first.
    dir.mkpath(QStringLiteral("screenshots/admin"));
    EXPECT_TRUE(w.grab().toImage().save(dir.filePath(QStringLiteral("screenshots/admin/") + name)));
}

// A null pointer counts as not shown. isHidden() reads the widget's own flag, so a page inside a
// hidden parent still counts as shown.
bool Shown(QWidget* w) { return w && !w->isHidden(); }

class ConfigPageTest : public ConfigTest {
protected:
    // The globals are set before any window exists. g_nCfgPage starts at -1, so finding 0 there
    // later proves that opening the page chose the first sub-page.
    void SetUp() override
    {
        ConfigTest::SetUp();
        g_nScreenWidth = 1280;
        g_nScreenHeight = 1024;
        g_nCurPage = 0;
        g_nCfgPage = -1;
        g_LoginSession.Right = USER_RIGHT{1, 1, 1, 1, 1, 1, 1};
        SetScreenProvider(&screens_);
    }
    // Device control is released while the window still exists, and only if a test opened one. The
    // screen provider is withdrawn after the window is gone, because it points into this fixture.
    void TearDown() override
    {
        if (dlg_)
            ReleaseDeviceControl();
        dlg_.reset();
        SetScreenProvider(nullptr);
        ConfigTest::TearDown();
    }
    // Fill the global scheme, device and group lists before calling this, as the tests below do.
    // The returned reference is valid until TearDown.
    CIPCClientDlg& Open()
    {
        dlg_ = std::make_unique<CIPCClientDlg>();
        dlg_->OnInitDialog();
        dlg_->show();
        return *dlg_;
    }
    OneScreen screens_;
    std::unique_ptr<CIPCClientDlg> dlg_;
};

TEST_F(ConfigPageTest, ToolBarSwitchesTheSubPagesBesideTheTreeColumn)
{
    // The list holds raw pointers, so the test keeps its own pointer and later reads through it
    // what the pages did to OnOff.
    REC_SCHEME_INFO* scheme = new REC_SCHEME_INFO();
    // Named as the strategy page names it, in every language.
    std::snprintf(scheme->SchemeName, sizeof scheme->SchemeName, "%s", rec::kDefaultSchemeName);
    scheme->OnOff = 1;
    g_lstRecSchemeInfo.push_back(scheme);

    CIPCClientDlg& w = Open();
    CCfgManagerDlg& cfg = *w.m_pCfgManagerDlg;
    w.m_pPageDlg->OnBnClickedConfig();
    EXPECT_EQ(g_nCfgPage, 0);
    // The expected rectangles follow from the actual page size: a bar 40 high, a tree column 220
    // wide below it, and sub-pages from x = 225, which leaves a gap of 5.
    const int W = cfg.width(), H = cfg.height();
    EXPECT_EQ(cfg.ToolBar()->geometry(), QRect(0, 0, W, 40));
    EXPECT_EQ(cfg.DevTreePane()->geometry(), QRect(0, 40, 220, H - 40));
    EXPECT_EQ(cfg.DevicePage()->geometry(), QRect(225, 40, W - 225, H - 40));
    EXPECT_TRUE(Shown(cfg.DevTreePane()));
    EXPECT_TRUE(Shown(cfg.DevicePage()));
    EXPECT_EQ(cfg.ToolBar()->Marked(), 1065);
    EXPECT_EQ(cfg.ToolBar()->Button(1068)->geometry(), QRect(80, 5, 80, 28));
    Shot(w, "config-devices.png");

    // One tool bar click and the state it must leave: the value of g_nCfgPage, the one page shown,
    // and whether the device tree stays. A null shot means no picture.
    struct Step {
        void (CConfigToolDlg::*click)();
        int sub;
        QWidget* page;
        bool tree;
        const char* shot;
    };
    // The walk starts from the device page and ends on it, so each click is a real change of page.
    // The last step has no shot because config-devices.png already shows that page.
    const Step steps[] = {
        {&CConfigToolDlg::OnBnClickedBtnUser, 1, cfg.UserPage(), false, "config-users.png"},
        {&CConfigToolDlg::OnBnClickedBtnRecord, 2, cfg.RecordPage(), false, "config-record.png"},
        {&CConfigToolDlg::OnBnClickedBtnRemoteConfig, 3, cfg.RemotePane(), true, "config-remote.png"},
        {&CConfigToolDlg::OnBnClickedBtnRemoteMaint, 4, cfg.MaintPage(), true, "config-maintenance.png"},
        {&CConfigToolDlg::OnBnClickedBtnDevice, 0, cfg.DevicePage(), true, nullptr},
    };
    for (const Step& s : steps) {
        (cfg.ToolBar()->*s.click)();
        SCOPED_TRACE(s.sub);
        EXPECT_EQ(g_nCfgPage, s.sub);
        // The casts give the braced list a single element type, which the loop needs. Exactly one
        // of the five pages may be shown.
        for (QWidget* p : {static_cast<QWidget*>(cfg.DevicePage()), static_cast<QWidget*>(cfg.UserPage()),
                           static_cast<QWidget*>(cfg.RemotePane()), static_cast<QWidget*>(cfg.MaintPage()),
                           static_cast<QWidget*>(cfg.RecordPage())})
            EXPECT_EQ(Shown(p), p == s.page);
        EXPECT_EQ(Shown(cfg.DevTreePane()), s.tree);
        // Sub-pages 1 and 2 hide the device tree and show their own trees instead, and the
        // default-scheme button belongs to sub-page 2 alone.
        EXPECT_EQ(Shown(cfg.UserTrees()), s.sub == 1);
        EXPECT_EQ(Shown(cfg.RecordSchemeTree()), s.sub == 2);
        EXPECT_EQ(Shown(cfg.DefaultRecButton()), s.sub == 2);
        if (s.shot)
            Shot(w, s.shot);
    }

    // The default-scheme toggle: off, then on again; all-record follows.
    cfg.ToolBar()->OnBnClickedBtnRecord();
    EXPECT_EQ(cfg.DefaultRecButton()->geometry(), QRect(230, 45, 77, 28));
    cfg.OnBnClickedDefaultRec();
    EXPECT_EQ(scheme->OnOff, 0);
    EXPECT_EQ(w.m_bAllRecording, 0);
    cfg.OnBnClickedDefaultRec();
    EXPECT_EQ(scheme->OnOff, 1);
    EXPECT_EQ(w.m_bAllRecording, 1);
    // Text 253 is the caption while the scheme is on; 252, checked further down, is the one while
    // it is off.
    EXPECT_EQ(cfg.DefaultRecButton()->Caption(), LoadStr(253));
    // The strategy page switches the default scheme off with Modify: the
    // button says so at once.
    CSettingRecordDlg& page = *cfg.RecordPage();
    // The scheme gets its path and time range before ShowScheme hands it to the page.
    std::snprintf(scheme->StoragePath1, sizeof scheme->StoragePath1, "/tmp");
    REC_TIME_INFO allDay{};
    allDay.TimeDuration = 1;
    allDay.DayOfWeek = 8;
    allDay.StartTime = OleTime::FromTimeOfDay(0, 0, 0);
    allDay.EndTime = OleTime::FromTimeOfDay(23, 59, 59);
    scheme->lstTimeInfo.push_back(allDay);
    page.ShowScheme(scheme);
    // Entry 0 stands for off. The second toggle left the scheme on, so the 0 read after Modify is
    // a real change.
    page.m_cmbEnable->setCurrentIndex(0);
    page.OnBnClickedBtnModify();
    EXPECT_EQ(scheme->OnOff, 0);
    EXPECT_EQ(cfg.DefaultRecButton()->Caption(), LoadStr(252));

    // On an extended screen the page lays out inside its own rectangle.
    cfg.SetOnExtMonitor(1);
    cfg.resize(1600, 900);
    EXPECT_EQ(cfg.ToolBar()->geometry(), QRect(0, 0, 1600, 40));
    // 1600 - 225 = 1375 and 900 - 40 = 860. The record page is the current one here, so this also
    // checks that hidden pages are laid out.
    EXPECT_EQ(cfg.MaintPage()->geometry(), QRect(225, 40, 1375, 860));
    cfg.SetOnExtMonitor(0);
}

TEST_F(ConfigPageTest, SimulatedCameraInMaintenanceAndRemoteConfiguration)
{
    const DevSimSettings s = testsupport::LoopDevSim("camera", "SIM-PAGE", "page-pass");
    std::string error;
    auto cam = std::make_shared<SimCamera>(s.serial, 1);
    auto sim = std::make_shared<SimDevice>(s, std::vector{cam});
    SimControlServer server({sim});
    ASSERT_TRUE(server.Start(error)) << error;

    DEV_INFO d{};
    std::snprintf(d.DevId, sizeof d.DevId, "%s", "Gate camera");
    std::snprintf(d.DevName, sizeof d.DevName, "%s", "Gate camera");
    std::snprintf(d.GroupName, sizeof d.GroupName, "%s", "Default");
    std::snprintf(d.IPAddr, sizeof d.IPAddr, "%s", "127.0.0.1");
    std::snprintf(d.LoginName, sizeof d.LoginName, "%s", "admin");
    std::snprintf(d.LoginPsw, sizeof d.LoginPsw, "%s", "page-pass");
    d.DevType = DEV_TYPE_IPC;
    d.VideoPort = 554;
    // The port is read from the running server, so the device entry can only be completed after
    // Start.
    d.PtzPort = server.Port(0);
    g_lstDevInfo.push_back(d);
    DEV_GROUP_INFO g{};
    std::snprintf(g.GroupName, sizeof g.GroupName, "%s", "Default");
    g.nType = 1;
    g_lstDevGroupInfo = {g};

    CIPCClientDlg& w = Open();
    // The handler is called directly instead of waiting for the timer, and after the device and
    // group lists are filled.
    w.OnTimer(TIMER_INIT_TREE);  // the control objects, as at start
    CCfgManagerDlg& cfg = *w.m_pCfgManagerDlg;
    w.m_pPageDlg->OnBnClickedConfig();
    cfg.ToolBar()->OnBnClickedBtnRemoteMaint();
    // The row must exist before its text is read, hence the assert. The version in column 3 may
    // arrive later and gets its own wait.
    ASSERT_TRUE(WaitFor([&] { return cfg.MaintPage()->m_lstDev->GetItemCount() == 1; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return !cfg.MaintPage()->m_lstDev->GetItemText(0, 3).isEmpty(); }));

    // A click on the camera's item in the page's own tree.
    auto click = [&] {
        QTreeWidgetItem* item = nullptr;
        QTreeWidget* tree = cfg.DevTreePane()->findChild<QTreeWidget*>();
        // Stops at the first match. Items that carry no device give null and are passed over.
        for (QTreeWidgetItemIterator it(tree); *it && !item; ++it)
            if (const DEV_INFO* dev = TreeItemDev(*it); dev && std::strcmp(dev->DevName, "Gate camera") == 0)
                item = *it;
        // Inside a lambda this assert only leaves the lambda; the test itself goes on.
        ASSERT_TRUE(item);
        cfg.DevTreePane()->OnClickTree(item);
    };
    click();
    EXPECT_TRUE(WaitFor([&] { return cfg.MaintPage()->Ctrl(1341)->isEnabled(); }));
    Shot(w, "config-maintenance-devsim.png");

    cfg.ToolBar()->OnBnClickedBtnRemoteConfig();
    // The same click acts according to the current sub-page, so it is repeated now that the remote
    // pane is up. The handle is expected at once, while loading is waited for.
    click();
    EXPECT_GT(cfg.RemotePane()->m_nCfgHandle, 0);
    auto* window = cfg.RemotePane()->findChild<remotecfg::DevConfigWindow*>();
    ASSERT_TRUE(window);
    EXPECT_TRUE(Shown(window));
    EXPECT_TRUE(WaitFor([&] { return window->Loaded(); }, 8000)) << window->StatusText().toStdString();
    Shot(w, "config-remote-devsim.png");
    // Another sub-page hides it.
    cfg.ToolBar()->OnBnClickedBtnRemoteMaint();
    // The pointer is still used here, so the window must outlive the switch. Shown() reads the
    // window's own flag, so hiding only the pane around it would fail this check.
    EXPECT_FALSE(Shown(window));
    server.Stop();
}

// "Start Record" on the record page reaches RecInfo.xml at once: a client
// killed right after the click comes back with the default scheme on.
TEST_F(ConfigPageTest, KilledAfterStartRecordTheSchemeIsOnInTheFile)
{
    REC_SCHEME_INFO* scheme = new REC_SCHEME_INFO();
    std::snprintf(scheme->SchemeName, sizeof scheme->SchemeName, "%s", rec::kDefaultSchemeName);
    scheme->OnOff = 0;
    g_lstRecSchemeInfo.push_back(scheme);
    // The child loads its schemes from this file, so the off state has to be written before it
    // starts.
    SaveRecInfo();

    QProcess child;
    // Only the error output is passed through; standard output stays captured, as the test looks
    // for CLICKED in it.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/default_rec_child"), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    // Output can arrive in pieces, so it is collected across polls and searched as a whole.
    ASSERT_TRUE(WaitFor([&] {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
        return out.contains("CLICKED");
    }, 30000)) << out.constData();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // SIGKILL leaves the child no chance to save on exit. Waiting for its end makes sure the file
    // is read only after the process is gone.
    child.waitForFinished(10000);

    // This process still holds the scheme with OnOff 0. Emptying the list first means that
    // whatever is found afterwards came from the file.
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
        delete s;
    g_lstRecSchemeInfo.clear();
    LoadRecInfo();
    const REC_SCHEME_INFO* back = nullptr;
    for (const REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
        if (s && std::strcmp(s->SchemeName, rec::kDefaultSchemeName) == 0)
            back = s;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->OnOff, 1) << "the scheme's state was lost with the process";
}

}  // namespace
