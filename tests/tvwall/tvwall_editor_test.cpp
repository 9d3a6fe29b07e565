// The wall editor, its decoder control, the layout dialog and the page:
// drawing and the overlap rules, dragging to swap, deleting, binding, the
// decoder messages and what their answers do, tours started and stopped,
// device clean-up, and screenshots into <build>/screenshots/tvwall/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>

#include <cstdlib>

#include "TVWallTestSupport.h"
#include "devtree/DeviceListDlg.h"
#include "fakes/NullDevListHost.h"
#include "fakes/FakeDeviceControl.h"
#include "live/PatrolInfo.h"
#include "live/VideoToolbarDlg.h"
#include "platform/StringTable.h"
#include "support/WaitFor.h"
#include "tvwall/DecoderPlayList.h"
#include "tvwall/DrawTVwallDlg.h"
#include "tvwall/TVWallDlg.h"
#include "tvwall/TVWallFile.h"
#include "tvwall/TVWallManager.h"
#include "ui/ResMsgDlg.h"

using namespace tvwalltest;

namespace {

// The flag expected with each message to a decoder. Msg writes it as the fourth argument.
constexpr int kFlag = kDecoderMessageFlag;

// The middle of a cell on the 800 by 800 wall with 8 by 8 cells, column first: Cell(1, 2) is the
// point (150, 250).
QPoint Cell(int column, int row) { return QPoint(column * 100 + 50, row * 100 + 50); }

// Writes a call the way the fake control logs it, so that a whole message can be compared as one
// text. It has to match the log's form to the character: Msg(7, 5002, "") starts with
// SendMessage(7, "SYSTEM_CONTROL_MESSAGE", 5002 and ends with an empty pair of quotes.
std::string Msg(int id, int code, const std::string& xml)
{
    return "SendMessage(" + std::to_string(id) + ", \"SYSTEM_CONTROL_MESSAGE\", " + std::to_string(code) + ", " +
           std::to_string(kFlag) + ", \"" + xml + "\")";
}

// Drives the wall without a page or a network. The fake control records what the wall sends, and
// the test plays the decoder by calling OnDecoderAnswer itself, so the state between a request and
// its answer can be checked without waiting.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"dec-1", "dec-2"}) {
            DEV_INFO d = Device(name, DEV_TYPE_DECODER);
            d.AuxPtz = &ctl;
            // Both decoders have the same address, so this id is what tells their messages and
            // answers apart.
            d.AuxPtzId = ctl.AddDevice("10.0.0.1", 8091, "admin", "pw");
            g_lstDevInfo.push_back(d);
        }
        for (const char* name : {"cam-a", "cam-b"})
            g_lstDevInfo.push_back(Device(name, DEV_TYPE_IPC));
        // Adding the decoders went through the same fake, so its log is emptied to leave only what
        // the test causes.
        ctl.log.Clear();
        wall.resize(800, 800);
        wall.OnInitDialog();
        wall.SetWallRect(RECT{0, 0, 800, 800});
        // Collects each look the wall asks for on the tour button. The tests read the last one
        // after a decoder's answer.
        wall.SetPatrolLookSetter([this](int png) { looks.push_back(png); });
        wall.SetTourSource([this] { return &tours; });
    }
    void TearDown() override
    {
        // Saves may still be under way when a test ends. They are waited for here, because the
        // folder they go to is removed when the fixture is destroyed.
        wall.FlushSaves(5000);
        g_lstDevInfo.clear();
    }

    // One complete drag. It draws when it starts on free cells, but when it starts inside a
    // monitor it drags that monitor instead.
    void Draw(QPoint from, QPoint to)
    {
        wall.OnLButtonDown(from);
        wall.OnMouseMove(to);
        wall.OnLButtonUp(to);
    }
    // The monitor whose rectangle holds the point.
    MONITOR_INFO* At(QPoint p)
    {
        const int i = wall.m_model.MonitorAt({p.x(), p.y()});
        return i < 0 ? nullptr : &wall.m_model.m_lstMonitor[i];
    }
    // Binding and dropping take screen coordinates, the mouse handlers the wall's own.
    QPoint Screen(QPoint p) { return wall.mapToGlobal(p); }
    DEV_INFO* Dev(const char* name) { return FindWallDevice(name); }
    std::vector<std::string> Sent() { return ctl.log.CallsOf("SendMessage"); }
    // Waits for the saves and reads the file into a new model, so a test compares what is on disk
    // and not what the wall holds in memory.
    TVWallModel Reloaded()
    {
        EXPECT_TRUE(wall.FlushSaves(5000));
        TVWallModel m;
        LoadTVWallFile(m);
        return m;
    }

    // Declared before the wall, so the folder and its environment variable exist when the wall is
    // made and are still there when it is destroyed.
    AppDir dir{"tvwalleditor"};
    fakes::FakeDeviceControl ctl;
    CTVWallDlg wall;
    std::list<PATROL_INFO> tours;
    std::vector<int> looks;
};

