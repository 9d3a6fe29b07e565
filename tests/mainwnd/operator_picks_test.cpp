// What the operator picks with the mouse in the main window is what acts: a
// drag from the device tree drops the row pressed, whatever rows the pointer
// crosses; a double click on a playing camera opens it in the pane the
// operator selected; a click on a watched platform channel selects its pane,
// and a double click on it asks for it for the pane the operator selected;
// "PTZ Control" pressed again puts the panel away; the page tab's menu of
// extended screens speaks the operator's language. Pictures of the menu go
// to <build>/screenshots/live/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "MainWindowTestEnv.h"
#include "alarm/AlarmListDlg.h"
#include "alarm/AlarmLogFiles.h"
#include "alarm/SearchAlarmDlg.h"
#include "app/CtrlId.h"
#include "app/MsgPayloads.h"
#include "TwoScreens.h"
#include "app/ConfigTestEnv.h"
#include "app/StartThread.h"
#include "devtree/DeviceListDlg.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeRender.h"
#include "fakes/FakeStreamPull.h"
#include "fakes/FakeVx.h"
#include "live/LiveTestDevice.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndIds.h"
#include "mainwnd/PageDlg.h"
#include "mainwnd/ScreenProvider.h"
#include "platform/StringTable.h"
#include "ptz/PTZDlg.h"
#include "support/MouseButtons.h"
#include "support/WaitFor.h"
#include "platform/WinMessages.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

namespace {

constexpr const char* kMac = "02-00-00-00-80-01";

// The operator's mouse on a tree row or a point of the tree's viewport.
void Mouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
}

class OperatorPicksTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        UseMainWindowTestGlobals();
        vxfake::Reset();
        g_nMonitorMode = 1;
        g_nDefDisplayMode = 4;
        SetScreenProvider(&screens_);
        DEV_GROUP_INFO g{};
        std::snprintf(g.GroupName, sizeof g.GroupName, "Default");
        g_lstDevGroupInfo.push_back(g);
        for (const char* name : {"Door", "Gate", "Hall"})
            livetest::AddOnlineCamera(name, &pull_);
        // A child server whose first two channels are watched here.
        VSS_INFO s{};
        s.hLogin = 7;
        std::snprintf(s.DevName, sizeof s.DevName, "Branch");
        s.pDevList = new std::list<VSS_KEPT_ITEM>;
        int i = 0;
        for (const char* name : {"Yard cam", "Dock cam", "Roof cam"}) {
            VSS_KEPT_ITEM k{};
            k.Item.nKind = DEV_TYPE_IPC;
            std::snprintf(k.Item.szAddress, sizeof k.Item.szAddress, "10.80.0.%d", ++i);
            std::snprintf(k.Item.szName, sizeof k.Item.szName, "%s", name);
            std::snprintf(k.Item.szNodeMac, sizeof k.Item.szNodeMac, "%s", kMac);
            k.Item.nIndex = i;
            k.Item.nState = i <= 2 ? 2 : 1;
            s.pDevList->push_back(k);
        }
        g_lstVssInfo.push_back(s);
        dlg_ = std::make_unique<CIPCClientDlg>();
        dlg_->m_pStartThread = new CStartThread(0);
        dlg_->OnInitDialog();
        dlg_->Timers().KillTimer(TIMER_INIT_TREE);
        dlg_->show();
        dlg_->RebuildAllDevTrees();
        Tree()->expandAll();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        dlg_.reset();
        livetest::DeleteTestStreams();
        for (VSS_INFO& s : g_lstVssInfo)
            delete s.pDevList;
        g_lstVssInfo.clear();
        platform::UseBuiltInTable();
        g_nLanguage = 0;
        SetScreenProvider(nullptr);
        ConfigTest::TearDown();
    }
    QTreeWidget* Tree() { return dlg_->m_pDeviceListDlg->Tree(); }
    CVideoManagerDlg& Main() { return *dlg_->m_pVideoManagerDlg; }
    QTreeWidgetItem* Row(const char* text)
    {
        const auto found = Tree()->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
        return found.size() == 1 ? found.front() : nullptr;
    }
    QPoint RowCentre(const char* text)
    {
        QTreeWidgetItem* item = Row(text);
        EXPECT_NE(item, nullptr) << text;
        return item ? Tree()->visualItemRect(item).center() : QPoint();
    }
    // A click, or a double click, on a row as the mouse makes it.
    void Click(const char* text)
    {
        QWidget* v = Tree()->viewport();
        const QPoint at = RowCentre(text);
        Mouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton);
        Mouse(v, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    void DoubleClick(const char* text)
    {
        Click(text);
        QWidget* v = Tree()->viewport();
        const QPoint at = RowCentre(text);
        Mouse(v, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        Mouse(v, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    void SelectPaneByMouse(int n)
    {
        // On the picture surface, or on what it shows.
        QWidget* surface = Main().Pane(n)->Surface();
        QWidget* at = surface->childAt(5, 5) ? surface->childAt(5, 5) : surface;
        testsupport::PressLeft(at, QPoint(5, 5));
        testsupport::ReleaseLeft(at, QPoint(5, 5));
        ASSERT_EQ(Main().m_nSelWnd, n);
    }
    const VSS_KEPT_ITEM& Channel(int i)
    {
        auto it = g_lstVssInfo.front().pDevList->begin();
        std::advance(it, i);
        return *it;
    }
    void PlayPlatformChannel(int pane, int channel)
    {
        media::VideoParams v{};
        media::SetText(v.codec, "H264");
        v.width = 352;
        media::AudioParams a{};
        ASSERT_EQ(Main().AddPlatformWatch(pane, Channel(channel), 1, 0, &v, &a), 1);
    }

    TwoScreens screens_;
    fakes::FakeStreamPull pull_;
    fakes::FakeRenderFactory renders_;
    fakes::FakeRecorderFactory recorders_;
    std::unique_ptr<CIPCClientDlg> dlg_;
};

TEST_F(OperatorPicksTest, ADragDropsTheRowPressedWhateverRowsThePointerCrosses)
{
    QWidget* v = Tree()->viewport();
    // Pressed on "Hall", dragged up across "Gate" and "Door", then out of the
    // tree onto the first pane of the grid.
    const QPoint pane = v->mapFromGlobal(Main().Pane(0)->mapToGlobal(testsupport::Middle(Main().Pane(0))));
    ASSERT_EQ(Main().PaneUnder(QApplication::widgetAt(v->mapToGlobal(pane))), 0) << "the pane is under the pointer";
    Mouse(v, QEvent::MouseButtonPress, RowCentre("Hall"), Qt::LeftButton);
    for (const char* crossed : {"Hall", "Gate", "Door"}) {
        QPoint at = RowCentre(crossed);
        at.rx() += QApplication::startDragDistance() + 2;
        Mouse(v, QEvent::MouseMove, at, Qt::LeftButton);
    }
    Mouse(v, QEvent::MouseMove, pane, Qt::LeftButton);
    Mouse(v, QEvent::MouseButtonRelease, pane, Qt::NoButton);
    EXPECT_EQ(Main().Pane(0)->m_bWatching, 1);
    EXPECT_STREQ(Main().Pane(0)->m_DevInfo.DevName, "Hall");
    EXPECT_EQ(Tree()->currentItem(), Row("Hall"));
}

TEST_F(OperatorPicksTest, ADoubleClickOnAPlayingCameraOpensItInTheSelectedPane)
{
    DoubleClick("Door");
    ASSERT_STREQ(Main().Pane(0)->m_DevInfo.DevName, "Door");
    // The operator picks the empty third pane, then double-clicks the camera
    // that plays in the first: its first click selects the first pane, the
    // double click still opens the camera where the operator pointed.
    SelectPaneByMouse(2);
    DoubleClick("Door");
    EXPECT_EQ(Main().m_nSelWnd, 2);
    EXPECT_EQ(Main().Pane(2)->m_bWatching, 1);
    EXPECT_STREQ(Main().Pane(2)->m_DevInfo.DevName, "Door");
    EXPECT_EQ(Main().Pane(1)->m_bWatching, 0) << "not the next pane";
    // A single click still finds the pane that shows the camera.
    SelectPaneByMouse(3);
    Click("Door");
    EXPECT_EQ(Main().m_nSelWnd, 2);
    EXPECT_TRUE(Main().Pane(2)->m_bSelected);
    // A double click on a camera that plays nowhere opens in the selected pane.
    SelectPaneByMouse(3);
    DoubleClick("Gate");
    EXPECT_STREQ(Main().Pane(3)->m_DevInfo.DevName, "Gate");
}

TEST_F(OperatorPicksTest, AClickOnAWatchedPlatformChannelSelectsItsPane)
{
    PlayPlatformChannel(0, 0);
    PlayPlatformChannel(1, 1);
    SelectPaneByMouse(3);
    Click("Dock cam");
    EXPECT_EQ(Main().m_nSelWnd, 1);
    EXPECT_TRUE(Main().Pane(1)->m_bSelected);
    EXPECT_FALSE(Main().Pane(3)->m_bSelected);
    Click("Yard cam");
    EXPECT_EQ(Main().m_nSelWnd, 0);
    EXPECT_FALSE(Main().Pane(1)->m_bSelected);
    // A channel no pane shows leaves no pane framed.
    Click("Roof cam");
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(Main().Pane(i)->m_bSelected) << i;
    // A double click on a watched channel with another pane selected: the
    // channel is asked for again, for the pane the operator selected.
    SelectPaneByMouse(3);
    vxfake::Log().Clear();
    DoubleClick("Dock cam");
    EXPECT_EQ(Main().m_nSelWnd, 3);
    EXPECT_FALSE(Main().Pane(1)->m_bVssWatch) << "its old pane let it go";
    EXPECT_EQ(vxfake::Log().CallsOf("VX_InviteDeviceVideo").size(), 1u);
    Main().Pane(0)->StopPlatformWatch();
}

TEST_F(OperatorPicksTest, PtzControlPressedAgainPutsThePanelAway)
{
    PlayPlatformChannel(0, 0);
    SelectPaneByMouse(0);
    dlg_->m_btnPtz->click();
    EXPECT_TRUE(dlg_->m_pPTZDlg->isVisible());
    dlg_->m_btnPtz->click();
    EXPECT_FALSE(dlg_->m_pPTZDlg->isVisible());
    dlg_->m_btnPtz->click();
    EXPECT_TRUE(dlg_->m_pPTZDlg->isVisible());
    Main().Pane(0)->StopPlatformWatch();
}

// The record query tab's menu, opened with the right button, in both
// languages.
TEST_F(OperatorPicksTest, ThePageTabMenuSpeaksTheOperatorsLanguage)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    QWidget* tab = nullptr;
    for (QWidget* w : dlg_->m_pPageDlg->findChildren<QWidget*>())
        if (w->property("ctrlId").toInt() == IDC_PAGE_RECORD)
            tab = w;
    ASSERT_NE(tab, nullptr);
    QDir shots(QString::fromUtf8(bin));
    shots.mkpath(QStringLiteral("screenshots/live"));
    for (bool english : {false, true}) {
        g_nLanguage = english ? 1 : 0;
        if (english) {
            ASSERT_TRUE(platform::LoadLanguagePack(QString::fromUtf8(bin) + "/bin/strings/en"));
        }
        QStringList texts;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions())
                texts << a->text();
            const QString file = shots.filePath(QStringLiteral("screenshots/live/page-tab-menu-%1.png")
                                                    .arg(english ? QStringLiteral("en") : QStringLiteral("zh")));
            EXPECT_TRUE(menu->grab().save(file));
            menu->close();
        });
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), tab->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &press);
        EXPECT_EQ(texts, (QStringList{LoadStr(948), LoadStr(949), LoadStr(957)}));
        if (english) {
            EXPECT_EQ(texts.value(0), QStringLiteral("Move to expansion screen 1"));
        }
        for (const QString& t : texts)
            for (QChar c : t)
                EXPECT_TRUE(!english || c.unicode() < 0x80) << t.toStdString();
    }
}

