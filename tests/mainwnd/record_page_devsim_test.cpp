// The record query page in the running client against simulated devices:
// a camera's own recordings found, one played in a real player pane and
// downloaded; a recorder channel clicked in the page's own device tree (the
// page on an extended screen): its day on the ruler, played from a double
// click there, moved by 600 s from the pane's bar, and a stretch exported to
// MP4. Screenshots in <build>/screenshots/playback/.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include "MainWindowDevsim.h"
#include "SimHistory.h"
#include "admin/CfgManagerDlg.h"
#include "admin/DevForm.h"
#include "admin/SettingDevInfoDlg.h"
#include "app/CtrlId.h"
#include "components/devctrl/RecordProto.h"
#include "components/playback/IPlayBack.h"
#include "components/render/IRender.h"
#include "components/render/widgets/RenderWidget.h"
#include "live/VideoToolbarDlg.h"
#include "live/VideoWndCursor.h"
#include "mainwnd/PageDlg.h"
#include "platform/StringTable.h"
#include "playback/FakeVssRoad.h"
#include "playback/PlayBackTollBar.h"
#include "playback/SearchRecDlg.h"
#include "playback/VssRecordRoad.h"
#include "record/avi_test_media.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

namespace {

using devsim_test::MainWindowDevsimTest;
using testsupport::WaitFor;

class RecordPageDevsimTest : public MainWindowDevsimTest {
protected:
    void Add(const char* name, int type, const devsim_test::SimDev& sim, const char* address)
    {
        AddThroughForm(name, type, address, sim.VideoPort(), sim.PtzPort());
    }
    // The main window, or another window (a page on an extended screen).
    void Shot(const QString& name, QWidget* window = nullptr)
    {
        const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
        QDir dir(QString::fromUtf8(bin ? bin : "."));
        dir.mkpath(QStringLiteral("screenshots/playback"));
        QApplication::processEvents();
        EXPECT_TRUE((window ? window : dlg_.get())->grab().toImage().save(dir.filePath(QStringLiteral("screenshots/playback/") + name)));
    }
    // Waits with the UI running until the pane shows a lit picture.
    bool PanePlays(CSearchRecDlg& page, int pane)
    {
        return WaitFor(
            [&] {
                QApplication::processEvents();
                IPlayBack* p = page.GetPlayer(pane);
                return p && p->isPlaying() && p->Widget() &&
                       testsupport::LitShare(p->Widget()->grab().toImage()) > 0.2;
            },
            20000);
    }
    static long long DeviceNow(const devsim_test::SimDev& sim)
    {
        return devproto::ParseCompactTime(sim.dev->ClockText()).value();
    }
};

TEST_F(RecordPageDevsimTest, ACameraRecordingIsFoundPlayedAndDownloaded)
{
    devsim_test::SimDev& cam = StartSim("camera", "127.0.42.2");
    CIPCClientDlg& w = Open();
    Add("Card camera", kTypeIpc, cam, "127.0.42.2");
    ASSERT_TRUE(OnLine("Card camera"));
    w.m_pPageDlg->OnBnClickedRecordQuery();
    CSearchRecDlg& page = *w.m_pSearchRecDlg;
    ASSERT_TRUE(page.isVisible());
    w.OnDevItemClicked(Record("Card camera"));
    page.SourceList()->setCurrentIndex(1);
    page.OnSourceChanged();
    const long long yesterday = devproto::DayStart(DeviceNow(cam)) - 86400;
    const QDate day = QDate::fromString(QString::fromStdString(devproto::DayText(yesterday)), "yyyyMMdd");
    page.FromPicker()->setDateTime(QDateTime(day, QTime(0, 0, 0)));
    page.ToPicker()->setDateTime(QDateTime(day, QTime(23, 59, 59)));
    page.OnBnClickedBtnSearch();
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return !page.Searching();
    }, 20000));
    ASSERT_EQ(page.List()->GetItemCount(), 20);
    EXPECT_TRUE(page.List()->GetItemText(0, 0).startsWith("/mnt/sd1/record/"));
    Shot(QStringLiteral("client_camera_search.png"));

    page.OnListDoubleClick(0);
    ASSERT_TRUE(PanePlays(page, 0)) << "the camera's file plays in the pane";
    page.OnPlayStatusTimer();
    EXPECT_EQ(page.List()->GetItemText(0, 3), LoadStr(497) + "1:" + LoadStr(504));
    Shot(QStringLiteral("client_camera_play.png"));
    page.OnPlayerCommand(0, kPlayCmdStop, 0);
    EXPECT_EQ(page.PaneOf(Record("Card camera")->AuxPtzId), -1);

    // The page's shortest file, downloaded whole.
    int row = 0;
    for (int i = 1; i < page.List()->GetItemCount(); ++i)
        if (page.List()->GetItemText(i, 1).toLongLong() < page.List()->GetItemText(row, 1).toLongLong())
            row = i;
    page.List()->SetCheck(row, TRUE);
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return QFile::exists(QString::fromStdString(page.DownloadPath()));
    }));
    page.OnBnClickedDownload();
    ASSERT_EQ(page.m_bDownload, 1);
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return page.m_bDownload == 0;
    }, 240000));
    EXPECT_EQ(page.List()->GetItemText(row, 2), LoadStr(494));
    const QString remote = page.List()->GetItemText(row, 0);
    const QString local = QString::fromStdString(page.DownloadPath()) + remote.mid(remote.lastIndexOf('/') + 1);
    EXPECT_EQ(QFile(local).size(), page.List()->GetItemText(row, 1).toLongLong());
    // The shot shows the downloaded row with its state.
    page.List()->scrollToItem(page.List()->item(row, 0));
    page.List()->SelectItem(row, true);
    Shot(QStringLiteral("client_camera_download.png"));
}