TEST_F(EditorTest, DrawingAddsWholeCellMonitorsAndRefusesOverlaps)
{
    // Without a move between press and release nothing is drawn, so a plain click on a free cell
    // cannot leave a monitor behind.
    wall.OnLButtonDown(Cell(0, 0));
    wall.OnLButtonUp(Cell(0, 0));
    EXPECT_TRUE(wall.m_model.m_lstMonitor.empty()) << "a click without movement";

    // A drawing has to end at or beyond its start in both directions. One that ends further left
    // or higher up is dropped, not turned round.
    Draw(Cell(3, 3), Cell(2, 3));  // to the left
    Draw(Cell(3, 3), Cell(3, 2));  // up
    EXPECT_TRUE(wall.m_model.m_lstMonitor.empty());

    // Ten pixels stay inside the cell, yet they count as movement, so the result is a monitor of a
    // single cell.
    Draw(Cell(0, 0), Cell(0, 0) + QPoint(10, 10));  // stays in its cell
    Draw(Cell(1, 1), Cell(2, 3));
    ASSERT_EQ(wall.m_model.m_lstMonitor.size(), 2u);
    EXPECT_EQ(wall.m_model.m_lstMonitor[0].nBegin, 0);
    EXPECT_EQ(wall.m_model.m_lstMonitor[0].nEnd, 0);
    // Cells are numbered down each column: the index is column * 8 + row. The drag from (1, 1) to
    // (2, 3) therefore begins at 9 and ends at 19.
    EXPECT_EQ(wall.m_model.m_lstMonitor[1].nBegin, 1 * 8 + 1);
    EXPECT_EQ(wall.m_model.m_lstMonitor[1].nEnd, 2 * 8 + 3);
    // The corners are those of the whole cells, not the points of the drag: the near edge of cell
    // (1, 1) and the far edge of cell (2, 3), which is (3 * 100, 4 * 100).
    EXPECT_EQ(wall.m_model.m_lstMonitor[1].ptB, (WallPoint{100, 100}));
    EXPECT_EQ(wall.m_model.m_lstMonitor[1].ptE, (WallPoint{300, 400}));
    EXPECT_EQ(wall.m_model.m_lstMonitor[1].Status, kMonitorFree);

    // Taking in the bottom-left corner of the second monitor.
    Draw(Cell(0, 3), Cell(1, 4));
    // Crossing it like a plus sign: no corner of either inside the other.
    Draw(Cell(0, 2), Cell(4, 2));
    // Starting inside a monitor drags it instead of drawing.
    Draw(Cell(1, 1), Cell(5, 5));
    // None of the three drags added a monitor, so the count is still that of the two drawn before.
    EXPECT_EQ(wall.m_model.m_lstMonitor.size(), 2u);

    // A release outside the editor (the main window's) ends the drawing.
    wall.OnLButtonDown(Cell(6, 6));
    wall.OnMouseMove(Cell(7, 7));
    wall.EndDrawMonitor();
    EXPECT_EQ(wall.m_model.m_lstMonitor.size(), 3u);
    EXPECT_EQ(Reloaded().m_lstMonitor.size(), 3u);
}

