// PTZ in the running client against a simulated camera: the panel's buttons
// move the camera's view and a release stops it (also outside the buttons),
// a preset set, listed and called brings the view back, auto scan starts and
// stops, and a serial keyboard's frames reach the selected pane's camera.
// A pane playing a platform channel takes the panel's moves and preset calls
// as platform calls.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMouseEvent>
#include <QTableWidget>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "MainWindowDevsim.h"
#include "fakes/FakeVx.h"
#include "ptz/KeyboardParams.h"
#include "ptz/PtzCommands.h"
#include "ptz/PTZDlg.h"
#include "ptz/PTZKeyboardCtrl.h"
#include "ptz/PTZSubPages.h"

namespace {

using devsim_test::MainWindowDevsimTest;
using testsupport::WaitFor;

// Drives the main window and its PTZ panel with synthetic mouse events and direct handler calls,
// then judges the result at the far end: the simulated camera's position, presets and serial data,
// or the logged calls of the fake platform layer. The camera tests go through CameraInSelectedPane
// first, because the panel acts on the selected pane. A move then runs as Press, MovedBy, Release,
// Stopped, and a resting position becomes the reference for what follows. The platform test needs
// no simulator and reads the call log instead.
class PtzDevsimTest : public MainWindowDevsimTest {
protected:
    void TearDown() override
    {
        // The keyboard switch and the environment variable belong to the process, not to the
        // fixture, so a value left set here would reach the window of the next test.
        MainWindowDevsimTest::TearDown();
        g_nKbSwitch = 0;
        ::unsetenv("IPCCLIENT_KEYBOARD_DEVICE");
    }

    // A simulated camera in the device list, playing in the selected pane.
    devsim_test::SimDev& CameraInSelectedPane()
    {
        // The simulator has to run before the record is filled in, since both ports are read from
        // it.
        devsim_test::SimDev& sim = StartSim("camera", "127.0.0.2");
        DEV_INFO d{};
        std::snprintf(d.GroupName, sizeof d.GroupName, "Default");
        std::snprintf(d.DevName, sizeof d.DevName, "Dome");
        std::snprintf(d.DevId, sizeof d.DevId, "Dome");
        std::snprintf(d.IPAddr, sizeof d.IPAddr, "127.0.0.2");
        std::snprintf(d.LoginName, sizeof d.LoginName, "admin");
        std::snprintf(d.LoginPsw, sizeof d.LoginPsw, "%s", kPassword);
        std::snprintf(d.Resolution, sizeof d.Resolution, "cif");
        std::snprintf(d.DefRes, sizeof d.DefRes, "cif");
        d.DevType = DEV_TYPE_IPC;
        d.RtpOverRtsp = 1;
        d.VideoPort = sim.VideoPort();
        d.PtzPort = sim.PtzPort();
        // The list takes a copy of the record, and it has to be there before the window opens and
        // the tree is rebuilt, or the double click below would find no "Dome".
        g_lstDevInfo.push_back(d);
        Open();
        List().RebuildTree();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a reference cannot do. A failure here is recorded and the test runs on.
        EXPECT_TRUE(OnLine("Dome"));
        List().OnDblClkTree(TreeItem("Dome"));
        EXPECT_TRUE(Grid().Pane(Grid().m_nSelWnd)->m_bWatching);
        return sim;
    }

    CPTZDlg& Panel() { return *dlg_->m_pPTZDlg; }

