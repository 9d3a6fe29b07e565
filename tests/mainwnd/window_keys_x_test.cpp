// Keys in the running main window, its application-wide key filter in place,
// on an X server of the test's own with real pointer and key events
// (xdotool): Esc ends a drag from the device tree with no picture left and no
// drop, on a pane and on a map; after a drop the keyboard is free again; a
// message box the operator clicked away from takes Return and Esc again once
// it is clicked. Pictures go to <build>/screenshots/mainwnd/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QWindow>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MainWindowTestEnv.h"
#include "alarm/AlarmLogFiles.h"
#include "alarm/SearchAlarmDlg.h"
#include "app/ConfigTestEnv.h"
#include "app/CtrlId.h"
#include "app/StartThread.h"
#include "devtree/DeviceListDlg.h"
#include "emap/MapDlg.h"
#include "emap/MapManagerDlg.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeRender.h"
#include "fakes/FakeStreamPull.h"
#include "live/LiveTestDevice.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndIds.h"
#include "mainwnd/PageDlg.h"
#include "support/WaitFor.h"
#include "support/HeldDrag.h"
#include "support/XDisplay.h"
#include "ui/DragImage.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"
#include "ui/XImageButton.h"

namespace {

using testsupport::WaitFor;

std::string Num(int v) { return std::to_string(v); }

// A drag picture on screen.
bool PictureShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<ui::DragImage*>(w) && w->isVisible())
            return true;
    return false;
}

class WindowKeysTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        UseMainWindowTestGlobals();
        SetScreenProvider(&screens_);
        DEV_GROUP_INFO g{};
        std::snprintf(g.GroupName, sizeof g.GroupName, "Default");
        g_lstDevGroupInfo.push_back(g);
        for (const char* name : {"Door", "Gate"})
            livetest::AddOnlineCamera(name, &pull_);
        dlg_ = std::make_unique<CIPCClientDlg>();
        dlg_->m_pStartThread = new CStartThread(0);
        dlg_->OnInitDialog();
        dlg_->Timers().KillTimer(TIMER_INIT_TREE);
        dlg_->setWindowTitle("qj-main");
        dlg_->show();
        dlg_->RebuildAllDevTrees();
        Tree()->expandAll();
        ASSERT_TRUE(WaitFor([&] { return dlg_->windowHandle() && dlg_->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        dlg_.reset();
        livetest::DeleteTestStreams();
        SetScreenProvider(nullptr);
        ConfigTest::TearDown();
    }
    QTreeWidget* Tree() { return dlg_->m_pDeviceListDlg->Tree(); }
    QPoint RowOnScreen(const char* text)
    {
        const auto found = Tree()->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << text;
        if (found.size() != 1)
            return {};
        return Tree()->viewport()->mapToGlobal(Tree()->visualItemRect(found.front()).center());
    }
    static QPoint Centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
    // One xdotool run, the window going on meanwhile: true once it ended well.
    static bool Gesture(std::vector<std::string> args)
    {
        std::atomic<bool> ended{false};
        bool ok = false;
        std::thread t([&] {
            ok = e2e::TestDisplay().Xdotool(std::move(args));
            ended = true;
        });
        const bool done = WaitFor([&] { return ended.load(); }, 30000);
        t.join();
        QApplication::processEvents();
        return done && ok;
    }
    static bool Click(QPoint at)
    {
        return Gesture({"mousemove", Num(at.x()), Num(at.y()), "sleep", "0.2", "click", "1"});
    }
    static bool Keys(const std::string& keys) { return Gesture({"key", "--delay", "60", keys}); }
    static bool Type(const std::string& text) { return Gesture({"type", "--delay", "60", text}); }
    void ClickPage(int page) { ASSERT_TRUE(Click(Centre(dlg_->m_pPageDlg->Piece(2 * page + 1)))); }

    // A row dragged onto a point and held there until the test has seen the
    // picture, then ended by Esc or dropped. True when the picture showed
    // during the drag.
    bool Drag(const char* row, QPoint to, bool esc, const std::string& step)
    {
        e2e::HeldDrag drag(e2e::TestDisplay(), RowOnScreen(row), to, esc);
        const bool seen = WaitFor([&] { return PictureShown(); }, 20000);
        if (seen)
            e2e::KeepPicture(e2e::TestDisplay().Grab(), "mainwnd", "drag-" + step);
        drag.Go();
        if (esc) {
            EXPECT_TRUE(WaitFor([&] { return !dlg_->m_pDeviceListDlg->m_bDragging && !PictureShown(); }, 20000))
                << step << ": Esc left the picture or the drag";
            drag.Go();
        }
        EXPECT_TRUE(WaitFor([&] { return drag.Ended(); }, 45000)) << step << ": the gesture did not end";
        EXPECT_TRUE(drag.Sent()) << step;
        EXPECT_TRUE(WaitFor([&] { return !dlg_->m_pDeviceListDlg->m_bDragging && !PictureShown(); }, 20000))
            << step << ": the picture stayed after the release";
        return seen;
    }
    // After a drop the keyboard is free: text typed into the tree's search
    // field lands there.
    void TypeIntoTheSearchField(const std::string& step)
    {
        SCOPED_TRACE(step);
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
        QLineEdit* field = dlg_->m_pDeviceListDlg->SearchEdit();
        field->clear();
        ASSERT_TRUE(Click(Centre(field)));
        ASSERT_TRUE(Type("Gate:2"));
        EXPECT_TRUE(WaitFor([&] { return field->text() == "Gate:2"; }, 5000)) << field->text().toStdString();
    }

    OneScreen screens_;
    fakes::FakeStreamPull pull_;
    fakes::FakeRenderFactory renders_;
    fakes::FakeRecorderFactory recorders_;
    std::unique_ptr<CIPCClientDlg> dlg_;
};

TEST_F(WindowKeysTest, EscEndsATreeDragOnAPaneWithoutADrop)
{
    CVideoManagerDlg& grid = *dlg_->m_pVideoManagerDlg;
    const QPoint pane = Centre(grid.Pane(0));
    EXPECT_TRUE(Drag("Door", pane, true, "pane-esc")) << "no picture during the drag";
    EXPECT_EQ(grid.Pane(0)->m_bWatching, 0) << "Esc dropped the camera on the pane";
    EXPECT_TRUE(Drag("Door", pane, false, "pane-drop"));
    EXPECT_EQ(grid.Pane(0)->m_bWatching, 1);
    EXPECT_STREQ(grid.Pane(0)->m_DevInfo.DevName, "Door");
    TypeIntoTheSearchField("after the drop on a pane");
}

TEST_F(WindowKeysTest, EscEndsATreeDragOnAMapWithoutADrop)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    namespace fs = std::filesystem;
    fs::create_directory_symlink(fs::path(bin) / "bin/Images", appDir_ / "Images");
    fs::create_directories(appDir_ / "MapData");
    for (const char* icon : {"Point.png", "camera.png", "camera_alarm.png"})
        fs::copy_file(fs::path(bin) / "bin/MapData" / icon, appDir_ / "MapData" / icon);
    QImage plan(800, 600, QImage::Format_RGB32);
    plan.fill(QColor(200, 215, 190));
    const QString picture = QString::fromStdString((appDir_ / "plan.jpg").string());
    ASSERT_TRUE(plan.save(picture, "JPG"));

    ClickPage(5);
    ASSERT_EQ(g_nCurPage, 5);
    CMapDlg* map = dlg_->m_pMapManagerDlg->MapView();
    ASSERT_NE(map, nullptr);
    map->AddMap("Hall", picture);
    // The devices to drag are in the tree's group view.
    dlg_->m_pDeviceListDlg->OnBnClickedGroupView();
    Tree()->expandAll();
    QApplication::processEvents();
    const QPoint on = map->mapToGlobal(QPoint(300, 200));
    EXPECT_TRUE(Drag("Door", on, true, "map-esc")) << "no picture during the drag";
    EXPECT_EQ(map->Model().FindPlacement("Door"), nullptr) << "Esc placed the camera on the map";
    EXPECT_TRUE(Drag("Door", on, false, "map-drop"));
    EXPECT_NE(map->Model().FindPlacement("Door"), nullptr);
    TypeIntoTheSearchField("after the drop on the map");
}