TEST_F(EditorTest, DraggingSwapsContentsDeletingSendsNothing)
{
    Draw(Cell(0, 0), Cell(0, 0));
    Draw(Cell(2, 2), Cell(3, 4));
    wall.BindDecoder(Screen(Cell(0, 0)), Dev("dec-1"));
    wall.BindDecoder(Screen(Cell(2, 2)), Dev("dec-2"));
    // The state is set by hand instead of through a decoder's answer, so that any message found at
    // the end would come from the swap or the deletion.
    At(Cell(2, 2))->Status = kMonitorDecoding;
    At(Cell(2, 2))->DevName = "cam-a";

    // Pressed on the first monitor and released at (3, 3), which lies inside the second: that one
    // covers columns 2 and 3 and rows 2 to 4.
    wall.OnLButtonDown(Cell(0, 0));
    wall.OnLButtonUp(Cell(3, 3));
    // The contents changed places, the rectangles on the screen did not.
    ASSERT_NE(At(Cell(0, 0)), nullptr);
    EXPECT_EQ(At(Cell(0, 0))->DecName, "dec-2");
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorDecoding);
    EXPECT_EQ(At(Cell(0, 0))->DevName, "cam-a");
    EXPECT_EQ(At(Cell(3, 3))->DecName, "dec-1");
    EXPECT_EQ(At(Cell(3, 3))->Status, kMonitorBound);
    // The selection is now the monitor the drag ended on, with the edges of columns 2 to 3 and
    // rows 2 to 4.
    EXPECT_EQ(wall.m_rcSelMonitor, (RECT{200, 200, 400, 500}));

    // The right button deletes the monitor under it. This one counts as decoding, and still no
    // stop message goes to its decoder.
    wall.OnRButtonDown(Cell(0, 0));
    EXPECT_EQ(At(Cell(0, 0)), nullptr);
    EXPECT_TRUE(Sent().empty());
    const TVWallModel back = Reloaded();
    // The file holds the remaining monitor with the decoder it got in the swap.
    ASSERT_EQ(back.m_lstMonitor.size(), 1u);
    EXPECT_EQ(back.m_lstMonitor[0].DecName, "dec-1");
}

TEST_F(EditorTest, BindingMovesADecoderAndTheAdministrationAsksBeforeChangingIt)
{
    Draw(Cell(0, 0), Cell(0, 0));
    Draw(Cell(1, 0), Cell(1, 0));
    wall.BindDecoder(Screen(Cell(5, 5)), Dev("dec-1"));  // outside every monitor
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorFree);
    wall.BindDecoder(Screen(Cell(0, 0)), Dev("dec-1"));
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorBound);
    EXPECT_EQ(MonitorText(*At(Cell(0, 0))), LoadStr(958) + "dec-1");
    // With 0 as the second argument the call only reports, 1 for bound and 0 for not bound. The
    // check after it makes sure that the binding is still there.
    EXPECT_EQ(wall.IsDecoderBound(*Dev("dec-1"), 0), 1);
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorBound);
    EXPECT_EQ(wall.IsDecoderBound(*Dev("dec-2"), 0), 0);

    // A decoder belongs to one monitor at a time, so binding it to the second frees the first.
    // That happens on the wall alone and sends nothing.
    wall.BindDecoder(Screen(Cell(1, 0)), Dev("dec-1"));
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorFree);
    EXPECT_EQ(At(Cell(0, 0))->DecName, "");
    EXPECT_EQ(At(Cell(1, 0))->DecName, "dec-1");
    EXPECT_TRUE(Sent().empty());
    // Monitors are saved in the order they were drawn, so index 1 is the second one.
    EXPECT_EQ(Reloaded().m_lstMonitor[1].DecName, "dec-1");
}

TEST_F(EditorTest, ACameraIsShownOnlyOnceTheDecoderAccepts)
{
    Draw(Cell(0, 0), Cell(1, 1));
    wall.OnDecodeStreaming(Screen(Cell(0, 0)), Dev("cam-a"));
    EXPECT_TRUE(Sent().empty()) << "no decoder bound";
    wall.BindDecoder(Screen(Cell(0, 0)), Dev("dec-1"));

    wall.OnDecodeStreaming(Screen(Cell(0, 0)), Dev("cam-a"));
    ASSERT_EQ(Sent().size(), 1u);
    // The play list goes out as message 5001, addressed by the id of the decoder bound to the
    // monitor.
    EXPECT_EQ(Sent()[0], Msg(Dev("dec-1")->AuxPtzId, 5001, SingleCameraPlayList("cam-a")));
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorBound) << "waits for the answer";

    // A refusal keeps the monitor and tells the operator.
    wall.OnDecoderAnswer(Dev("dec-1")->AuxPtzId, 5001, -1);
    // A negative result is a refusal. The monitor stays bound, as it was before the drop, and the
    // request is over.
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorBound);
    ASSERT_NE(wall.MsgDlg(), nullptr);
    EXPECT_TRUE(wall.MsgDlg()->Text().contains("dec-1"));
    wall.MsgDlg()->OnClickOk();

    wall.OnDecodeStreaming(Screen(Cell(0, 0)), Dev("cam-a"));
    // Answers are matched by the decoder's id, so this one must not complete the request that
    // waits for dec-1.
    wall.OnDecoderAnswer(Dev("dec-2")->AuxPtzId, 5001, 0);  // another decoder's answer
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorBound);
    wall.OnDecoderAnswer(Dev("dec-1")->AuxPtzId, 5001, 0);
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorDecoding);
    // The camera's name and the new state arrive together with the accepting answer, and the
    // change is saved.
    EXPECT_EQ(At(Cell(0, 0))->DevName, "cam-a");
    EXPECT_EQ(Reloaded().m_lstMonitor[0].Status, kMonitorDecoding);

    // A decoder that cannot be reached: nothing waits, the operator is told.
    ctl.log.SetAnswer("SendMessage", -1);
    wall.OnDecodeStreaming(Screen(Cell(0, 0)), Dev("cam-b"));
    // Sending failed, so no answer will come. A request left waiting could later be completed by
    // the answer to another one.
    EXPECT_EQ(wall.PendingCount(), 0u);
    EXPECT_TRUE(wall.MsgDlg()->isVisible());
    wall.MsgDlg()->OnClickOk();
    ctl.log.SetAnswer("SendMessage", 0);
    // With an id of 0 there is no device to address, so unlike in the case before, the wall does
    // not even try to send.
    Dev("dec-1")->AuxPtzId = 0;  // its registration failed
    ctl.log.Clear();
    wall.OnDecodeStreaming(Screen(Cell(0, 0)), Dev("cam-b"));
    EXPECT_TRUE(Sent().empty());
    // After both failures the monitor still names the camera that its decoder accepted last.
    EXPECT_EQ(At(Cell(0, 0))->DevName, "cam-a");
}