    // The operator's left button on a panel button; the release lands at
    // the button's own point or far outside the panel.
    void Press(int id)
    {
        QWidget* b = Panel().Control(id);
        const QPoint in(b->width() / 2, b->height() / 2);
        QMouseEvent e(QEvent::MouseButtonPress, in, b->mapToGlobal(in), Qt::LeftButton, Qt::LeftButton, {});
        // sendEvent delivers before it returns, so the button's handler has already run when Press
        // ends.
        QApplication::sendEvent(b, &e);
    }
    void Release(int id, bool outside)
    {
        QWidget* b = Panel().Control(id);
        // Both points are in the button's own coordinates. The outside release still goes to the
        // pressed button, as Qt sends a release to the widget that took the press, wherever the
        // pointer is by then.
        const QPoint at = outside ? QPoint(-900, -900) : QPoint(b->width() / 2, b->height() / 2);
        QMouseEvent e(QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(b, &e);
    }

    // True once the view has moved more than the distance along the axis
    // from where it was.
    static bool MovedBy(SimCamera& cam, double SimPtzPosition::*axis, double from, double distance)
    {
        // The sign of the distance picks the direction, and its size must be exceeded. From 0 with
        // -3, a position of -3.5 gives 3.5 > 3 and passes, while +3.5 gives -3.5 and keeps waiting
        // until the time is up.
        return WaitFor(
            [&] {
                QApplication::processEvents();
                return (cam.Position().*axis - from) * (distance > 0 ? 1 : -1) > std::fabs(distance);
            },
            8000);
    }
    // True once the view holds still.
    static bool Stopped(SimCamera& cam)
    {
        return WaitFor(
            [&] {
                QApplication::processEvents();
                // Two equal readings 60 ms apart count as still. A view that has not begun to move
                // passes too, so callers first wait until the movement has shown.
                const SimPtzPosition a = cam.Position();
                usleep(60 * 1000);
                return cam.Position() == a;
            },
            8000);
    }
};

TEST_F(PtzDevsimTest, PanelMovesTheViewAndStopsOnRelease)
{
    devsim_test::SimDev& sim = CameraInSelectedPane();
    SimCamera& cam = *sim.Camera();
    dlg_->OnBnClickedPtz();
    ASSERT_TRUE(Panel().isVisible());

    struct Case {
        int button;
        double SimPtzPosition::*axis;
        double distance;
        bool releaseOutside;
    };
    const Case cases[] = {
        {1034, &SimPtzPosition::tilt, 2.0, false},   // up
        {1036, &SimPtzPosition::pan, 3.0, true},     // right, released outside the panel
        {1035, &SimPtzPosition::pan, -3.0, false},   // left
        {1041, &SimPtzPosition::zoom, 0.5, true},    // zoom in, released outside
    };
    for (const Case& c : cases) {
        // Read anew for each case, as the earlier ones leave the view displaced: if "right" ended
        // at pan 3.4, "left" has to get below 0.4.
        const double from = cam.Position().*c.axis;
        Press(c.button);
        EXPECT_TRUE(MovedBy(cam, c.axis, from, c.distance)) << c.button;
        Release(c.button, c.releaseOutside);
        // The panel's own state is checked at once, the camera's below with a wait, since the stop
        // still has to travel there.
        EXPECT_EQ(Panel().IsMoving(), 0) << c.button;
        EXPECT_TRUE(Stopped(cam)) << c.button;
    }
}

TEST_F(PtzDevsimTest, PresetSetListedAndCalledBringsTheViewBack)
{
    devsim_test::SimDev& sim = CameraInSelectedPane();
    SimCamera& cam = *sim.Camera();
    dlg_->OnBnClickedPtz();
    Press(1036);
    ASSERT_TRUE(MovedBy(cam, &SimPtzPosition::pan, 0.0, 3.0));
    Release(1036, false);
    ASSERT_TRUE(Stopped(cam));
    // Taken only once the view rests; a position read in motion could differ from the one the
    // camera stores.
    const SimPtzPosition stored = cam.Position();

    Panel().m_pPresetDlg->OnBnClickedAdd();
    ASSERT_TRUE(WaitFor([&] { return cam.Presets().count(1) == 1; }, 8000)) << "preset 1 set on the camera";
    // Opening the panel asks the selected pane's camera for its list: the
    // button puts the open panel away, and opens it again.
    dlg_->OnBnClickedPtz();
    ASSERT_FALSE(Panel().isVisible());
    dlg_->OnBnClickedPtz();
    ASSERT_TRUE(Panel().isVisible());
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return Panel().m_pPresetDlg->m_list->rowCount() == 1;
        },
        8000))
        << "the preset list reached the panel";
    EXPECT_EQ(Panel().m_pPresetDlg->RowText(0), "1");

    // Moves the view away from the stored position, so that the preset call has something to undo.
    Press(1035);
    ASSERT_TRUE(MovedBy(cam, &SimPtzPosition::pan, stored.pan, -3.0));
    Release(1035, false);
    ASSERT_TRUE(Stopped(cam));

    // Stands in for selecting the row in the table; row 0 is the one just checked to show preset
    // 1.
    Panel().m_pPresetDlg->m_nSavedRow = 0;
    Panel().m_pPresetDlg->OnBnClickedGo();
    EXPECT_TRUE(WaitFor([&] { return std::fabs(cam.Position().pan - stored.pan) < 1e-6; }, 8000))
        << "the view is back at the stored position";
    // The wait looked at pan alone; this compares the whole position.
    EXPECT_EQ(cam.Position(), stored);
}

TEST_F(PtzDevsimTest, AutoScanStartsAndStops)
{
    devsim_test::SimDev& sim = CameraInSelectedPane();
    SimCamera& cam = *sim.Camera();
    dlg_->OnBnClickedPtz();
    Press(1424);
    Release(1424, false);
    ASSERT_TRUE(WaitFor([&] { return cam.AutoScan(); }, 8000));
    const double from = cam.Position().pan;
    // The button is already released here, so the movement comes from the scan and not from a held
    // button.
    EXPECT_TRUE(MovedBy(cam, &SimPtzPosition::pan, from, 1.0)) << "the view sweeps by itself";
    // The same button ends the scan on its second click.
    Press(1424);
    Release(1424, false);
    EXPECT_TRUE(WaitFor([&] { return !cam.AutoScan(); }, 8000));
    EXPECT_TRUE(Stopped(cam));
}

