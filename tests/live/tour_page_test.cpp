// The tour page and its point editor: the editor's refusals and how it fills
// its slots and rows, and the page's round trip through the tour file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <cstring>

#include "app/ConfigDocument.h"
#include "app/ConfigTestEnv.h"
#include "live/AddPatrolDlg.h"
#include "live/ConfigPatrol.h"
#include "live/TourPageHost.h"
#include "platform/StringTable.h"
#include "support/WaitFor.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

using testsupport::WaitFor;

namespace {

// A tree of a root, two cameras, a recorder's own entry and a platform
// channel; item text is the tour text, the kind rides in the item's data.
struct RecordingHost : TourPageHost {
    void ShowMessage(const QString& text) override { messages.push_back(text); }
    void FillTourTree(QTreeWidget* tree) override
    {
        auto* root = new QTreeWidgetItem(tree, {"Device List"});
        // Just the first entry names std::pair; the others take their type from it. The position
        // in this list is the index that Item() expects, so 3 is the recorder's own entry and 4
        // the platform channel.
        for (auto [text, kind] : {std::pair{"cam-a", TourPick::Device}, {"cam-b", TourPick::Device},
                                  {"10.0.0.9:ch-1", TourPick::Device}, {"", TourPick::None},
                                  {"00-11:ch-9", TourPick::Platform}}) {
            auto* item = new QTreeWidgetItem(root, {text});
            item->setData(0, Qt::UserRole, static_cast<int>(kind));
        }
    }
    TourPick PickTourItem(const QTreeWidgetItem* item) override
    {
        TourPick pick;
        // The root has no parent, so a click on it returns a pick as constructed, with neither
        // kind nor text set.
        if (item->parent()) {
            pick.kind = static_cast<TourPick::Kind>(item->data(0, Qt::UserRole).toInt());
            pick.text = item->text(0).toStdString();
        }
        return pick;
    }
    QTreeWidgetItem* Item(CAddPatrolDlg& dlg, int index) { return dlg.m_tree->topLevelItem(0)->child(index); }
    std::vector<QString> messages;
};

// Builds a tour with a single point. disp stays empty for a pane tour and holds the picture mode
// for a decoder tour.
PATROL_INFO Tour(const char* name, const char* disp, const char* dev)
{
    PATROL_INFO t;
    std::strcpy(t.DecodeName, name);
    PATROL_POINT_INFO p{};
    std::strcpy(p.DispMode, disp);
    std::strcpy(p.StayTime, "10");
    std::strcpy(p.DevName[0], dev);
    t.lstPoint.push_back(p);
    return t;
}

// Sends the focus event directly, so the editor need not be shown or active for its slot to react.
void Focus(QWidget* w)
{
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(w, &in);
}

std::vector<QString> Row(CReportCtrl& list, int row)
{
    std::vector<QString> out;
    for (int c = 0; c < list.GetColumnCount(); ++c)
        out.push_back(list.GetItemText(row, c));
    // Only empty cells at the end are dropped. A gap between two slots stays as an empty text, so
    // the slot positions can still be compared.
    while (!out.empty() && out.back().isEmpty())
        out.pop_back();
    return out;
}

class TourEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Eighteen columns: the two leading cells and sixteen picture slots, the most that a
        // decoder point fills.
        list.SetHeadings("a,50;b,50;c,50;d,50;e,50;f,50;g,50;h,50;i,50;j,50;k,50;l,50;m,50;n,50;o,50;p,50;q,50;r,50");
    }
    // Every editor made here works on the same list and tours, so rows added by one are visible to
    // the next. devType 0 is a pane tour, 2 and 5 are decoders; row matters when modify is set.
    std::unique_ptr<CAddPatrolDlg> Editor(int devType, int modify = 0, int row = 0)
    {
        return std::make_unique<CAddPatrolDlg>(devType, modify, row, &list, &host, &tours);
    }
    RecordingHost host;
    CReportCtrl list;
    std::list<PATROL_INFO> tours;
};

using TourPage = ConfigTest;

}  // namespace