TEST_F(EditorTest, ATourStartsAndStopsThroughItsAnswers)
{
    Draw(Cell(0, 0), Cell(1, 1));
    Draw(Cell(3, 3), Cell(3, 3));
    EXPECT_EQ(wall.OnPatrol(), -1) << "nothing selected";
    // A click selects the second monitor, which has no decoder. This has a text of its own, 921,
    // apart from 920 for a decoder without a tour.
    wall.OnLButtonDown(Cell(3, 3));
    wall.OnLButtonUp(Cell(3, 3));
    EXPECT_EQ(wall.OnPatrol(), -1);
    EXPECT_EQ(wall.MsgDlg()->Text(), LoadStr(921));
    wall.MsgDlg()->OnClickOk();

    // Binding selects the monitor as well: OnPatrol now speaks about dec-1 although nothing was
    // clicked in between.
    wall.BindDecoder(Screen(Cell(0, 0)), Dev("dec-1"));
    EXPECT_EQ(wall.OnPatrol(), -1);
    EXPECT_EQ(wall.MsgDlg()->Text(), LoadStr(920)) << "no tour for the decoder";
    wall.MsgDlg()->OnClickOk();

    // The wall was given the address of this list in SetUp, so the new tour counts at once.
    tours.emplace_back();
    Set(tours.back().DecodeName, "dec-1");
    PATROL_POINT_INFO p{};
    Set(p.DispMode, "0");
    Set(p.StayTime, "5");
    Set(p.DevName[0], "cam-a:MainStream");
    tours.back().lstPoint.push_back(p);
    // The same point is used again with only its source changed, so both steps have the same mode
    // and stay.
    Set(p.DevName[0], "cam-b:SubStream");
    tours.back().lstPoint.push_back(p);

    // 0 means that the request was sent, not that the tour runs: the state stays at bound until
    // the decoder accepts.
    EXPECT_EQ(wall.OnPatrol(), 0);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], Msg(Dev("dec-1")->AuxPtzId, 5001, BuildPatrolPlayList("dec-1", tours)));
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorBound);
    wall.OnDecoderAnswer(Dev("dec-1")->AuxPtzId, 5001, 0);
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorTouring);
    EXPECT_EQ(looks.back(), kPatrolLookRunning);
    // A touring monitor shows its decoder and a fixed text, but no camera, since that changes with
    // each step.
    EXPECT_EQ(MonitorText(*At(Cell(0, 0))), LoadStr(958) + "dec-1\n" + LoadStr(964));

    // A camera dropped on the touring monitor replaces the tour.
    wall.OnDecodeStreaming(Screen(Cell(0, 0)), Dev("cam-b"));
    // Starting a tour and showing a single camera are both message 5001, so the wall has to
    // remember which it asked for to set the right state.
    wall.OnDecoderAnswer(Dev("dec-1")->AuxPtzId, 5001, 0);
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorDecoding);
    EXPECT_EQ(looks.back(), kPatrolLookIdle);

    // A tour may also start from a monitor that is showing a camera. The camera shown before makes
    // the check after the stop meaningful.
    EXPECT_EQ(wall.OnPatrol(), 0);
    wall.OnDecoderAnswer(Dev("dec-1")->AuxPtzId, 5001, 0);
    ASSERT_EQ(At(Cell(0, 0))->Status, kMonitorTouring);
    ctl.log.Clear();
    // The same call that starts a tour stops it when the selected monitor is touring. It sends
    // 5002 with an empty body.
    EXPECT_EQ(wall.OnPatrol(), 0);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], Msg(Dev("dec-1")->AuxPtzId, 5002, ""));
    wall.OnDecoderAnswer(Dev("dec-1")->AuxPtzId, 5002, 0);
    // Stopping returns to idle, not to the camera shown before.
    EXPECT_EQ(At(Cell(0, 0))->Status, kMonitorBound);
    EXPECT_EQ(looks.back(), kPatrolLookIdle);
}

