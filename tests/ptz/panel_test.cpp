// The PTZ panel and its sub-pages at their seam with the main window: what
// reaches the selected pane (and the platform library) for each press,
// release, list choice and answer.
#include <gtest/gtest.h>

#include <QSpinBox>

#include <QComboBox>
#include <QDir>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QApplication>
#include <QMouseEvent>
#include <QTimeEdit>

#include "RecordingPtzHost.h"
#include "app/ConfigRecords.h"
#include "app/PageGlobals.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "ptz/PTZDlg.h"
#include "ptz/PTZSubPages.h"
#include "support/WaitFor.h"
#include "ui/Skin.h"

namespace {

// The expected texts are compared byte for byte, and the white space between elements differs from
// one command family to the next. Tabs come before blanks.
std::string W(int tabs, int blanks)
{
    return std::string(static_cast<std::size_t>(tabs), '\t') + std::string(static_cast<std::size_t>(blanks), ' ');
}

// The run of white space stands before each element and before the closing tag. Only the tab count
// varies between the moves: 8 for up, left and right, 9 for the diagonal and for auto.
std::string Move(const char* verb, int pan, int tilt, int tabs)
{
    const std::string r = W(tabs, 3);
    return "<xml>" + r + "<cmd>" + verb + "</cmd>" + r + "<panspeed>" + std::to_string(pan) + "</panspeed>" + r +
           "<tiltspeed>" + std::to_string(tilt) + "</tiltspeed>" + r + "</xml>";
}

// The stop sent on a release carries no speeds, unlike the stop that ends auto movement, which has
// the form built by Move.
const std::string kStop = "<xml>" + W(7, 2) + "<cmd>stop</cmd>" + W(7, 2) + "</xml>";

// The number is given as text, since the tests expect a cleaned one: typing 007 must give a preset
// of 7.
std::string Call(const char* n)
{
    return "<xml>" + W(7, 3) + "<cmd>callpreset</cmd>" + W(7, 3) + "<preset>" + n + "</preset>" + W(7, 3) + "</xml>";
}

// The panel keeps a pointer to the host, so the host is declared first: members are destroyed in
// reverse order and the panel goes while its host still exists. The host's pointer back to the
// panel can be set only once the panel is built.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This address shows up as the leading 7 in the texts that the protocol library builds.
        host.device.PtzAddr = 7;
        panel = std::make_unique<CPTZDlg>(nullptr, &host);
        host.panel = panel.get();
    }
    QPoint Centre(int id) const
    {
        QWidget* b = panel->Control(id);
        return b->mapToGlobal(QPoint(b->width() / 2, b->height() / 2));
    }
    int Press(int id)
    {
        // Id 0 stands for a point beside every button. The panel takes screen coordinates, which
        // is why Centre maps them. The result is 0 for a press on a button, -1 for none and -2
        // when auto is pressed without a device.
        const QPoint p = id ? Centre(id) : QPoint(-500, -500);
        return panel->OnMousePTZ(p.x(), p.y());
    }
    void Release(int id)
    {
        const QPoint p = id ? Centre(id) : QPoint(-500, -500);
        panel->OnMouseRelease(p.x(), p.y());
    }
    void LoadTestLibrary() { ASSERT_TRUE(host.lib.Load(QJ_PTZ_TEST_LIB)) << host.lib.LastError(); }

    RecordingPtzHost host;
    std::unique_ptr<CPTZDlg> panel;
};

using D = RecordingPtzHost::Direction;

}  // namespace