// Two queries answered while the operator clicks on: the first answer's box
// stays up with the second waiting behind it, the operator switches pages,
// then clicks the box: Return answers the first, Esc the second.
TEST_F(WindowKeysTest, ABoxClickedAwayFromTakesReturnAndEscOnceClickedAgain)
{
    ClickPage(2);
    ASSERT_EQ(g_nCurPage, 2);
    CSearchAlarmDlg* page = dlg_->m_pSearchAlarmDlg;
    ASSERT_TRUE(Click(RowOnScreen("Door")));
    ASSERT_TRUE(WaitFor([&] { return !page->Key().empty(); }, 5000)) << "the row click picked no device";
    QWidget* query = FindChildCtrl(page, 1218);
    ASSERT_NE(query, nullptr);
    CResMsgDlg* box = page->MsgDlg();
    ASSERT_TRUE(Click(page->AllBox()->mapToGlobal(QPoint(8, page->AllBox()->height() / 2))));  // its tick
    ASSERT_TRUE(WaitFor([&] { return page->AllBox()->isChecked(); }, 5000));
    ASSERT_TRUE(Click(Centre(query)));
    ASSERT_TRUE(WaitFor([&] { return box->isVisible(); }, 10000));
    const QString first = box->Text();
    EXPECT_TRUE(WaitFor([&] { return box->isActiveWindow(); }, 5000)) << "the box came up inactive";

    // An alarm of the camera logged meanwhile: the second answer differs.
    const QDate day = QDate::currentDate();
    const std::filesystem::path folder =
        appDir_ / "Alarm" / AlarmDayFolderName(day.year(), day.month(), day.day());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / AlarmLogFileName(page->Key()), std::ios::binary)
        << kAlarmLogDeclaration << "\r\n<AlarmLog DevName=\"" << page->Key() << "\" DateTime=\""
        << QDateTime(day, QTime(0, 0, 1)).toSecsSinceEpoch() << "\" Type=\"12\" AlarmInfo=\"Video lost\" />\r\n";
    ASSERT_TRUE(Click(Centre(query)));
    ASSERT_TRUE(WaitFor([&] { return box->PendingCount() == 1; }, 10000)) << "the second answer did not wait";
    ClickPage(0);
    ASSERT_EQ(g_nCurPage, 0);
    ASSERT_TRUE(box->isVisible());
    e2e::KeepPicture(e2e::TestDisplay().Grab(), "mainwnd", "box-clicked-away");

    // Brought back by a click on its text, the box answers Return ...
    ASSERT_TRUE(Click(Centre(box->MessageLabel())));
    EXPECT_TRUE(WaitFor([&] { return box->isActiveWindow(); }, 5000)) << "the click did not bring the box back";
    ASSERT_TRUE(Keys("Return"));
    EXPECT_TRUE(WaitFor([&] { return box->isVisible() && box->Text() != first; }, 5000))
        << "Return did not answer the first box";
    EXPECT_EQ(box->PendingCount(), 0);
    // ... and the next one, shown in its place, Esc.
    EXPECT_TRUE(WaitFor([&] { return box->isActiveWindow(); }, 5000));
    ASSERT_TRUE(Keys("Escape"));
    EXPECT_TRUE(WaitFor([&] { return !box->isVisible(); }, 5000)) << "Esc did not answer the second box";
}

}  // namespace