// Two recorders both have a "Channel-2": a monitor decoding the second's
// names its recorder, and on a monitor of one cell the longer name goes on
// onto a third line rather than losing its channel number at the edge.
TEST_F(EditorTest, AMonitorNamesTheRecorderOfItsChannelAndWrapsALongName)
{
    // The two records have the same name and channel number and differ in DevId only.
    for (const char* recorder : {"Store", "Depot"}) {
        DEV_INFO ch = Device("Channel-2", DEV_TYPE_NVR);
        Set(ch.DevId, recorder);
        ch.CurNVRChannel = 2;
        g_lstDevInfo.push_back(ch);
    }
    Draw(Cell(0, 0), Cell(0, 0) + QPoint(10, 10));
    wall.BindDecoder(Screen(Cell(0, 0)), Dev("dec-1"));
    // The last record is the one of "Depot". A lookup by name could not be relied on to choose it.
    wall.OnDecodeStreaming(Screen(Cell(0, 0)), &g_lstDevInfo.back());
    wall.OnDecoderAnswer(Dev("dec-1")->AuxPtzId, 5001, 0);
    ASSERT_EQ(At(Cell(0, 0))->Status, kMonitorDecoding);
    // For a recorder's channel the id is put before the name, which makes "Depot-Channel-2".
    EXPECT_EQ(MonitorText(*At(Cell(0, 0))), LoadStr(958) + "dec-1\n" + LoadStr(959) + "Depot-Channel-2");

    // The lowest red text pixel inside the monitor's cell (its selection
    // frame, red too, runs along the cell's edges).
    const QImage img = wall.grab().toImage();
    // Rows are read from the top, so the last match is the lowest one. With no red pixel at all
    // the value stays -1 and the check below fails.
    int lowest = -1;
    for (int y = 5; y < 95; ++y)
        for (int x = 5; x < 95; ++x) {
            // The limits are wide enough to take in the softened edges of the letters as well as
            // pure red.
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110)
                lowest = y;
        }
    // Two lines of text end about two line heights below the top. With a line height of 16 the
    // limit is 35, and red below that belongs to a third line.
    EXPECT_GT(lowest, 3 + 2 * wall.fontMetrics().lineSpacing()) << "the name's end on a third line";
}

// A renamed camera stays the source of its monitor and a renamed decoder its
// decoder, saved at once: the wall read back keeps both.
TEST_F(EditorTest, RenamedDevicesKeepTheirMonitors)
{
    Draw(Cell(0, 0), Cell(0, 0));
    wall.BindDecoder(Screen(Cell(0, 0)), Dev("dec-1"));
    wall.OnDecodeStreaming(Screen(Cell(0, 0)), Dev("cam-a"));
    wall.OnDecoderAnswer(Dev("dec-1")->AuxPtzId, 5001, 0);
    ASSERT_EQ(At(Cell(0, 0))->DevName, "cam-a");
    // The wall is saved with the old names first, so the file read later shows that the renames
    // caused a save of their own.
    ASSERT_TRUE(wall.FlushSaves(5000));

    // The device record takes the new name first, and then the wall is told the id with the old
    // and the new name. From then on the wall can find the device only by the new name.
    std::snprintf(Dev("cam-a")->DevName, sizeof(DEV_INFO::DevName), "cam-renamed");
    wall.RenameDevice("id-cam-a", "cam-a", "cam-renamed");
    std::snprintf(Dev("dec-1")->DevName, sizeof(DEV_INFO::DevName), "dec-renamed");
    wall.RenameDevice("id-dec-1", "dec-1", "dec-renamed");
    EXPECT_EQ(At(Cell(0, 0))->DevName, "cam-renamed");
    EXPECT_EQ(At(Cell(0, 0))->DecName, "dec-renamed");
    const TVWallModel read = Reloaded();
    ASSERT_EQ(read.m_lstMonitor.size(), 1u);
    EXPECT_EQ(read.m_lstMonitor[0].DevName, "cam-renamed");
    // The id stays the same through the rename, and it is saved beside the new name.
    EXPECT_EQ(read.m_lstMonitor[0].DevId, "id-cam-a");
    EXPECT_EQ(read.m_lstMonitor[0].DecName, "dec-renamed");
    EXPECT_EQ(read.m_lstMonitor[0].Status, kMonitorDecoding);
}