TEST_F(TourEditor, StayTimeMustBeAtLeastTenSeconds)
{
    auto dlg = Editor(0);
    EXPECT_EQ("10", dlg->m_editStay->text());
    dlg->m_editSlot[0]->setText("cam-a");
    struct Case {
        const char* stay;
        // The accepted case stands last because a successful add empties the slot, and the cases
        // after it would then fail for lack of a camera.
        UINT refusal;  // 0: accepted
    } cases[] = {{"", 39187}, {"9", 39188}, {"0", 39188}, {"10", 0}};
    for (const Case& c : cases) {
        host.messages.clear();
        const int rows = list.GetItemCount();
        // setText goes past the validator, so the refusals checked here come from the Add button
        // alone.
        dlg->m_editStay->setText(c.stay);
        dlg->m_btnAdd->click();
        if (c.refusal) {
            EXPECT_EQ((std::vector<QString>{LoadStr(c.refusal)}), host.messages) << c.stay;
            EXPECT_EQ(rows, list.GetItemCount()) << c.stay;
        } else {
            EXPECT_TRUE(host.messages.empty());
            // The new row is appended, so its index is the count taken before the click.
            EXPECT_EQ((std::vector<QString>{"cam-a", "10"}), Row(list, rows));
        }
    }
    EXPECT_FALSE(dlg->m_editStay->validator() == nullptr);  // digits only
}

TEST_F(TourEditor, TreeClicksFillSlotsInTurnOrTheFocusedSlot)
{
    auto dlg = Editor(5);
    EXPECT_TRUE(dlg->m_option[1]->isChecked());  // a new decoder point shows four pictures
    dlg->m_option[2]->click();                   // nine
    for (int i : {0, 1, 2})
        dlg->OnTreeClick(host.Item(*dlg, i));
    EXPECT_EQ("cam-a", dlg->m_editSlot[0]->text());
    EXPECT_EQ("cam-b", dlg->m_editSlot[1]->text());
    EXPECT_EQ("10.0.0.9:ch-1", dlg->m_editSlot[2]->text());

    // Index 4 is the fifth slot. Focus pins the clicks to it: the second pick replaces the first,
    // and the empty slot at index 3 is not filled in turn.
    Focus(dlg->m_editSlot[4]);
    dlg->OnTreeClick(host.Item(*dlg, 0));
    dlg->OnTreeClick(host.Item(*dlg, 1));
    EXPECT_EQ("cam-b", dlg->m_editSlot[4]->text());
    EXPECT_TRUE(dlg->m_editSlot[3]->text().isEmpty());

    dlg->OnTreeClick(host.Item(*dlg, 3));  // a recorder's own entry: nothing
    dlg->OnTreeClick(host.Item(*dlg, 4));  // a platform channel: not for decoders
    dlg->OnTreeClick(dlg->m_tree->topLevelItem(0));
    EXPECT_EQ("cam-b", dlg->m_editSlot[4]->text());
    EXPECT_EQ("cam-a", dlg->m_editSlot[0]->text());

    Focus(dlg->m_editSlot[6]);
    dlg->m_option[1]->click();  // nine to four with slot 7 focused: slot 4 takes the clicks
    // m_nFocusSlot counts from one, while m_editSlot counts from zero. Four pictures leave indexes
    // 0 to 3 usable, so the focus falls back from slot 7 to slot 4, the last of them.
    EXPECT_EQ(4, dlg->m_nFocusSlot);
    EXPECT_FALSE(dlg->m_editSlot[6]->isEnabled());
    EXPECT_EQ("cam-b", dlg->m_editSlot[4]->text());  // texts in disabled slots stay

    auto pane = Editor(0);
    pane->OnTreeClick(host.Item(*pane, 4));
    EXPECT_EQ("00-11:ch-9", pane->m_editSlot[0]->text());  // platform channels always land in slot 1
    // A pane tour shows one picture at a time, so neither the picture count nor the stream can be
    // chosen.
    for (QRadioButton* o : pane->m_option)
        EXPECT_FALSE(o->isEnabled());
    EXPECT_FALSE(pane->m_cmbStream[0]->isEnabled());
}

