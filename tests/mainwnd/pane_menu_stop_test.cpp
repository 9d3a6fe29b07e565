// The pane's right-click menu on a playing pane, as the operator uses it: the
// click lands on the picture (the render inside the pane), the menu opens,
// "Stop" is chosen with the keyboard or the mouse. Stopping destroys that
// render while the click that opened the menu is still being delivered to
// it; the client must live on, the pane stop, and an open manual recording
// end as a whole file with its index. A local camera and a platform channel
// of a child node.
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include "CascadeDevsim.h"
#include "components/recorder/AviRecordReader.h"

namespace {

using namespace cascade_test;
using testsupport::WaitFor;

// The render widget showing the pane's picture (the status text aside).
QWidget* PictureOf(CVideoWnd* pane)
{
    for (QWidget* w : pane->Surface()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QLabel*>(w) && w->isVisible())
            return w;
    return nullptr;
}

enum class Pick { Keyboard, Mouse };

// Right-clicks the pane's picture and chooses the menu item of that label
// once the menu shows. False when no menu or no such item showed.
bool ChooseFromPaneMenu(CVideoWnd* pane, const QString& label, Pick how)
{
    QWidget* picture = PictureOf(pane);
    if (!picture)
        return false;
    bool chosen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        for (QAction* a : menu->actions()) {
            if (a->text() != label)
                continue;
            chosen = true;
            if (how == Pick::Keyboard) {
                menu->setActiveAction(a);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(menu, &press);
            } else {
                const QPointF at = menu->actionGeometry(a).center();
                QMouseEvent move(QEvent::MouseMove, at, menu->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(menu, &move);
                QMouseEvent down(QEvent::MouseButtonPress, at, menu->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(menu, &down);
                QMouseEvent release(QEvent::MouseButtonRelease, at, menu->mapToGlobal(at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(menu, &release);
            }
            return;
        }
        menu->close();
    });
    // A menu the choice did not close is closed, so that its event loop ends.
    bool closedByGuard = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            closedByGuard = true;
            menu->close();
        }
    });
    guard.start(5000);
    poll.start();
    const QPointF at(picture->width() / 2.0, picture->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, picture->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(picture, &press);
    // The menu may open once the click's delivery has ended.
    WaitFor(
        [&] {
            QApplication::processEvents();
            return !poll.isActive() && !QApplication::activePopupWidget();
        },
        8000);
    return chosen && !closedByGuard;
}

class PaneMenuStopTest : public CascadeDevsimTest {
protected:
    static QString Label(int id) { return LoadStr(id); }
};

TEST_F(PaneMenuStopTest, StopOnALocalCameraEndsItsManualRecordingWithTheIndex)
{
    devsim_test::SimDev& cam = StartSim("camera", "127.0.46.1", 0, 0, 0, 0);
    OpenClient();
    // The start-up's recovery of the last watched panes, now rather than
    // while the test watches.
    dlg_->OnTimer(TIMER_START_RECORD);
    AddThroughForm("Menu camera", kTypeIpc, "127.0.46.1", cam.VideoPort(), cam.PtzPort());
    ASSERT_TRUE(OnLine("Menu camera"));
    for (Pick how : {Pick::Keyboard, Pick::Mouse}) {
        SCOPED_TRACE(how == Pick::Keyboard ? "keyboard" : "mouse");
        List().OnDblClkTree(TreeItem("Menu camera"));
        CVideoWnd* pane = Grid().Pane(Grid().m_nSelWnd);
        ASSERT_TRUE(Playing(pane));
        ASSERT_TRUE(ChooseFromPaneMenu(pane, Label(938), how)) << "Record";
        ASSERT_TRUE(pane->m_bManualRec);
        const std::string folder = pane->m_szManualRecPath;
        // The file starts at a key frame; then a second of pictures.
        ASSERT_TRUE(WaitFor(
            [&] {
                QApplication::processEvents();
                return !QDir(QString::fromStdString(folder)).entryList({"*.avi"}, QDir::Files).isEmpty();
            },
            20000));
        WaitFor([] { return false; }, 1000);

        ASSERT_TRUE(ChooseFromPaneMenu(pane, Label(940), how)) << "Stop";
        EXPECT_FALSE(pane->m_bWatching);
        EXPECT_FALSE(pane->m_bManualRec);
        const QStringList files = QDir(QString::fromStdString(folder)).entryList({"*.avi"}, QDir::Files, QDir::Time);
        ASSERT_FALSE(files.isEmpty()) << folder;
        AviRecordReader reader;
        ASSERT_EQ(1, reader.Open((folder + files.front().toStdString()).c_str()));
        EXPECT_FALSE(reader.IndexRebuilt()) << "the file ends with its index";
        EXPECT_GT(reader.GetVideoCount(), 0u);
        reader.Close();
        QDir(QString::fromStdString(folder)).removeRecursively();
    }
    // The client goes on: the camera plays again in the same pane.
    List().OnDblClkTree(TreeItem("Menu camera"));
    EXPECT_TRUE(Playing(Grid().Pane(Grid().m_nSelWnd)));
}

TEST_F(PaneMenuStopTest, StopOnAPlatformChannelClosesItAtTheChild)
{
    ChildNode child;
    NodeWindow& childSeen = child.seen;
    child.devices = {CameraItem("10.46.0.1", "Far menu camera", "02-00-00-00-46-01")};
    ASSERT_TRUE(child.Start());
    OpenUnderChild(child);
    ASSERT_TRUE(WaitFor(
        [&] {
            child.AnswerLists();
            return TreeItem("Far menu camera") != nullptr;
        },
        20000));
    media::VideoParams v{};
    std::strcpy(v.codec, "H264");
    v.width = 352;
    v.height = 288;
    v.frameRate = 25;
    for (Pick how : {Pick::Keyboard, Pick::Mouse}) {
        SCOPED_TRACE(how == Pick::Keyboard ? "keyboard" : "mouse");
        const size_t asked = childSeen.videoRequests().size();
        List().OnDblClkTree(TreeItem("Far menu camera"));
        ASSERT_TRUE(WaitFor([&] { return childSeen.videoRequests().size() == asked + 1; }, 10000));
        const auto [request, conn] = childSeen.videoRequests().back();
        const VX_HANDLE video =
            child.node.RspDeviceVideo(0, request.szKey, request.nStream, request.nChannel, conn, &v, nullptr);
        CVideoWnd* pane = Grid().Pane(Grid().m_nSelWnd);
        ASSERT_TRUE(WaitFor([&] { return pane->m_bVssWatch && PictureOf(pane) != nullptr; }, 10000));
        const int closes = childSeen.videoCloses();

        ASSERT_TRUE(ChooseFromPaneMenu(pane, Label(940), how)) << "Stop";
        EXPECT_FALSE(pane->m_bVssWatch);
        EXPECT_TRUE(WaitFor([&] { return childSeen.videoCloses() == closes + 1; }, 10000));
        child.node.CloseDeviceVideo(video);
    }
    child.node.Release();
}

}  // namespace