// A monitor of an older wall file names its source by name alone: it follows
// its camera's rename too, and is saved with the camera's id from then on.
TEST_F(EditorTest, AMonitorOfAnOlderFileFollowsItsCamerasRename)
{
    Draw(Cell(0, 0), Cell(0, 0));
    // Set by hand to look like a monitor from an older file: a name without an id.
    At(Cell(0, 0))->DevName = "cam-b";
    At(Cell(0, 0))->DevId.clear();
    // With no id to go by, the source is found by its name.
    ASSERT_EQ(FindWallSource(*At(Cell(0, 0))), Dev("cam-b"));

    std::snprintf(Dev("cam-b")->DevName, sizeof(DEV_INFO::DevName), "cam-b-renamed");
    wall.RenameDevice("id-cam-b", "cam-b", "cam-b-renamed");
    EXPECT_EQ(At(Cell(0, 0))->DevName, "cam-b-renamed");
    const TVWallModel read = Reloaded();
    ASSERT_EQ(read.m_lstMonitor.size(), 1u);
    EXPECT_EQ(read.m_lstMonitor[0].DevName, "cam-b-renamed");
    // The rename is also the moment when the id is filled in, so from now on the monitor no longer
    // depends on the name alone.
    EXPECT_EQ(read.m_lstMonitor[0].DevId, "id-cam-b");
}

TEST_F(EditorTest, DeletedDevicesAreLookedUpNeverReachedThroughStaleRecords)
{
    Draw(Cell(0, 0), Cell(0, 0));
    Draw(Cell(1, 0), Cell(1, 0));
    for (QPoint c : {Cell(0, 0), Cell(1, 0)}) {
        // The middle of column 0 is at x 50 and that of column 1 at 150, so the comparison gives
        // the first monitor dec-1 and the second dec-2.
        wall.BindDecoder(Screen(c), Dev(c.x() < 100 ? "dec-1" : "dec-2"));
        wall.OnDecodeStreaming(Screen(c), Dev("cam-a"));
    }
    wall.OnDecoderAnswer(Dev("dec-1")->AuxPtzId, 5001, 0);
    wall.OnDecoderAnswer(Dev("dec-2")->AuxPtzId, 5001, 0);
    ASSERT_EQ(At(Cell(1, 0))->DevName, "cam-a");

    // Both monitors showing the camera lose it.
    wall.ClearSourceDevice("id-cam-a");
    EXPECT_EQ(At(Cell(0, 0))->DevName, "");
    EXPECT_EQ(At(Cell(1, 0))->DevName, "");
    // Only the name of the source is cleared. Nothing was said to the decoder, so the state
    // remains decoding.
    EXPECT_EQ(At(Cell(1, 0))->Status, kMonitorDecoding);

    // The list changes under the wall (records move, one is erased): the
    // wall finds what is left by name.
    g_lstDevInfo.erase(g_lstDevInfo.begin());  // dec-1
    g_lstDevInfo.push_back(Device("cam-c", DEV_TYPE_IPC));
    // The name of the erased decoder is no longer found, so its place in the text is empty, and so
    // is that of the cleared camera.
    EXPECT_EQ(MonitorText(*At(Cell(0, 0))), LoadStr(958) + "\n" + LoadStr(959));
    ctl.log.Clear();
    // The monitor still names dec-1, but no such record exists any more. Nothing is sent and the
    // operator gets a message instead.
    wall.OnDecodeStreaming(Screen(Cell(0, 0)), Dev("cam-b"));
    EXPECT_TRUE(Sent().empty());
    wall.MsgDlg()->OnClickOk();
    // The record of dec-2 is no longer where it was when it was bound. The message still goes out,
    // because the decoder is looked up again by name.
    wall.OnDecodeStreaming(Screen(Cell(1, 0)), Dev("cam-c"));
    EXPECT_EQ(Sent().size(), 1u);
    // Painting looks up the devices too, so the wall is drawn once with the changed list.
    wall.update();
    QApplication::processEvents();
}