TEST_F(PtzDevsimTest, SerialKeyboardFramesReachTheSelectedPanesCameraInOrder)
{
    int master = -1, slave = -1;
    char name[256] = {};
    // A pseudo-terminal plays the serial line: the client opens the slave end by name, the test
    // writes into the master end.
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    ::setenv("IPCCLIENT_KEYBOARD_DEVICE", name, 1);
    std::ofstream(appDir_ / kb::kParamsFileName)
        << "Switch=1,COMPort=1,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE,FlowControl=NONE";
    // Parameters file, device variable and switch are all in place before CameraInSelectedPane
    // opens the window.
    g_nKbSwitch = 1;
    devsim_test::SimDev& sim = CameraInSelectedPane();
    ASSERT_NE(dlg_->m_pPTZKeyboardCtrl, nullptr);
    // Until canonical mode is off, the terminal holds input back for a line end and may act on
    // control bytes, so nothing is written before that.
    ASSERT_TRUE(WaitFor([&] {
        termios t{};
        return tcgetattr(slave, &t) == 0 && !(t.c_lflag & ICANON);
    })) << "the keyboard set the line up";

    // Two serial frames holding the flow-control bytes 0x11 and 0x13.
    const unsigned char frames[] = {0xFF, 0x01, 0x00, 0x11, 0x13, 0x00, 0x25,
                                    0xFF, 0x01, 0x00, 0x13, 0x11, 0x00, 0x25};
    // Two lowercase hex digits per byte, the form the simulator's serial data is compared in: 14
    // bytes make 28 characters, beginning "ff010011".
    std::string expected;
    for (unsigned char b : frames) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        expected += hex;
    }
    for (std::size_t at = 0; at < sizeof frames; at += 7)
        ASSERT_EQ(7, ::write(master, frames + at, 7));
    // Joins the pieces in order of arrival, so it does not matter how the frames were split on the
    // way.
    auto received = [&] {
        std::string all;
        for (const std::string& d : sim.dev->Stats().serialData)
            all += d;
        return all;
    };
    // Waits for at least the expected length, so surplus bytes end the wait as well and show up in
    // the comparison below.
    EXPECT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return received().size() >= expected.size();
        },
        8000));
    EXPECT_EQ(received(), expected);
    dlg_.reset();   // the keyboard stops before its line closes
    ::close(master);
    ::close(slave);
}

TEST_F(PtzDevsimTest, PlatformPaneTakesMovesAndPresetCallsAsPlatformCalls)
{
    Open();
    VSS_KEPT_ITEM item{};
    item.Item.nKind = 1;
    std::snprintf(item.Item.szAddress, sizeof item.Item.szAddress, "10.9.9.9");
    std::snprintf(item.Item.szNodeMac, sizeof item.Item.szNodeMac, "AA-BB");
    std::snprintf(item.Item.szName, sizeof item.Item.szName, "far dome");
    media::VideoParams v{};
    media::SetText(v.codec, "H264");
    v.width = 352;
    media::AudioParams a{};
    ASSERT_EQ(Grid().AddPlatformWatch(Grid().m_nSelWnd, item, 1, 0, &v, &a), 1);
    // Drops the calls made while the watch was set up, so the counts below cover the panel's calls
    // alone.
    vxfake::Log().Clear();

    dlg_->m_pPTZDlg->show();
    Press(1034);
    Release(1034, true);
    // No wait is needed, as the calls are logged while Press and Release deliver their events. The
    // press must give one call with the up code and 5, 5, the release one with the stop code and
    // 0, 0.
    const auto moves = vxfake::Log().CallsOf("VX_SetPtzDirection");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NE(moves[0].find(", " + std::to_string(ptz::kCodeUp) + ", 5, 5)"), std::string::npos) << moves[0];
    EXPECT_NE(moves[1].find(", " + std::to_string(ptz::kCodeStop) + ", 0, 0)"), std::string::npos) << moves[1];

    Panel().m_cmbCallPreset->setEditText("4");
    Panel().OnBnClickedBtnCallPreset();
    const auto presets = vxfake::Log().CallsOf("VX_SetPtzPreset");
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_NE(presets[0].find(", " + std::to_string(ptz::kPlatformPresetCall) + ", \"4\")"), std::string::npos)
        << presets[0];
    Grid().Pane(Grid().m_nSelWnd)->StopPlatformWatch();
}

}  // namespace