// The record page on an extended screen, with the main window on the live
// page: the page's own device tree is what the operator clicks.
class TwoScreens : public ScreenProvider {
public:
    std::vector<ScreenGeometry> Screens() const override
    {
        return {ScreenGeometry{"primary", {0, 0, 1280, 1024}, {0, 0, 1280, 984}, true},
                ScreenGeometry{"right", {1280, 0, 2646, 768}, {1280, 0, 2646, 728}, false}};
    }
};

// A left click on a tree item, pressed and released on it as the mouse does.
void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    const QPoint p = tree->visualItemRect(item).center();
    QWidget* vp = tree->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
    QApplication::processEvents();
}

// A button of a pane's own control bar.
QAbstractButton* BarButton(IPlayBack* pane, int command)
{
    for (auto* b : pane->Widget()->findChildren<QToolButton*>())
        if (b->property("playId").toInt() == command)
            return b;
    return nullptr;
}

QAbstractButton* Button(QWidget* page, int id) { return qobject_cast<QAbstractButton*>(FindChildCtrl(page, id)); }

// A time typed whole into a time field: the field's text selected (Ctrl+A),
// then each character as a keyboard sends it (":" is Shift and the colon key).
void TypeWhole(QTimeEdit* field, const QString& text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    for (QChar c : text) {
        if (c == QLatin1Char(':'))
            QTest::keyClick(field, Qt::Key_Colon, Qt::ShiftModifier);
        else
            QTest::keyClick(field, static_cast<Qt::Key>(Qt::Key_0 + c.digitValue()));
    }
    QApplication::processEvents();
}