TEST_F(EditorTest, TheLayoutDialogAsksStopsTheDecodersAndDropsTheMonitors)
{
    CDrawTVwallDlg dlg(&wall);
    dlg.Create(nullptr);
    int asked = 0;
    bool answer = false;
    // Stands in for the question box, which would otherwise wait for a person. It counts the
    // questions and gives the answer the test has set.
    dlg.SetConfirm([&](const QString& q) {
        ++asked;
        EXPECT_EQ(q, LoadStr(39432));
        return answer;
    });
    dlg.OnInitDialog();
    // The box for the rows stands for m_nTVWallX and the one for the columns for m_nTVWallY. This
    // is also why a cell's index is column * m_nTVWallX + row.
    EXPECT_EQ(dlg.Rows()->currentText(), "8");

    // Without monitors nothing is asked.
    dlg.Rows()->setCurrentIndex(3);
    dlg.OnOK();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(wall.m_nTVWallX, 4);
    // Back to 8 rows, because Cell() assumes cells of 100 pixels.
    wall.m_nTVWallX = 8;
    wall.ResetLayout();

    Draw(Cell(0, 0), Cell(1, 1));
    wall.BindDecoder(Screen(Cell(0, 0)), Dev("dec-1"));
    wall.OnDecodeStreaming(Screen(Cell(0, 0)), Dev("cam-a"));
    wall.OnDecoderAnswer(Dev("dec-1")->AuxPtzId, 5001, 0);
    ctl.log.Clear();

    dlg.OnInitDialog();
    dlg.OnOK();  // the same numbers: still a new layout, so it asks
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(wall.m_model.m_lstMonitor.size(), 1u) << "No keeps everything";
    EXPECT_TRUE(Sent().empty());

    answer = true;
    // The boxes start at 1, so index 19 is 20 columns, and with the 8 rows that makes 160 cells.
    dlg.Columns()->setCurrentIndex(19);
    dlg.OnOK();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(wall.m_model.m_lstMonitor.empty());
    EXPECT_EQ(wall.m_nTVWallY, 20);
    EXPECT_EQ(wall.m_model.m_lstCell.size(), 160u);
    // A new layout stops the decoder of the monitor it drops, unlike a deletion with the right
    // button, which sends nothing.
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], Msg(Dev("dec-1")->AuxPtzId, 5002, ""));
    const TVWallModel back = Reloaded();
    EXPECT_TRUE(back.m_lstMonitor.empty());
    EXPECT_EQ(back.m_nTVWallY, 20);

    // A size the boxes do not offer leaves a box empty; OK never makes it 0.
    wall.m_nTVWallX = 0;
    // No entry stands for 0, so the box has no current entry, which is index -1.
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Rows()->currentIndex(), -1);
    dlg.OnOK();
    // An empty box counts as 1. With the 20 columns kept from before that gives 20 cells.
    EXPECT_EQ(wall.m_nTVWallX, 1);
    EXPECT_EQ(wall.m_model.m_lstCell.size(), 20u);
}

// ---- the page and screenshots -----------------------------------------


void Shot(QWidget& w, const QString& name)
{
    // Without the variable, as in a direct run, the pictures go below the current folder.
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    QDir dir(QString::fromUtf8(bin ? bin : "."));
    dir.mkpath(QStringLiteral("screenshots/tvwall"));
    EXPECT_TRUE(w.grab().toImage().save(dir.filePath(QStringLiteral("screenshots/tvwall/") + name)));
}

// For tests of the whole page. The string table belongs to the process, so TearDown puts the
// built-in one back for the tests that follow.
class PageTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_lstDevInfo.clear();
        platform::UseBuiltInTable();
    }
    AppDir dir{"tvwallpage"};
};

TEST_F(PageTest, OnAnExtendedScreenTheWallLeavesRoomForTheListAndToolbar)
{
    CTVWallManager page(RECT{235, 108, 1272, 1014});
    page.setGeometry(0, 0, 1037, 906);
    page.Create(nullptr, nullptr, std::make_unique<NullDevListHost>());
    // The rectangle passed in is in screen coordinates, the editor's in those of the page: 1272 -
    // 235 is 1037 and 1014 - 108 is 906. With no list shown, the editor fills it all.
    EXPECT_EQ(page.WallDlg()->geometry(), QRect(0, 0, 1037, 906));
    EXPECT_EQ(page.WallDlg()->m_rcWall, (RECT{0, 0, 1037, 906}));

    page.ShowDeviceList(1);
    page.SetWallRect(RECT{1920, 0, 3840, 1080});
    page.setGeometry(0, 0, 1920, 1080);
    page.show();
    EXPECT_EQ(page.m_rcWall, (RECT{1920, 0, 3840, 1080}));
    // The list is 220 wide and is followed by a gap of 5, and the toolbar is 40 high, so the
    // editor starts at (225, 40) and gets the rest.
    EXPECT_EQ(page.WallDlg()->geometry(), QRect(225, 40, 1920 - 225, 1080 - 40));
    EXPECT_TRUE(page.Toolbar()->isVisible());
    EXPECT_EQ(page.Toolbar()->m_nTvWallMode, 1);
    EXPECT_TRUE(page.DeviceList()->isVisible());
    EXPECT_EQ(page.DeviceList()->m_nOwnerKind, 4);
    EXPECT_EQ(page.DeviceList()->geometry(), QRect(0, 40, 220, 1040));
    Shot(page, "page_extended_screen_1920x1080.png");

    // The way back matters too: the toolbar has to go and the editor has to take its room again.
    page.ShowDeviceList(0);
    page.SetWallRect(RECT{0, 0, 1037, 906});
    page.setGeometry(0, 0, 1037, 906);
    EXPECT_FALSE(page.Toolbar()->isVisible());
    EXPECT_EQ(page.WallDlg()->geometry(), QRect(0, 0, 1037, 906));
}