TEST_F(TourEditor, DecoderRowsCarryTheirStreamsAndRefuseDuplicates)
{
    auto two = Editor(2);  // a decoder of four sub streams
    EXPECT_FALSE(two->m_option[2]->isEnabled());
    EXPECT_FALSE(two->m_option[3]->isEnabled());
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(1, two->m_cmbStream[k]->currentIndex());
        EXPECT_FALSE(two->m_cmbStream[k]->isEnabled());
    }
    two->m_btnAdd->click();
    EXPECT_EQ((std::vector<QString>{LoadStr(39189)}), host.messages);   // every slot empty
    // The blanks are there on purpose: the text is trimmed before it is compared, so this and the
    // third slot are the same camera.
    two->m_editSlot[0]->setText(" cam-a ");
    two->m_editSlot[2]->setText("cam-a");
    host.messages.clear();
    two->m_btnAdd->click();
    EXPECT_EQ((std::vector<QString>{"cam-a" + LoadStr(1467)}), host.messages);
    EXPECT_EQ(0, list.GetItemCount());
    two->m_editSlot[2]->setText("10.0.0.9:ch-1");
    host.messages.clear();
    two->m_btnAdd->click();   // two empty slots are no duplicate
    EXPECT_TRUE(host.messages.empty());
    // The first cell is the picture mode: the four options write 0, 1, 9 and 16, so four pictures
    // appear as "1". Slot texts get the stream as a suffix, and the empty second slot keeps its
    // cell.
    EXPECT_EQ((std::vector<QString>{"1", "10", "cam-a:SubStream", "", "10.0.0.9:ch-1:SubStream"}), Row(list, 0));

    auto five = Editor(5);
    five->m_option[2]->click();
    five->m_editSlot[0]->setText("cam-a");
    five->m_editSlot[1]->setText("cam-b");
    five->m_cmbStream[1]->setCurrentIndex(1);
    // cam-a already stands in row 0, yet it is accepted: for a decoder the duplicates are looked
    // for within one point, not across rows.
    five->m_btnAdd->click();
    EXPECT_EQ((std::vector<QString>{"9", "10", "cam-a:MainStream", "cam-b:SubStream"}), Row(list, 1));
    five->m_option[3]->click();   // sixteen: every picture from its sub stream
    // Has no effect on the row: with sixteen pictures cam-a is still written as a sub stream. The
    // names from the point before are still in their slots, since a decoder's editor keeps them
    // after an add.
    five->m_cmbStream[0]->setCurrentIndex(0);
    five->m_editSlot[15]->setText("x");
    five->m_btnAdd->click();
    EXPECT_EQ((std::vector<QString>{"16", "10", "cam-a:SubStream", "cam-b:SubStream", "", "", "", "", "", "", "", "",
                                    "", "", "", "", "", "x:SubStream"}),
              Row(list, 2));

    // Modify: the row's texts back in their slots; empty cells show sub streams.
    auto modify = Editor(5, 1, 1);
    EXPECT_TRUE(modify->m_option[2]->isChecked());
    EXPECT_EQ("10", modify->m_editStay->text());
    EXPECT_EQ("cam-a", modify->m_editSlot[0]->text());
    // The suffix in the cell is split off again: ":MainStream" selects index 0 and ":SubStream"
    // index 1, and the slot shows the bare name.
    EXPECT_EQ(0, modify->m_cmbStream[0]->currentIndex());
    EXPECT_EQ(1, modify->m_cmbStream[1]->currentIndex());
    EXPECT_TRUE(modify->m_editSlot[2]->text().isEmpty());
    EXPECT_EQ(1, modify->m_cmbStream[2]->currentIndex());
    // Going down to one picture drops cam-b from the row, though its text was in the second slot
    // when the editor opened.
    modify->m_option[0]->click();
    modify->m_editStay->setText("15");
    modify->m_btnAdd->click();
    // A successful change closes the editor, in contrast to an add, after which it stays open for
    // more points.
    EXPECT_EQ(QDialog::Accepted, modify->result());
    EXPECT_EQ((std::vector<QString>{"0", "15", "cam-a:MainStream"}), Row(list, 1));
}