TEST_F(RecordPageDevsimTest, ARecorderChannelClickedInThePagesTreeShowsItsDayPlaysMovesAndExports)
{
    TwoScreens screens;
    SetScreenProvider(&screens);
    g_nMonitorMode = 1;
    devsim_test::SimDev& nvr = StartSim("nvr", "127.0.42.3", 4);
    CIPCClientDlg& w = Open();
    Add("Card recorder", kTypeNvr, nvr, "127.0.42.3");
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return Record("Channel-4") != nullptr;
    }, 10000));
    ASSERT_TRUE(OnLine("Channel-1"));
    // The record page goes to the right screen (the page button's screen
    // menu); the main window shows live.
    w.m_pPageDlg->OnBnClickedRecordQuery();
    w.m_pPageDlg->m_hMenuButton = IDC_PAGE_RECORD;
    w.OnMoveToScreen1();
    w.m_pPageDlg->OnBnClickedLive();
    CSearchRecDlg& page = *w.m_pSearchRecDlg;
    ASSERT_EQ(page.m_bExtendScreen, 1);
    ASSERT_NE(g_nCurPage, 1);
    CDeviceListDlg* tree = page.DevList();
    ASSERT_TRUE(tree && tree->isVisible()) << "the page's own tree";
    Button(&page, 1381)->click();  // "Time playback"
    ASSERT_EQ(page.m_bTimeMode, 1);

    // A past day and channel with twenty-one recorded minutes in a row, and
    // the ruler pixel of the day that falls on their first.
    const SimHistory history(nvr.settings.serial, nvr.settings.historyDays);
    const long long now = DeviceNow(nvr);
    CPlayBackTollBar* bar = page.TimeBar();
    const int rw = bar->width() - CPlayBackTollBar::kLabelWidth;
    ASSERT_GT(rw, 200);
    long long day = 0;
    int channel = 0, dx = 0;
    std::string expected;
    for (int back = 1; back < nvr.settings.historyDays && !channel; ++back)
        for (int ch = 1; ch <= 4 && !channel; ++ch) {
            const long long d = devproto::DayStart(now) - back * 86400LL;
            const std::string m = history.DayMap(ch, d, now);
            for (int x = rw / 3; x < rw && !channel; ++x) {
                const int minute = int(static_cast<long long>(x) * 86400 / rw) / 60;
                // Well inside its 600 s segment: the pane's position shows it.
                const int into = int(static_cast<long long>(x) * 86400 / rw) % 600;
                if (into >= 120 && into <= 480 && minute + 21 <= 1440 &&
                    m.substr(std::size_t(minute), 21).find('C') == std::string::npos) {
                    day = d;
                    channel = ch;
                    dx = x;
                    expected = m;
                }
            }
        }
    ASSERT_GT(channel, 0);
    page.DayPicker()->setDate(QDate::fromString(QString::fromStdString(devproto::DayText(day)), "yyyyMMdd"));
    QTreeWidget* t = tree->Tree();
    const auto items = [&](const char* text) {
        return t->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
    };

    // The recorder's own item is no channel: the ruler stays empty.
    ASSERT_EQ(items("Card recorder").size(), 1);
    ClickItem(t, items("Card recorder").front());
    EXPECT_FALSE(bar->HasRow(0));
    EXPECT_EQ(page.Row(0).rowIndex, -1);

    // The channel's item: its day on the ruler, minute by minute.
    const std::string name = "Channel-" + std::to_string(channel);
    ASSERT_TRUE(OnLine(name.c_str()));
    ASSERT_EQ(items(name.c_str()).size(), 1);
    ClickItem(t, items(name.c_str()).front());
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return bar->HasRow(0);
    }, 20000));
    EXPECT_EQ(page.Row(0).dayInfo.map, expected);
    EXPECT_EQ(page.Row(0).nvr, 1);
    EXPECT_EQ(page.Row(0).dayInfo.channel, channel);

    // A double click on the ruler plays from that second.
    const int second = int(static_cast<long long>(dx) * 86400 / rw);
    const QPointF at(CPlayBackTollBar::kLabelWidth + dx, CPlayBackTollBar::kScaleHeight + 10);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(bar, &dbl);
    const int pane = page.Row(0).pane;
    ASSERT_GE(pane, 0);
    ASSERT_TRUE(PanePlays(page, pane)) << "the recorder's replay plays in the pane";
    const int segment = second - second % 600;
    EXPECT_EQ(page.Row(0).playSecond, segment);
    // The pane's position is the second in its segment; the ruler adds the
    // segment's start. The ruler follows the player's position notices, which
    // reach the page through its event queue: read beside the live position,
    // it may still show the second before.
    IPlayBack* player = page.GetPlayer(pane);
    int pos = -1;
    auto rulerFollows = [&](int start) {
        const int ruler = bar->GetRowTime(0);
        return ruler == start + pos || ruler == start + pos - 1;
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            pos = player->state(kPlayStatePosition);
            return pos >= second - segment - 1 && pos <= second - segment + 10 && rulerFollows(segment);
        },
        10000))
        << "position " << pos << ", ruler " << bar->GetRowTime(0) << ", clicked " << second - segment
        << " s into the segment";
    Shot(QStringLiteral("client_recorder_tree_ruler_play.png"), &page);

    // The pane's "Next" and "Previous" move by 600 s; the pane's position
    // runs on from the new segment's start, and the ruler with it.
    for (auto [command, want] : {std::pair{kPlayCmdNext, segment + 600}, std::pair{kPlayCmdPrevious, segment}}) {
        QAbstractButton* b = BarButton(player, command);
        ASSERT_TRUE(b) << command;
        b->click();
        ASSERT_TRUE(WaitFor([&] {
            QApplication::processEvents();
            return page.Row(0).playSecond == want && bar->GetRowTime(0) < want + 10;
        }, 20000)) << command;
        EXPECT_TRUE(PanePlays(page, pane)) << command;
        EXPECT_TRUE(WaitFor(
            [&] {
                QApplication::processEvents();
                pos = player->state(kPlayStatePosition);
                return pos >= 3 && pos < 60 && rulerFollows(want);
            },
            20000))
            << command << ": position " << pos << ", ruler " << bar->GetRowTime(0) << " from " << want;
    }

    // The pointer over the pictures follows the toolbar's mouse tools.
    struct Tool {
        int id, mode;
    } tools[] = {
        {1354, kMouseModeZoomIn}, {1355, kMouseModeZoomOut}, {1353, kMouseModeMove}, {1352, kMouseModePointer}};
    auto* picture = player->Widget()->findChild<render::RenderWidget*>();
    ASSERT_TRUE(picture);
    for (const Tool& tool : tools) {
        QAbstractButton* b = Button(page.Toolbar(), tool.id);
        ASSERT_TRUE(b) << tool.id;
        b->click();
        const QCursor want = PaneModeCursor(tool.mode);
        EXPECT_EQ(picture->cursor().shape(), want.shape()) << tool.mode;
        EXPECT_EQ(picture->cursor().pixmap().toImage(), want.pixmap().toImage()) << tool.mode;
    }
    EXPECT_NE(PaneModeCursor(kMouseModeZoomIn).pixmap().toImage(),
              PaneModeCursor(kMouseModePointer).pixmap().toImage());

    // Full screen from the toolbar on the extended screen: the page stays
    // on its monitor; Esc brings it back as it was.
    const QRect placed = page.geometry();
    ASSERT_GT(page.mapToGlobal(QPoint(0, 0)).x(), 0) << "a page at a non-zero origin";
    Button(page.Toolbar(), 1017)->click();
    ASSERT_EQ(page.m_bFullScreen, 1);
    EXPECT_EQ(page.mapToGlobal(QPoint(0, 0)), QPoint(1280, 0)) << "on its own monitor";
    EXPECT_EQ(page.size(), QSize(1366, 768));
    EXPECT_FALSE(page.List()->isVisible());
    QKeyEvent escUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&page, &escUp);
    EXPECT_EQ(page.m_bFullScreen, 0);
    EXPECT_EQ(page.geometry(), placed);
    BarButton(player, kPlayCmdStop)->click();
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return page.Row(0).playing == 0;
    }));

    // The export panel writes a minute of that stretch as an MP4 file.
    // Both times typed whole into the fields, as the operator types them.
    const int from = segment + 60;
    TypeWhole(page.ExportFrom(), QTime(from / 3600, from / 60 % 60, 0).toString("HH:mm:ss"));
    TypeWhole(page.ExportTo(), QTime((from + 60) / 3600, (from + 60) / 60 % 60, 0).toString("HH:mm:ss"));
    EXPECT_EQ(page.ExportFrom()->time(), QTime(from / 3600, from / 60 % 60, 0));
    EXPECT_EQ(page.ExportTo()->time(), QTime((from + 60) / 3600, (from + 60) / 60 % 60, 0));
    Button(&page, 1425)->click();
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return page.MsgDlg()->isVisible();
    }, 240000));
    EXPECT_EQ(page.MsgDlg()->Text(), LoadStr(5904));
    const std::string mp4 = page.ExportPath();
    EXPECT_NE(mp4.find("/Record/"), std::string::npos) << mp4;
    auto probe = avitest::Probe(mp4);
    EXPECT_EQ(probe["v.codec_name"], "h264") << mp4;
    EXPECT_NEAR(std::atof(probe["duration"].c_str()), 60.0, 1.0) << mp4;
    page.MsgDlg()->OnClickOk();
    page.StopAllReplay();
    g_nMonitorMode = 0;
}