// Two recorders both call their second channel "Channel-2". Each one's
// alarm, as the device control posts it, is listed under its recorder, logged
// in a file of its own, and found by the alarm query only for the channel the
// operator clicks in the tree.
TEST_F(OperatorPicksTest, TwoRecordersChannel2AlarmsAreListedLoggedAndFoundApart)
{
    int aux = 40;
    for (const char* recorder : {"Store", "Depot"}) {
        ++aux;
        for (int ch = 0; ch <= 4; ++ch) {
            DEV_INFO d{};
            std::snprintf(d.DevId, sizeof d.DevId, "%s", recorder);
            if (ch == 0)
                std::snprintf(d.DevName, sizeof d.DevName, "%s", recorder);
            else
                std::snprintf(d.DevName, sizeof d.DevName, "Channel-%d", ch);
            std::snprintf(d.GroupName, sizeof d.GroupName, "Default");
            std::snprintf(d.IPAddr, sizeof d.IPAddr, "10.90.0.%d", aux);
            d.DevType = DEV_TYPE_NVR;
            d.CurNVRChannel = ch;
            d.AuxPtzId = aux;
            d.Online = 1;
            g_lstDevInfo.push_back(d);
        }
    }
    const QDate today = QDate::currentDate();
    DEV_ALARM_INFO motion{}, input{};
    for (DEV_ALARM_INFO* a : {&motion, &input}) {
        a->nYear = today.year();
        a->nMonth = today.month();
        a->nDay = today.day();
        a->nHour = 9;
    }
    motion.nType = 14;
    input.nType = 15;
    input.nMinute = 30;
    PostMessage(dlg_->Hwnd(), WM_DEV_ALARM, 0, platform::Payload::Make(DevAlarmMsg::FromChannel(41, 2, motion)));
    PostMessage(dlg_->Hwnd(), WM_DEV_ALARM, 0, platform::Payload::Make(DevAlarmMsg::FromChannel(42, 2, input)));
    QApplication::processEvents();
    CReportCtrl* rows = dlg_->m_pAlarmListDlg->List();
    ASSERT_EQ(rows->GetItemCount(), 2);
    EXPECT_EQ(rows->GetItemText(0, 0), "Depot-Channel-2");
    EXPECT_EQ(rows->GetItemText(1, 0), "Store-Channel-2");

    // The writer writes what is queued as it stops.
    ASSERT_TRUE(dlg_->m_pAlarmListDlg->StopLogWriter(5000));
    const std::filesystem::path day = appDir_ / "Alarm" / AlarmDayFolderName(today.year(), today.month(), today.day());
    auto file = [&day](const char* name) {
        std::ifstream in(day / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_NE(file("Store-Channel-2.xml").find("<AlarmLog DevName=\"Store-Channel-2\" DateTime=\""), std::string::npos);
    EXPECT_NE(file("Store-Channel-2.xml").find("Type=\"14\""), std::string::npos);
    EXPECT_EQ(file("Store-Channel-2.xml").find("Type=\"15\""), std::string::npos);
    EXPECT_NE(file("Depot-Channel-2.xml").find("Type=\"15\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(day / "Channel-2.xml"));

    // The alarm query: a click on a recorder's Channel-2 in the tree, Query.
    dlg_->m_pPageDlg->OnBnClickedAlarmQuery();
    ASSERT_EQ(g_nCurPage, 2);
    dlg_->RebuildAllDevTrees();
    Tree()->expandAll();
    QApplication::processEvents();
    CSearchAlarmDlg* page = dlg_->m_pSearchAlarmDlg;
    page->AllBox()->click();
    auto* query = dynamic_cast<QAbstractButton*>(FindChildCtrl(page, 1218));  // not its tree's 1218
    ASSERT_NE(query, nullptr);
    for (const char* recorder : {"Store", "Depot"}) {
        SCOPED_TRACE(recorder);
        const auto named = Tree()->findItems(QString::fromUtf8(recorder), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(named.size(), 1);
        QTreeWidgetItem* channel2 = nullptr;
        for (int i = 0; i < named.front()->childCount(); ++i)
            if (named.front()->child(i)->text(0) == "Channel-2")
                channel2 = named.front()->child(i);
        ASSERT_NE(channel2, nullptr);
        QWidget* v = Tree()->viewport();
        const QPoint at = Tree()->visualItemRect(channel2).center();
        Mouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton);
        Mouse(v, QEvent::MouseButtonRelease, at, Qt::NoButton);
        EXPECT_EQ(page->Key(), std::string(recorder) + "-Channel-2");
        query->click();
        ASSERT_TRUE(testsupport::WaitFor([&] { return !page->Searching(); }, 10000));
        page->MsgDlg()->OnClickOk();
        ASSERT_EQ(page->List()->GetItemCount(), 1);
        EXPECT_EQ(page->List()->GetItemText(0, 0).toStdString(), std::string(recorder) + "-Channel-2");
        EXPECT_TRUE(
            page->List()->GetItemText(0, 2).endsWith(recorder == std::string("Store") ? "09:00:00" : "09:30:00"));
    }
}

}  // namespace
