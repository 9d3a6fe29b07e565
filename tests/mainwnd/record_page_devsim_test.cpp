// The record query page in the running client against simulated devices:
// a camera's own recordings found, one played in a real player pane and
// downloaded; a recorder channel's day shown on the ruler and played from a
// click. Screenshots in <build>/screenshots/playback/.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>

#include "MainWindowDevsim.h"
#include "SimHistory.h"
#include "admin/CfgManagerDlg.h"
#include "admin/DevForm.h"
#include "admin/SettingDevInfoDlg.h"
#include "components/devctrl/RecordProto.h"
#include "components/playback/IPlayBack.h"
#include "mainwnd/PageDlg.h"
#include "platform/StringTable.h"
#include "playback/PlayBackTollBar.h"
#include "playback/SearchRecDlg.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"

namespace {

using devsim_test::MainWindowDevsimTest;
using testsupport::WaitFor;

class RecordPageDevsimTest : public MainWindowDevsimTest {
protected:
    void Add(const char* name, int type, const devsim_test::SimDev& sim, const char* address)
    {
        CSettingDevInfoDlg& page = *dlg_->m_pCfgManagerDlg->DevicePage();
        DevForm f;
        f.group = "Default";
        f.name = name;
        f.type = type;
        f.address = address;
        f.videoPort = std::to_string(sim.VideoPort());
        f.ptzPort = std::to_string(sim.PtzPort());
        f.login = "admin";
        f.password = kPassword;
        page.OnSourceLocal();
        page.WriteForm(f);
        page.OnBnClickedBtnDevAdd();
    }
    void Shot(const QString& name)
    {
        const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
        QDir dir(QString::fromUtf8(bin ? bin : "."));
        dir.mkpath(QStringLiteral("screenshots/playback"));
        QApplication::processEvents();
        EXPECT_TRUE(dlg_->grab().toImage().save(dir.filePath(QStringLiteral("screenshots/playback/") + name)));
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

TEST_F(RecordPageDevsimTest, ARecorderDayShowsOnTheRulerAndPlaysFromAClick)
{
    devsim_test::SimDev& nvr = StartSim("nvr", "127.0.42.3", 4);
    CIPCClientDlg& w = Open();
    Add("Card recorder", kTypeNvr, nvr, "127.0.42.3");
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return Record("Channel-1") != nullptr;
    }, 10000));
    ASSERT_TRUE(OnLine("Channel-1"));
    w.m_pPageDlg->OnBnClickedRecordQuery();
    CSearchRecDlg& page = *w.m_pSearchRecDlg;
    page.OnBnClickedBtnTimePlayback();
    // A past day and channel the recorder has recordings of.
    const SimHistory history(nvr.settings.serial, nvr.settings.historyDays);
    const long long now = DeviceNow(nvr);
    long long day = 0;
    int channel = 0;
    std::string expected;
    for (int back = 1; back < nvr.settings.historyDays && !channel; ++back)
        for (int ch = 1; ch <= 4 && !channel; ++ch) {
            const std::string m = history.DayMap(ch, devproto::DayStart(now) - back * 86400LL, now);
            if (m.find_first_not_of('C') != std::string::npos) {
                day = devproto::DayStart(now) - back * 86400LL;
                channel = ch;
                expected = m;
            }
        }
    ASSERT_GT(channel, 0);
    page.DayPicker()->setDate(QDate::fromString(QString::fromStdString(devproto::DayText(day)), "yyyyMMdd"));
    const std::string name = "Channel-" + std::to_string(channel);
    ASSERT_TRUE(OnLine(name.c_str()));
    w.OnDevItemClicked(Record(name.c_str()));
    ASSERT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return page.TimeBar()->HasRow(0);
    }, 20000));
    EXPECT_EQ(page.Row(0).dayInfo.map, expected);
    const std::string& map = page.Row(0).dayInfo.map;
    const std::size_t later = map.find_first_not_of('C', 12 * 60);
    const std::size_t minute = later != std::string::npos ? later : map.find_first_not_of('C');
    ASSERT_NE(minute, std::string::npos);
    const int second = int(minute) * 60 + 30;
    page.OnPlaybackSeek(0, second);
    ASSERT_GE(page.Row(0).pane, 0);
    ASSERT_TRUE(PanePlays(page, page.Row(0).pane)) << "the recorder's replay plays in the pane";
    Shot(QStringLiteral("client_recorder_ruler_play.png"));
    page.StopAllReplay();
}

}  // namespace