TEST_F(PanelTest, PressAndReleaseSendMoveThenStop)
{
    EXPECT_EQ(0, Press(1034));
    Release(1034);
    EXPECT_EQ((std::vector<std::string>{Move("up", 5, 5, 8), kStop}), host.sent);
    // Each entry holds a direction code and the two speeds: 1 is up and 9 is stop. The doubled
    // parentheses around the vector keep the preprocessor from splitting the macro argument at the
    // commas in the braces.
    EXPECT_EQ((std::vector<D>{{1, 5, 5}, {9, 0, 0}}), host.directions);

    // The release stops the camera wherever it happens, also off the buttons.
    host.Clear();
    Press(1036);
    Release(0);
    EXPECT_EQ((std::vector<std::string>{Move("right", 5, 5, 8), kStop}), host.sent);
    EXPECT_EQ(0, panel->IsMoving());

    host.Clear();
    Press(1063);
    // The release lands on another button than the press. It must give one stop and must not start
    // a move for the button under it.
    Release(1035);
    EXPECT_EQ((std::vector<std::string>{Move("right_down", 5, 5, 9), kStop}), host.sent);

    // Lens buttons carry no speeds; zoom in is 1041.
    host.Clear();
    // A speed is the list index plus one, so indexes 9 and 0 give 10 and 1. The lens text leaves
    // the speeds out, yet the recorded direction still has them.
    panel->m_cmbHSpeed->setCurrentIndex(9);
    panel->m_cmbVSpeed->setCurrentIndex(0);
    Press(1041);
    Release(1041);
    const std::string tele = "<xml>" + W(8, 3) + "<cmd>zoomtele</cmd>" + W(8, 3) + "</xml>";
    EXPECT_EQ((std::vector<std::string>{tele, kStop}), host.sent);
    EXPECT_EQ((std::vector<D>{{14, 10, 1}, {9, 0, 0}}), host.directions);

    // A press beside every button sends nothing and a release stays quiet.
    host.Clear();
    EXPECT_EQ(-1, Press(0));
    // A release sends a stop only while a move is under way, and the press that missed started
    // none.
    Release(0);
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(PanelTest, AutoToggleFollowsTheDevice)
{
    Press(1424);
    Release(1424);   // the toggle is not held: no stop
    EXPECT_EQ(1, host.device.PtzAuto);
    Press(1424);
    Release(1424);
    EXPECT_EQ(0, host.device.PtzAuto);
    // The second press ends auto with the verb stop in the form of a move, speeds included, so its
    // direction entry is {9, 5, 5} and not the {9, 0, 0} of a release.
    EXPECT_EQ((std::vector<std::string>{Move("auto", 5, 5, 9), Move("stop", 5, 5, 9)}), host.sent);
    EXPECT_EQ((std::vector<D>{{3, 5, 5}, {9, 5, 5}}), host.directions);

    // A move press and release after auto ends it: the next auto press starts it again.
    host.Clear();
    Press(1424);
    Press(1035);
    Release(1035);
    // The release after the left move has to clear the flag. If it stayed 1, the next press would
    // send a stop where the operator expects auto to start.
    EXPECT_EQ(0, host.device.PtzAuto);
    Press(1424);
    EXPECT_EQ((std::vector<std::string>{Move("auto", 5, 5, 9), Move("left", 5, 5, 8), kStop, Move("auto", 5, 5, 9)}),
              host.sent);

    host.Clear();
    host.hasDevice = false;
    EXPECT_EQ(-2, Press(1424));
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(PanelTest, ProtocolLibraryTextsUseThePaneAddress)
{
    LoadTestLibrary();
    Press(1041);
    // Letting go off the buttons stops the zoom here too, now with the library's own stop text.
    // With a library even the lens commands pass the speeds on.
    Release(0);
    Press(1038);
    Release(1038);
    EXPECT_EQ((std::vector<std::string>{"7:Zoom+:5:5", "7:stop:0:0", "7:Iris+:5:5", "7:stop:0:0"}), host.sent);

    // Loaded without its export: nothing is sent, not even an empty stop.
    host.Clear();
    ASSERT_TRUE(host.lib.Load(QJ_PTZ_NOEXPORT_LIB));
    // The press still counts as handled and returns 0, although no text could be built. After the
    // release the panel must not be left in the moving state.
    EXPECT_EQ(0, Press(1034));
    Release(1034);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(0, panel->IsMoving());
}

TEST_F(PanelTest, RealMouseReleaseOutsideThePanelStops)
{
    panel->show();
    QWidget* up = panel->Control(1034);
    const QPoint in(7, 7), out(900, 900);
    // The event carries the point twice, relative to the button and on the screen. Both must
    // describe the same spot, so the second is derived from the first.
    QMouseEvent press(QEvent::MouseButtonPress, in, up->mapToGlobal(in), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(up, &press);
    // The button holds the mouse: the release reaches it far outside.
    QMouseEvent release(QEvent::MouseButtonRelease, out, up->mapToGlobal(out), Qt::LeftButton, Qt::NoButton, {});
    // sendEvent delivers at once and returns after the handlers ran, so the texts can be checked
    // without waiting.
    QApplication::sendEvent(up, &release);
    EXPECT_EQ((std::vector<std::string>{Move("up", 5, 5, 8), kStop}), host.sent);
}

TEST_F(PanelTest, AdvancedList)
{
    // With no row selected the button must do nothing, so an index of -1 never turns into command
    // 0.
    panel->m_cmbAdvance->setCurrentIndex(-1);
    panel->OnBnClickedBtnAdvancePtz();
    EXPECT_TRUE(host.sent.empty());

    panel->m_cmbAdvance->setCurrentIndex(16);
    panel->OnBnClickedBtnAdvancePtz();
    EXPECT_EQ("<xml>" + W(6, 2) + "<cmd>AWBOff</cmd>" + W(6, 2) + "</xml>", host.sent.back());
    // The number reported to the host is the row index plus one: row 16 is command 17.
    EXPECT_EQ(17, host.advances.back());
    EXPECT_EQ(40, panel->m_cmbAdvance->count());

    // Library entries exist only with the library; index 5 stays XML.
    LoadTestLibrary();
    panel->AddLibraryAdvanceEntries();
    // Eighteen rows are added behind the 40 fixed ones, from Open1 at index 40 to Close9 at index
    // 57.
    ASSERT_EQ(58, panel->m_cmbAdvance->count());
    EXPECT_EQ(QString("%1%2%3").arg(LoadStr(1021)).arg(9).arg(LoadStr(1023)), panel->m_cmbAdvance->itemText(57));
    host.Clear();
    // Rows 27 and 28 are among the fixed ones and yet go through the library once it is loaded,
    // where they become its AutoScan and stop. Row 5 keeps its XML text.
    for (int i : {5, 27, 28, 40, 57}) {
        panel->m_cmbAdvance->setCurrentIndex(i);
        panel->OnBnClickedBtnAdvancePtz();
    }
    EXPECT_EQ((std::vector<std::string>{"<xml>" + W(6, 2) + "<cmd>FreezeOn</cmd>" + W(6, 2) + "</xml>",
                                        "7:AutoScan:0:0", "7:stop:0:0", "7:Open1:0:0", "7:Close9:0:0"}),
              host.sent);
    EXPECT_EQ((std::vector<int>{6, 28, 29, 41, 58}), host.advances);

    host.lib.Unload();
    host.Clear();
    // A library row has no XML text to fall back on, so without the library it sends nothing.
    panel->m_cmbAdvance->setCurrentIndex(40);
    panel->OnBnClickedBtnAdvancePtz();
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(PanelTest, CallPresetEntries)
{
    struct Case {
        const char* text;
        // The same entry means different things with and without the library: 12 becomes an XML
        // call or the library's PreCall. Scans run from 0 to 7, so s8 is refused, as is an unknown
        // word after the @ sign.
        bool library;
        std::vector<std::string> sent;
        unsigned message;   // 0 none
    } cases[] = {
        {"12", false, {Call("12")}, 0},
        {"007", false, {Call("7")}, 0},
        {"0", false, {}, 388},
        {"256", false, {}, 388},
        {"3#08:00-09:00", false, {}, 0},   // timed entries are not called, nothing empty is sent
        {"abc", false, {}, 0},
        {"12", true, {"7:PreCall:0:12"}, 0},
        {"s2@act", true, {"7:ActScan:2:0"}, 0},
        {"s0@stop", true, {"7:StopScan:0:0"}, 0},
        {"s8@act", true, {}, 384},
        {"s1@go", true, {}, 384},
        {"t@5", true, {}, 384},
    };
    for (const Case& c : cases) {
        // The host's records and the library state are set afresh for each row, so that no row
        // depends on the one before it.
        host.Clear();
        if (c.library)
            LoadTestLibrary();
        else
            host.lib.Unload();
        panel->m_cmbCallPreset->setEditText(c.text);
        panel->OnBnClickedBtnCallPreset();
        EXPECT_EQ(c.sent, host.sent) << c.text;
        if (c.message)
            EXPECT_EQ((std::vector<QString>{LoadStr(c.message)}), host.messages) << c.text;
        else
            EXPECT_TRUE(host.messages.empty()) << c.text;
    }

    // A platform channel takes the entry as typed through the platform library.
    host.Clear();
    // On such a channel the entry is neither checked nor converted: a timed patrol entry, which
    // the ordinary path would not call, is handed over as it stands.
    host.platformPane = true;
    panel->m_cmbCallPreset->setEditText("s1#10:00-11:00");
    panel->OnBnClickedBtnCallPreset();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ((std::vector<std::string>{"s1#10:00-11:00"}), host.platformPresets);
}

TEST_F(PanelTest, PresetListAnswerFillsTheListsAndAnswersTheParent)
{
    {
        // g_csConfig guards the device list. The inner scope releases it before the answer is
        // posted and handled.
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstDevInfo.clear();
        DEV_INFO cam{};
        // FromChannel(42, ...) below is matched to this record by the number 42, and the text for
        // the parent takes its address from it.
        cam.AuxPtzId = 42;
        cam.DevType = DEV_TYPE_DVS;
        std::strcpy(cam.DevId, "dvs-1");
        std::strcpy(cam.DevName, "server-3");
        std::strcpy(cam.IPAddr, "127.0.0.5");
        g_lstDevInfo.push_back(cam);
    }
    ASSERT_EQ(panel->Hwnd(), g_hPtzDlg.load());
    // The leading 4 counts the entries that follow: a plain preset 5, a timed preset 2, a patrol
    // (s) and a scan (o), each closed by a ^ sign.
    const std::string answer = "4^5^2#08:00-09:00^s1#10:00-11:00^o2#12:00-13:00^";
    PostMessage(g_hPtzDlg, WM_PTZ_RESPONSE, 0, platform::Payload::Make(PtzAnswerMsg::FromChannel(42, answer)));
    // The message is posted and not sent, so the lists fill only when the event loop runs. The
    // wait ends when the parent's answer appears.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !host.rsp.empty(); }));

    EXPECT_EQ((std::vector<int>{5, 2}), panel->m_vecPreset);
    // Only the plain preset can be called, so the call list has one row, while the delete list
    // takes all four entries. The preset page counts the timed preset too, which gives two rows.
    EXPECT_EQ(1, panel->m_cmbCallPreset->count());
    EXPECT_EQ(4, panel->m_cmbDelPreset->count());
    EXPECT_EQ(2, panel->m_pPresetDlg->m_list->rowCount());
    EXPECT_EQ("2#08:00-09:00", panel->m_pHomingDlg->RowText(0).toStdString());
    EXPECT_EQ("s1#10:00-11:00", panel->m_pPatrolDlg->RowText(0).toStdString());
    EXPECT_EQ("o2#12:00-13:00", panel->m_pScanDlg->RowText(0).toStdString());
    EXPECT_EQ(std::make_tuple(std::string("00-11-22-33-44-55:127.0.0.5"), 3, answer), host.rsp.at(0));

    // The call list keeps the row chosen at the last call across answers.
    panel->m_cmbCallPreset->setCurrentIndex(0);
    panel->OnBnClickedBtnCallPreset();
    host.Clear();
    panel->OnPtzResponse(PtzAnswerMsg::FromPlatform("2^9^5^"));
    // It is the row that is kept, not the number: row 0 showed 5 at the call and shows 9 after the
    // new answer.
    EXPECT_EQ(0, panel->m_cmbCallPreset->currentIndex());
    EXPECT_EQ("9", panel->m_cmbCallPreset->currentText().toStdString());
    EXPECT_TRUE(host.rsp.empty());   // a platform answer goes to no parent

    // A stream object's answer names the device by its id.
    panel->OnPtzResponse(PtzAnswerMsg::FromStream("dvs-1", "1^3^"));
    EXPECT_EQ(1u, host.rsp.size());

    panel->ClearPresetLists();
    EXPECT_EQ(0, panel->m_cmbCallPreset->count());
    EXPECT_EQ(0, panel->m_cmbDelPreset->count());
    EXPECT_EQ((std::vector<int>{3}), panel->m_vecPreset);   // the pages keep theirs
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    // The list is global, so it is emptied for the tests that follow.
    g_lstDevInfo.clear();
}

TEST_F(PanelTest, SubPageButtons)
{
    const std::string set = W(6, 2);
    // A null window leaves the time element out, as for a plain preset. The flag element is there
    // in both forms.
    auto setText = [&](const char* verb, int n, const char* window) {
        std::string s = "<xml>" + set + "<cmd>" + verb + "</cmd>" + set + "<preset>" + std::to_string(n) + "</preset>" +
                        set + "<flag>1</flag>";
        if (window)
            s += set + window;
        return s + set + "</xml>";
    };
    CPTZPresetDlg* presets = panel->m_pPresetDlg;
    presets->OnBnClickedAdd();
    EXPECT_EQ(setText("setpreset", 1, nullptr), host.sent.back());
    // The new preset shows at once; the next free number is offered.
    ASSERT_EQ(1, presets->m_list->rowCount());
    EXPECT_EQ("1", presets->RowText(0).toStdString());
    EXPECT_EQ(2, presets->m_spinNumber->value());
    // The operator may choose the number.
    presets->m_spinNumber->setValue(9);
    presets->OnBnClickedAdd();
    EXPECT_EQ(setText("setpreset", 9, nullptr), host.sent.back());
    EXPECT_EQ(2, presets->m_list->rowCount());
    panel->OnPtzResponse(PtzAnswerMsg::FromPlatform("4^1^2^4^3#08:00-09:00^"));
    presets->OnBnClickedAdd();   // 3 is taken by the homing entry
    // The answer takes 1, 2, 4 and, through the timed entry, 3. The lowest free number is
    // therefore 5.
    EXPECT_EQ(setText("setpreset", 5, nullptr), host.sent.back());

    // GO and Remove act on the clicked row; a row past 64 does nothing.
    presets->m_nSavedRow = 1;
    presets->OnBnClickedGo();
    EXPECT_EQ("<xml>" + W(5, 3) + "<cmd>callpreset</cmd>" + W(5, 3) + "<preset>2</preset>" + W(5, 3) + "</xml>",
              host.sent.back());
    std::string many = "70^";
    for (int i = 1; i <= 70; ++i)
        many += std::to_string(i) + "^";
    panel->OnPtzResponse(PtzAnswerMsg::FromPlatform(many));
    host.Clear();
    presets->m_nSavedRow = 66;
    presets->OnBnClickedRemove();
    EXPECT_TRUE(host.sent.empty());
    // Fewer rows move the saved row to the last one; none makes it -1.
    panel->OnPtzResponse(PtzAnswerMsg::FromPlatform("2^1^2^"));
    // Row 66 was saved while 70 rows were listed. After the answer with two rows it must point at
    // row 1, or the next button press would index past the list.
    EXPECT_EQ(1, presets->m_nSavedRow);
    panel->OnPtzResponse(PtzAnswerMsg::FromPlatform("0^"));
    EXPECT_EQ(-1, presets->m_nSavedRow);

    // Patrol needs two presets and a window that clashes with no scan.
    CPTZPatrolDlg* patrol = panel->m_pPatrolDlg;
    host.Clear();
    // The last answer was empty, so there is no preset to patrol. Go and Add each have to show the
    // message, which makes two boxes.
    patrol->OnBnClickedGo();
    patrol->OnBnClickedAdd();
    EXPECT_TRUE(host.sent.empty());
    ASSERT_EQ(2u, host.boxes.size());
    EXPECT_EQ(std::make_pair(LoadStr(1493), QString("QJ")), host.boxes[0]);

    panel->OnPtzResponse(PtzAnswerMsg::FromPlatform("3^1^2^o1#08:30-08:45^"));
    host.Clear();
    CPTZHomingDlg* homing = panel->m_pHomingDlg;
    homing->findChild<QTimeEdit*>()->setTime(QTime(8, 0));
    homing->OnBnClickedAdd();   // 08:00 to 08:00
    EXPECT_EQ(LoadStr(1492), host.boxes.at(0).first);
    QList<QTimeEdit*> pickers = patrol->findChildren<QTimeEdit*>();
    // The first picker is the start and the second the end. A window from 08:00 to 09:00 encloses
    // the scan from 08:30 to 08:45, and the message names the scan it clashes with.
    pickers[0]->setTime(QTime(8, 0));
    pickers[1]->setTime(QTime(9, 0));
    patrol->OnBnClickedAdd();
    EXPECT_EQ(LoadStr(1494) + ": o1#08:30-08:45", host.boxes.at(1).first);
    EXPECT_TRUE(host.sent.empty());
    pickers[0]->setTime(QTime(8, 45));   // touching the scan window is fine
    patrol->OnBnClickedAdd();
    EXPECT_EQ(setText("SetOrbit", 1, "<r><b>08:45</b><e>09:00</e></r>"), host.sent.back());

    CPTZScanDlg* scan = panel->m_pScanDlg;
    scan->m_nSavedRow = 0;
    scan->OnBnClickedRemove();
    EXPECT_EQ("<xml>" + W(4, 3) + "<cmd>DelScan</cmd>" + W(4, 3) + "<preset>1</preset>" + W(4, 3) + "</xml>",
              host.sent.back());
    scan->OnBnClickedButtonScanRun();
    // Without the library the run command is the one text here with no white space between its
    // elements.
    EXPECT_EQ("<xml><cmd>ScanOn</cmd></xml>", host.sent.back());
    LoadTestLibrary();
    scan->OnBnClickedButtonScanRun();
    scan->OnBnClickedButtonScanStop();
    EXPECT_EQ("7:AutoScan:0:0", host.sent[host.sent.size() - 2]);
    EXPECT_EQ("7:stop:0:0", host.sent.back());
}

TEST_F(PanelTest, Screenshot)
{
    // The lists are filled before the picture is taken, so that it shows rows and not empty pages.
    panel->OnPtzResponse(PtzAnswerMsg::FromPlatform("3^1^2^s1#08:00-09:00^"));
    panel->resize(CPTZDlg::kWidth, CPTZDlg::kHeight);
    panel->show();
    QDir dir(qEnvironmentVariable("QJ_TEST_BINARY_DIR", "."));
    // Saving an image does not create folders, so the path has to exist first. Without the
    // environment variable the picture goes under the current directory.
    dir.mkpath("screenshots/ptz");
    const QImage shot = panel->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir.filePath("screenshots/ptz/ptz_panel.png")));
}

namespace {

// The page tabs are drawn light in the client's skin, whose window text is
// light for the dark frame: their captions must still be readable.
TEST(PanelSkinTest, PageTabCaptionsAreDarkOnTheirLightTabs)
{
    // The palette belongs to the application, which all tests share. It is put back only after the
    // inner scope has destroyed the panel that was built with the skin.
    const QPalette before = qApp->palette();
    ui::ApplyClientSkin(*qApp);
    {
        RecordingPtzHost host;
        CPTZDlg panel(nullptr, &host);
        QTabWidget* tabs = panel.findChild<QTabWidget*>();
        ASSERT_TRUE(tabs);
        const QPalette& pal = tabs->tabBar()->palette();
        // Lightness runs from 0 to 255. The difference is signed, so light text on a dark tab
        // fails as well as a contrast that is too small.
        EXPECT_GT(pal.color(QPalette::Button).lightness() - pal.color(QPalette::WindowText).lightness(), 120);
    }
    qApp->setPalette(before);
}

}  // namespace