// Every kind of source the page's own tree shows, picked by a click in play
// by file (the search's target) and in play by time (a ruler row each): a
// camera, a video server's stream, a recorder's channel and a platform
// channel. The picks by time leave the by-file target as it was. Back on the
// main screen, the main window's tree picks for the page.
TEST_F(RecordPageDevsimTest, EveryKindOfSourceIsPickedFromThePagesTreeByFileAndByTime)
{
    TwoScreens screens;
    SetScreenProvider(&screens);
    g_nMonitorMode = 1;
    pbtest::FakeVssRoad* road = nullptr;
    pb::VssRecordRoadHook::Install([&](CSearchRecDlg*) {
        auto r = std::make_unique<pbtest::FakeVssRoad>();
        road = r.get();
        return r;
    });
    auto add = [](const char* name, const char* id, const char* ip, int type, int channel) {
        DEV_INFO d{};
        std::snprintf(d.DevName, sizeof d.DevName, "%s", name);
        std::snprintf(d.DevId, sizeof d.DevId, "%s", id);
        std::snprintf(d.IPAddr, sizeof d.IPAddr, "%s", ip);
        std::snprintf(d.GroupName, sizeof d.GroupName, "Default");
        d.DevType = type;
        d.CurNVRChannel = type == DEV_TYPE_NVR ? channel : 0;
        d.NVRChannels = type == DEV_TYPE_NVR ? 2 : 0;
        g_lstDevInfo.push_back(d);
    };
    add("Gate", "id-gate", "127.0.43.2", DEV_TYPE_IPC, 0);
    add("box-Stream1", "box", "127.0.43.3", DEV_TYPE_DVS, 0);
    add("box-Stream2", "box", "127.0.43.3", DEV_TYPE_DVS, 0);
    add("Vault", "vault", "127.0.43.4", DEV_TYPE_NVR, 0);
    add("Channel-1", "vault", "127.0.43.4", DEV_TYPE_NVR, 1);
    add("Channel-2", "vault", "127.0.43.4", DEV_TYPE_NVR, 2);
    VSS_INFO server{};
    server.hLogin = 7;
    std::snprintf(server.DevName, sizeof server.DevName, "north");
    server.pDevList = new std::list<VSS_KEPT_ITEM>(1);
    VSS_DEV_ITEM& lobby = server.pDevList->front().Item;
    lobby.nKind = 1;
    lobby.nState = 1;
    lobby.nIndex = 1;
    std::snprintf(lobby.szAddress, sizeof lobby.szAddress, "127.0.43.9");
    std::snprintf(lobby.szName, sizeof lobby.szName, "lobby-cam");
    std::snprintf(lobby.szNodeMac, sizeof lobby.szNodeMac, "00-11-22-33-44-55");
    g_lstVssInfo.push_back(server);
    const std::string lobbyKey = "00-11-22-33-44-55:127.0.43.9";

    CIPCClientDlg& w = Open();
    w.m_pPageDlg->OnBnClickedRecordQuery();
    w.m_pPageDlg->m_hMenuButton = IDC_PAGE_RECORD;
    w.OnMoveToScreen1();
    w.m_pPageDlg->OnBnClickedLive();
    CSearchRecDlg& page = *w.m_pSearchRecDlg;
    ASSERT_TRUE(road);
    ASSERT_TRUE(page.DevList() && page.DevList()->isVisible());
    QTreeWidget* t = page.DevList()->Tree();
    auto click = [&](const char* text) {
        const auto found = t->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << text;
        ClickItem(t, found.front());
    };

    // By file: the target of the search.
    struct FilePick {
        const char* item;
        const char* devName;  // the local record picked; "" for the platform channel
        QString label;
    } byFile[] = {{"Gate", "Gate", "Gate"},
                  {"Stream2", "box-Stream2", "box-Stream2"},
                  {"Channel-2", "Channel-2", "Vault-Channel-2"},
                  {"lobby-cam", "", QString::fromStdString(lobbyKey)}};
    for (const FilePick& f : byFile) {
        click(f.item);
        EXPECT_EQ(page.DeviceText(), f.label) << f.item;
        EXPECT_EQ(page.m_bRemoteDev, f.devName[0] ? 0 : 1) << f.item;
        if (f.devName[0]) {
            EXPECT_STREQ(page.m_oDevInfo.DevName, f.devName) << f.item;
        }
    }

    // A camera's own card ("Front-end Record", picked in the list): there is
    // no play by time of it, and "Time playback" looks it.
    auto* timeMode = qobject_cast<CGdipButton*>(Button(&page, 1381));
    ASSERT_TRUE(timeMode);
    click("Gate");
    QComboBox* source = qobject_cast<QComboBox*>(FindChildCtrl(&page, 1114));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 2);
    source->setCurrentIndex(1);
    emit source->activated(1);
    QApplication::processEvents();
    EXPECT_FALSE(timeMode->isEnabled());
    timeMode->repaint();
    EXPECT_EQ(timeMode->CurrentLook(), CGdipButton::Disabled) << "greyed, not only deaf";
    // A recorder's channel answers by time only: by file its source is the
    // local records alone, and the hint says where its own recordings are;
    // its name is the channel's.
    click("Channel-2");
    EXPECT_EQ(source->count(), 1);
    EXPECT_EQ(source->currentText(), LoadStr(466));
    EXPECT_EQ(FindChildCtrl(&page, 1251)->property("text").toString(), LoadStr(70311));
    EXPECT_TRUE(timeMode->isEnabled());
    timeMode->repaint();
    EXPECT_NE(timeMode->CurrentLook(), CGdipButton::Disabled);
    Shot(QStringLiteral("client_recorder_channel_by_file.png"), &page);
    // A camera again: both sources, and the usual hint; then the platform
    // channel is the target again.
    click("Gate");
    EXPECT_EQ(source->count(), 2);
    EXPECT_EQ(FindChildCtrl(&page, 1251)->property("text").toString(), LoadStr(484));
    click("lobby-cam");

    // By time: a ruler row each, with the channel each names.
    Button(&page, 1381)->click();
    click("Gate");
    click("Stream2");
    click("Channel-2");
    click("lobby-cam");
    EXPECT_EQ(page.Row(0).name, "127.0.43.2");
    EXPECT_EQ(page.Row(1).name, "127.0.43.3");
    EXPECT_EQ(page.Row(1).dayInfo.channel, 2) << "the video server's second stream";
    EXPECT_EQ(page.Row(2).name, "127.0.43.4");
    EXPECT_EQ(page.Row(2).nvr, 1);
    EXPECT_EQ(page.Row(2).dayInfo.channel, 2);
    EXPECT_EQ(page.VssRow(3).nodeKey, lobbyKey);
    ASSERT_FALSE(road->calls.empty());
    EXPECT_EQ(road->calls.back().substr(0, 4 + 2 + lobbyKey.size()), "day 7 " + lobbyKey);
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return page.TimeBar()->HasRow(0) && page.TimeBar()->HasRow(1);
    }, 20000)) << "the local days are read";
    EXPECT_EQ(page.DeviceText(), QString::fromStdString(lobbyKey)) << "the by-file target stays";
    EXPECT_EQ(page.m_bRemoteDev, 1);

    // Back on the main screen the main window's tree serves the page.
    w.m_pPageDlg->m_hMenuButton = IDC_PAGE_RECORD;
    w.OnMoveToScreen1();
    ASSERT_EQ(page.m_bExtendScreen, 0);
    w.m_pPageDlg->OnBnClickedRecordQuery();
    ASSERT_EQ(g_nCurPage, 1);
    Button(&page, 1380)->click();  // "File playback"
    const auto found = List().Tree()->findItems("Channel-1", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    ClickItem(List().Tree(), found.front());
    EXPECT_STREQ(page.m_oDevInfo.DevName, "Channel-1");
    EXPECT_EQ(page.m_bRemoteDev, 0);

    dlg_.reset();
    pb::VssRecordRoadHook::Reset();
    delete g_lstVssInfo.front().pDevList;
    g_lstVssInfo.clear();
    g_nMonitorMode = 0;
}

}  // namespace