TEST_F(TourEditor, AChannelStandsInOnePaneTourPointOnly)
{
    // The same kind of clash in two sorts of tour: the pane tour blocks its camera for this
    // editor, the decoder tour does not.
    tours = {Tour("PlayerEx2-5", "", "cam-a"), Tour("decoder", "1", "cam-b:SubStream")};
    auto dlg = Editor(0);
    dlg->m_editSlot[0]->setText("cam-a");   // in a pane tour of another screen
    dlg->m_btnAdd->click();
    EXPECT_EQ((std::vector<QString>{LoadStr(39190)}), host.messages);
    dlg->m_editSlot[0]->setText("cam-b");   // only in a decoder tour
    dlg->m_btnAdd->click();
    EXPECT_EQ(1, list.GetItemCount());

    // Modifying keeps its own text without a refusal; the stay time starts empty.
    list.InsertItem(1, "cam-a");
    list.SetItemText(1, 1, "30");
    auto modify = Editor(0, 1, 1);
    EXPECT_EQ("cam-a", modify->m_editSlot[0]->text());
    EXPECT_TRUE(modify->m_editStay->text().isEmpty());
    host.messages.clear();
    // An empty stay time is refused for a changed row as well, although the row held 30 before.
    modify->m_btnAdd->click();
    EXPECT_EQ((std::vector<QString>{LoadStr(39187)}), host.messages);
    modify->m_editStay->setText("20");
    host.messages.clear();
    // cam-a still stands in the tour of the other screen. The change is accepted because the text
    // is the row's own, not because the camera is free.
    modify->m_btnAdd->click();
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ((std::vector<QString>{"cam-a", "20"}), Row(list, 1));
}