TEST_F(PageTest, ScreenshotsInBothLanguagesAndSizes)
{
    g_lstDevInfo = {Device("decoder-1", DEV_TYPE_DECODER), Device("decoder-2", DEV_TYPE_MULTI_DECODER),
                    Device("Gate camera", DEV_TYPE_IPC)};
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    // Two sizes in each language: 1123 by 650 and 1677 by 962.
    struct Run { const char* lang; QSize size; } runs[] = {
        {"en", {1366 - 243, 768 - 118}}, {"en", {1920 - 243, 1080 - 118}},
        {"zh_CN", {1366 - 243, 768 - 118}}, {"zh_CN", {1920 - 243, 1080 - 118}},
    };
    for (const Run& r : runs) {
        // The language is chosen before the page and the dialog are made, so that both are built
        // with its texts.
        if (std::string(r.lang) == "en")
            platform::LoadLanguagePack(QString::fromUtf8(bin ? bin : ".") + "/bin/strings/en");
        else
            platform::UseBuiltInTable();
        // A wall saved by the run before would be loaded into the new page, and the monitors added
        // below would overlap it.
        std::filesystem::remove(dir.WallFile());
        CTVWallManager page(RECT{0, 0, r.size.width(), r.size.height()});
        page.resize(r.size);
        page.Create(nullptr, nullptr, std::make_unique<NullDevListHost>());
        page.show();
        CTVWallDlg& wall = *page.WallDlg();
        TVWallModel& m = wall.m_model;
        // Puts a monitor straight into the model by column and row. With 8 rows, (2, 0) to (4, 2)
        // is cells 16 to 34. A failed ASSERT in here leaves only the lambda, not the test.
        auto add = [&](int c1, int r1, int c2, int r2, int status, const char* dec, const char* cam) {
            const int b = c1 * m.m_nTVWallX + r1, e = c2 * m.m_nTVWallX + r2;
            ASSERT_TRUE(m.AddMonitor(b, e, m.m_lstCell[b].ptB, m.m_lstCell[e].ptE));
            m.m_lstMonitor.back().Status = status;
            m.m_lstMonitor.back().DecName = dec;
            m.m_lstMonitor.back().DevName = cam;
        };
        // One monitor in each of the four states, so that a single picture shows them all.
        add(0, 0, 1, 1, kMonitorBound, "decoder-1", "");
        add(2, 0, 4, 2, kMonitorDecoding, "decoder-2", "Gate camera");
        add(0, 3, 1, 4, kMonitorTouring, "decoder-1", "");
        add(5, 5, 7, 7, kMonitorFree, "", "");
        // The selection is set by hand round the second monitor, the decoding one, so the picture
        // shows the frame as well.
        wall.m_rcSelMonitor = RECT{m.m_lstMonitor[1].ptB.x, m.m_lstMonitor[1].ptB.y, m.m_lstMonitor[1].ptE.x,
                                   m.m_lstMonitor[1].ptE.y};
        Shot(page, QString("page_%1_%2x%3.png").arg(r.lang).arg(r.size.width()).arg(r.size.height()));

        CDrawTVwallDlg dlg(&wall);
        dlg.Create(nullptr);
        dlg.show();
        Shot(dlg, QString("layout_dialog_%1.png").arg(r.lang));
        // Every label shows its whole text.
        for (QLabel* l : dlg.findChildren<QLabel*>())
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
        // Waits until nothing is being written any more, because the next run removes the file at
        // its start.
        wall.FlushSaves(5000);
    }
}

}  // namespace