TEST_F(TourPage, ToursSurviveARestartAndAnEmptiedTourLeavesTheFile)
{
    RecordingHost host;
    {
        // The inner scope ends this page before a second one is built, so whatever the second page
        // knows comes from the file.
        CConfigPatrol page(&host);
        EXPECT_TRUE(fs::exists(Config("PatrolInfo.xml")));  // first start: the default file
        EXPECT_EQ(64, page.m_lstNames->count());
        EXPECT_STREQ("Player-1", page.m_szCurPatrol);
        EXPECT_EQ(0, page.m_lstPoints->GetItemCount());

        page.m_optScreen[2]->click();              // ScreenEx2
        // Rows count from zero and tour names from one, so row 6 is number 7.
        page.m_lstNames->setCurrentRow(6);         // PlayerEx2-7
        EXPECT_STREQ("PlayerEx2-7", page.m_szCurPatrol);
        // Takes the place of the editor's modal run. The page calls it with a finished dialog, and
        // the lambda presses the buttons a user would.
        page.m_fnRunEditor = [](CAddPatrolDlg& dlg) {
            dlg.m_editSlot[0]->setText(QString::fromUtf8("大门"));
            // The stay time is left at the editor's 10 for this first point; the second sets 25.
            dlg.m_btnAdd->click();
            dlg.m_editSlot[0]->setText("10.0.0.9:ch-1");
            dlg.m_editStay->setText("25");
            dlg.m_btnAdd->click();
            return 0;
        };
        page.m_btnAdd->click();
        EXPECT_EQ(2, page.m_lstPoints->GetItemCount());
        EXPECT_TRUE(page.m_lstPatrol.empty());     // the tour changes at Save only
        page.m_btnSave->click();
        // The result of a save reaches the host some time after the click, so the message is
        // waited for.
        ASSERT_TRUE(WaitFor([&] { return !host.messages.empty(); }));
        EXPECT_EQ((std::vector<QString>{LoadStr(39176)}), host.messages);
        // The file may be read and written by its owner alone.
        EXPECT_EQ(0600u, FileMode(Config("PatrolInfo.xml")));
    }
    host.messages.clear();
    CConfigPatrol page(&host);
    ASSERT_EQ(1u, page.m_lstPatrol.size());
    // A new page starts at the first tour again, so screen and name have to be chosen before the
    // points show.
    page.m_optScreen[2]->click();
    page.m_lstNames->setCurrentRow(6);
    ASSERT_EQ(2, page.m_lstPoints->GetItemCount());
    EXPECT_EQ(QString::fromUtf8("大门"), page.m_lstPoints->GetItemText(0, 0));   // no suffix on pane tours
    EXPECT_EQ("10.0.0.9:ch-1", page.m_lstPoints->GetItemText(1, 0));
    EXPECT_EQ("25", page.m_lstPoints->GetItemText(1, 1));

    // Delete both rows and save: the tour leaves; saving again writes nothing, says nothing.
    page.m_lstPoints->SelectItem(1, true);
    EXPECT_TRUE(page.m_btnDelete->isEnabled());
    page.m_btnDelete->click();
    // Only one row was selected by hand. The second press works because a row is again selected
    // after the first deletion.
    page.m_btnDelete->click();
    EXPECT_EQ(0, page.m_lstPoints->GetItemCount());
    page.m_btnSave->click();
    ASSERT_TRUE(WaitFor([&] { return !host.messages.empty(); }));
    EXPECT_TRUE(page.m_lstPatrol.empty());
    EXPECT_EQ(std::string::npos, ReadBytes(Config("PatrolInfo.xml")).find("<Patrol>"));
    host.messages.clear();
    page.m_btnSave->click();
    ASSERT_TRUE(page.FlushSaves(5000));
    // A message from the save would be posted to this thread. Waiting for the saves and then
    // running the events makes the empty list below mean something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(TourPage, DecoderToursAndAFailedSave)
{
    RecordingHost host;
    {
        // Without decoders the second tab names no tour: Save does nothing.
        CConfigPatrol empty(&host);
        empty.m_tab->setCurrentIndex(1);
        EXPECT_EQ(0, empty.m_lstNames->count());
        // -1 is the answer when no tour is named. The button takes the same way and must stay
        // silent too.
        EXPECT_EQ(-1, empty.SavePatrolInfo());
        empty.m_btnSave->click();
        ASSERT_TRUE(empty.FlushSaves(5000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(host.messages.empty());
    }
    DEV_INFO dec{};
    dec.DevType = DEV_TYPE_MULTI_DECODER;
    std::strcpy(dec.DevName, "wall-1");
    g_lstDevInfo.push_back(dec);
    // Built after the decoder is in the device list, because the names on the second tab come from
    // there.
    CConfigPatrol page(&host);
    page.m_tab->setCurrentIndex(1);
    EXPECT_FALSE(page.m_optScreen[0]->isVisibleTo(&page));
    ASSERT_EQ(1, page.m_lstNames->count());
    EXPECT_STREQ("wall-1", page.m_szCurPatrol);
    EXPECT_EQ(2 + 16, page.m_lstPoints->GetColumnCount());
    int devType = -1;
    page.m_fnRunEditor = [&](CAddPatrolDlg& dlg) {
        // Notes the type that the page gave the editor: 5 while the decoder is listed, 2 further
        // below.
        devType = dlg.m_nDevType;
        dlg.m_editSlot[0]->setText("cam-a");
        dlg.m_btnAdd->click();
        return 0;
    };
    page.m_btnAdd->click();
    EXPECT_EQ(5, devType);
    EXPECT_EQ("cam-a:MainStream", page.m_lstPoints->GetItemText(0, 2));

    // The Config folder cannot be written: the operator is told, the tour held.
    fs::remove_all(appDir_ / "Config");
    // A plain file in place of the folder makes the save fail for any user, whereas permission
    // bits would not stop root.
    WriteBytes(appDir_ / "Config", "not a folder");
    page.m_btnSave->click();
    ASSERT_TRUE(WaitFor([&] { return !host.messages.empty(); }));
    EXPECT_EQ(LoadStr(39177).arg(QString::fromStdString(ConfigFilePath("PatrolInfo.xml"))), host.messages[0]);
    // The failed save does not cost the operator the work: the tour stays in memory and can be
    // saved again.
    ASSERT_EQ(1u, page.m_lstPatrol.size());
    fs::remove(appDir_ / "Config");
    fs::create_directories(appDir_ / "Config");

    // Once the decoder is gone from the list the editor takes DevType 2.
    g_lstDevInfo.clear();
    // The page still names "wall-1", but its record is gone, so the type can no longer be looked
    // up.
    page.m_btnAdd->click();
    EXPECT_EQ(2, devType);
}

// "Add" pressed twice, and the same camera picked again: the camera stands
// in one point of the tour; each added point shows as the list's selected
// row. Pictures of the editor in both languages under
// <build>/screenshots/live/.
TEST_F(TourPage, AddPressedTwiceKeepsACameraInOnePoint)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    QDir shots(QString::fromUtf8(bin));
    shots.mkpath(QStringLiteral("screenshots/live"));
    for (bool english : {false, true}) {
        if (english) {
            // Loaded before the page and its editor are built, so that their texts come from the
            // new table.
            ASSERT_TRUE(platform::LoadLanguagePack(QString::fromUtf8(bin) + "/bin/strings/en"));
        }
        RecordingHost host;
        // The page is not saved in either round, so the second language starts with an empty tour
        // as well.
        CConfigPatrol page(&host);
        page.m_fnRunEditor = [&](CAddPatrolDlg& dlg) {
            dlg.show();
            // Must come before a click: an item under a closed root has no rectangle on screen to
            // aim at.
            dlg.m_tree->expandAll();
            QApplication::processEvents();
            // Sends a real press and release to the tree's viewport, so the tree's own click
            // handling is tested too. The other tests call OnTreeClick directly.
            auto pick = [&](int index) {
                QWidget* v = dlg.m_tree->viewport();
                const QPoint at = dlg.m_tree->visualItemRect(host.Item(dlg, index)).center();
                for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent e(t, at, v->mapToGlobal(at), Qt::LeftButton,
                                  t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(v, &e);
                }
            };
            pick(0);
            EXPECT_EQ("cam-a", dlg.m_editSlot[0]->text());
            dlg.m_btnAdd->click();
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ("", dlg.m_editSlot[0]->text()) << "the box is ready for the next camera";
            EXPECT_TRUE(page.m_lstPoints->IsItemSelected(0));
            EXPECT_TRUE(dlg.isVisible());
            // The slot was emptied by the first add, so pressing again is refused for a missing
            // camera and not for a duplicate.
            dlg.m_btnAdd->click();
            EXPECT_EQ((std::vector<QString>{LoadStr(39189)}), host.messages);
            host.messages.clear();
            pick(0);
            dlg.m_btnAdd->click();
            EXPECT_EQ((std::vector<QString>{LoadStr(39190)}), host.messages);
            host.messages.clear();
            // The refused cam-a is still in the slot; the click replaces it, and the add goes
            // through.
            pick(1);
            dlg.m_btnAdd->click();
            EXPECT_TRUE(host.messages.empty());
            EXPECT_TRUE(page.m_lstPoints->IsItemSelected(1));
            EXPECT_FALSE(page.m_lstPoints->IsItemSelected(0));
            // Fills the slot once more so that the picture shows the editor in use. Nothing is
            // added by it.
            pick(0);
            const QString file = shots.filePath(QStringLiteral("screenshots/live/tour-editor-%1.png")
                                                    .arg(english ? QStringLiteral("en") : QStringLiteral("zh")));
            EXPECT_TRUE(dlg.grab().save(file));
            return 0;
        };
        page.m_btnAdd->click();
        ASSERT_EQ(2, page.m_lstPoints->GetItemCount());
        EXPECT_EQ("cam-a", page.m_lstPoints->GetItemText(0, 0));
        EXPECT_EQ("cam-b", page.m_lstPoints->GetItemText(1, 0));
        // Modifying a point to a camera another row holds is refused too.
        page.m_lstPoints->SelectItem(1, true);
        page.m_fnRunEditor = [&](CAddPatrolDlg& dlg) {
            dlg.m_editSlot[0]->setText("cam-a");
            dlg.m_editStay->setText("10");
            dlg.m_btnAdd->click();
            return 0;
        };
        page.m_btnModify->click();
        EXPECT_EQ((std::vector<QString>{LoadStr(39190)}), host.messages);
        EXPECT_EQ("cam-b", page.m_lstPoints->GetItemText(1, 0));
    }
    // The string table is shared by the whole process; tests that run later expect the built-in
    // one.
    platform::UseBuiltInTable();
}

// The editor runs modal; its refusals are shown by the main window's box.
// The refusal comes up over the editor and takes the keys: Return (OK) and
// Esc each close it, and the editor goes on taking points.
TEST_F(TourPage, ARefusalOverTheOpenEditorClosesByReturnAndByEsc)
{
    struct BoxHost : RecordingHost {
        void ShowMessage(const QString& text) override
        {
            // Recording first keeps messages usable for the checks, while the box puts the same
            // text on screen.
            RecordingHost::ShowMessage(text);
            box->ShowMessage(text, 2);
        }
        CResMsgDlg* box = nullptr;
    } host;
    QWidget mainWnd;
    mainWnd.resize(900, 600);
    // The box and the page belong to mainWnd, which deletes them. mainWnd is declared after host
    // and so ends first, while the host they use is still alive.
    host.box = new CResMsgDlg(&mainWnd);
    auto* page = new CConfigPatrol(&host, &mainWnd);
    mainWnd.show();
    QApplication::processEvents();

    const std::pair<Qt::Key, const char*> keys[] = {{Qt::Key_Return, "Return"}, {Qt::Key_Escape, "Esc"}};
    int closedByKey = 0;
    CAddPatrolDlg* dlg = nullptr;
    // A lambda of its own, so that a failed ASSERT leaves only the steps here and the clean-up in
    // the timer still runs.
    auto drive = [&] {
        dlg = dynamic_cast<CAddPatrolDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->m_editSlot[0]->setText("cam-a");
        // The first add succeeds and puts cam-a into the tour; that makes the same camera a
        // duplicate in both rounds below.
        dlg->m_btnAdd->click();
        ASSERT_TRUE(host.messages.empty());
        for (const auto& [key, name] : keys) {
            dlg->m_editSlot[0]->setText("cam-a");
            dlg->m_btnAdd->click();
            ASSERT_TRUE(host.box->isVisible()) << name;
            EXPECT_EQ(host.box->Text(), LoadStr(39190));
            // The key goes where a keyboard sends it: the window that has
            // the focus, the box over the editor.
            ASSERT_TRUE(WaitFor([&] {
                // Focus moves to the box through window events, so they have to be run while
                // waiting; a key sent earlier could reach the editor.
                QApplication::processEvents();
                return QGuiApplication::focusWindow() == host.box->windowHandle();
            })) << name;
            QTest::keyClick(QGuiApplication::focusWindow(), key);
            EXPECT_FALSE(host.box->isVisible()) << name << " leaves the refusal on screen";
            EXPECT_TRUE(dlg->isVisible()) << name << " closed the editor too";
            if (!host.box->isVisible() && dlg->isVisible())
                ++closedByKey;
            // The box must give the modal state back to the editor; otherwise the next round would
            // press keys in the wrong window.
            EXPECT_EQ(QApplication::activeModalWidget(), dlg) << name;
        }
        // The editor goes on: the next camera is taken.
        host.messages.clear();
        dlg->m_editSlot[0]->setText("cam-b");
        dlg->m_btnAdd->click();
        EXPECT_TRUE(host.messages.empty());
    };
    // Queued before the click further down, because that click does not return until the editor is
    // closed. The timer fires inside the editor's own event loop.
    QTimer::singleShot(0, [&] {
        drive();
        // Whatever failed, the editor's run ends.
        if (host.box->isVisible())
            host.box->OnClickCancel();
        if (dlg)
            dlg->reject();
    });
    page->m_btnAdd->click();
    // Two proves that both keys did their work, even where an ASSERT in drive ended its steps
    // early.
    EXPECT_EQ(closedByKey, 2);
    // cam-a from the first add and cam-b from the last: the refused presses left no row behind.
    ASSERT_EQ(2, page->m_lstPoints->GetItemCount());
    EXPECT_EQ("cam-b", page->m_lstPoints->GetItemText(1, 0));
}
