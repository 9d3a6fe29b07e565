// The record query page inside the main window, as an operator reaches it:
// the page bar's "Record Query", a camera clicked in the device tree, a
// search of its local recordings, a double click in the list and on the
// ruler opening the file in a pane; screenshots of the whole window in both
// languages at 1366x768 and 1920x1080 (<build>/screenshots/playback/).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

#include "MainWindowTestEnv.h"
#include "admin/SettingSavePath.h"
#include "admin/SysSettingDlg.h"
#include "app/CtrlId.h"
#include "app/ConfigTestEnv.h"
#include "components/recorder/AviFileWriter.h"
#include "fakes/FakePlayBack.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/PageDlg.h"
#include "platform/StringTable.h"
#include "playback/PlayBackTollBar.h"
#include "playback/SearchRecDlg.h"
#include "record/RecFolderTree.h"
#include "support/WaitFor.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"

using testsupport::WaitFor;

namespace {

// Reports a single primary screen whose work area is 40 pixels shorter than the screen. The list
// is built anew from w and h on each call, so a test changes the size by setting these two before
// it makes the next window.
class TestScreens : public ScreenProvider {
public:
    int w = 1366, h = 768;
    std::vector<ScreenGeometry> Screens() const override
    {
        return {ScreenGeometry{"primary", {0, 0, w, h}, {0, 0, w, h - 40}, true}};
    }
};

// Writes a playable length rather than real pictures: at one frame per second the number of frames
// is the length in seconds, so 1500 frames make a 25-minute file. Each frame is the same eight
// bytes. Missing folders on the path are created first.
void WriteRecord(const std::string& path, int seconds)
{
    fs::create_directories(fs::path(path).parent_path());
    recorder::AviFileWriter w;
    recorder::AviVideoFormat v;
    v.width = 16;
    v.height = 16;
    v.frameRate = 1;
    w.Open(path, v, recorder::AviAudioFormat{});
    const uint8_t key[] = {0, 0, 0, 1, 0x65, 0x88, 0x80, 0x10};
    for (int i = 0; i < seconds; ++i)
        w.WriteVideo(key, sizeof key, true);
    w.Close();
}

// Runs the real main window with fake players in its panes, so a test can read which calls the
// page made on each pane.
class RecordPageWindowTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        UseMainWindowTestGlobals();
        SetScreenProvider(&screens_);
        // The window owns the players through the returned pointer; the fixture keeps only a raw
        // pointer to each, in the order of creation, which the tests use as the pane number.
        PlayBackHook::Install([this](QWidget* parent) {
            auto p = std::make_unique<fakes::FakePlayBack>(parent);
            players_.push_back(p.get());
            return p;
        });
    }
    void TearDown() override
    {
        // The window goes first, while the player hook, the screen provider and the string table
        // it was built with are still in place.
        dlg_.reset();
        PlayBackHook::Reset();
        SetScreenProvider(nullptr);
        // A case may have loaded the English pack; the table and the language number are global
        // and would carry over into the next test.
        platform::UseBuiltInTable();
        g_nLanguage = 0;
        ConfigTest::TearDown();
    }
    void Shot(QWidget& w, const QString& name)
    {
        const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
        QDir dir(QString::fromUtf8(bin ? bin : "."));
        dir.mkpath(QStringLiteral("screenshots/playback"));
        // Lets pending layout and paint events run, so the picture shows the state the test has
        // just set.
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().toImage().save(dir.filePath(QStringLiteral("screenshots/playback/") + name)));
    }

    TestScreens screens_;
    std::unique_ptr<CIPCClientDlg> dlg_;
    // Not owned: these pointers dangle once dlg_ is reset, so the list is emptied before another
    // window fills it.
    std::vector<fakes::FakePlayBack*> players_;
};

TEST_F(RecordPageWindowTest, FoundByFileAndByDayAndPlayedInBothLanguagesAndSizes)
{
    DEV_INFO cam{};
    std::snprintf(cam.DevName, sizeof cam.DevName, "Gate");
    std::snprintf(cam.DevId, sizeof cam.DevId, "id-gate");
    std::snprintf(cam.IPAddr, sizeof cam.IPAddr, "127.0.41.5");
    cam.DevType = DEV_TYPE_IPC;
    const std::string store = (root_ / "store").string();
    {
        // The device list and the scheme list change together under the configuration lock.
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstDevInfo.push_back(cam);
        auto* s = new REC_SCHEME_INFO;
        std::snprintf(s->SchemeName, sizeof s->SchemeName, "Plan");
        std::snprintf(s->StoragePath1, sizeof s->StoragePath1, "%s", store.c_str());
        s->lstDevInfo.push_back(cam);
        g_lstRecSchemeInfo.push_back(s);
    }
    const QDate today = QDate::currentDate();
    const std::string day =
        rec::DayFolder(store, rec::DeviceFolderName(cam), "Schedule", today.year(), today.month(), today.day());
    // One file each half hour from 08:00 to 19:30. For i = 3 the hour is 8 + 3 / 2 = 9 and the odd
    // index gives "3000", so the name starts with 093000.
    for (int i = 0; i < 24; ++i)
        WriteRecord(day + QStringLiteral("%1%2-vv1.avi").arg(8 + i / 2, 2, 10, QChar('0')).arg(i % 2 ? "3000" : "0000").toStdString(),
                    1500);
    const std::string alarmDay =
        rec::DayFolder(store, rec::DeviceFolderName(cam), "Motion", today.year(), today.month(), today.day());
    // One motion recording at 20:15, outside the scheduled span, so that the day map has a minute
    // of another kind to show.
    WriteRecord(alarmDay + "201500-vv1.avi", 900);

    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    const struct {
        const char* lang;
        int w, h;
    } cases[] = {{"en", 1366, 768}, {"en", 1920, 1080}, {"zh", 1366, 768}, {"zh", 1920, 1080}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.w));
        if (std::string(c.lang) == "en") {
            ASSERT_TRUE(platform::LoadLanguagePack(QString::fromUtf8(bin ? bin : ".") + "/bin/strings/en"));
            g_nLanguage = 1;
        } else {
            platform::UseBuiltInTable();
            g_nLanguage = 0;
        }
        // Language, screen size and current page are all set before the window is made, since it
        // is built from them. The page number is put back to 0 because the previous case left it
        // at 1.
        screens_.w = c.w;
        screens_.h = c.h;
        g_nScreenWidth = c.w;
        g_nScreenHeight = c.h;
        g_nCurPage = 0;
        players_.clear();
        dlg_ = std::make_unique<CIPCClientDlg>();
        dlg_->OnInitDialog();
        dlg_->show();
        CIPCClientDlg& w = *dlg_;
        w.m_pPageDlg->OnBnClickedRecordQuery();
        ASSERT_EQ(g_nCurPage, 1);
        CSearchRecDlg& page = *w.m_pSearchRecDlg;
        ASSERT_TRUE(page.isVisible());
        ASSERT_EQ(players_.size(), 4u);

        w.OnDevItemClicked(&g_lstDevInfo.front());
        page.OnBnClickedBtnSearch();
        ASSERT_TRUE(WaitFor([&] { return !page.Searching(); }, 30000));
        // More files were written than one page of results holds, so the first page is full with
        // 20 rows and "Next" is enabled.
        ASSERT_EQ(page.List()->GetItemCount(), 20);
        EXPECT_TRUE(page.NextButton()->isEnabled());
        page.OnListDoubleClick(2);
        // Rows run in time order: 0 is 08:00, 1 is 08:30 and 2 is 09:00.
        EXPECT_EQ(players_[0]->log.CallsOf("openFile").back(), "openFile(\"" + day + "090000-vv1.avi\")");
        const QString size = QStringLiteral("%1x%2").arg(c.w).arg(c.h);
        Shot(w, QStringLiteral("window_file_%1_%2.png").arg(c.lang, size));

        page.OnBnClickedBtnTimePlayback();
        // The camera is clicked again after the switch of mode: this pick is what fills ruler row
        // 0.
        w.OnDevItemClicked(&g_lstDevInfo.front());
        ASSERT_TRUE(WaitFor([&] { return page.TimeBar()->HasRow(0); }, 30000));
        // The map has one character per minute: 480 to 719 is 08:00 up to 12:00. The files last 25
        // minutes and start 30 apart, yet the map is expected without gaps.
        EXPECT_EQ(page.Row(0).dayInfo.map.substr(480, 720 - 480), std::string(240, 'A'));
        EXPECT_EQ(page.Row(0).dayInfo.map[20 * 60 + 15], 'B');
        // Over the whole day a pixel is about two minutes: 09:00 lies deep in
        // the recorded span.
        CPlayBackTollBar* bar = page.TimeBar();
        const int rw = bar->width() - CPlayBackTollBar::kLabelWidth;
        // 09:00 is 32400 of 86400 seconds, three eighths of the ruler: with rw = 800 it is pixel
        // 300 after the label.
        EXPECT_EQ(QColor(bar->Render().pixel(CPlayBackTollBar::kLabelWidth + 9 * 3600 * rw / 86400, 28 + 10)),
                  CPlayBackTollBar::kScheduled);
        // The selected pane still plays the list's file: the row takes the
        // next free one.
        page.OnPlaybackSeek(0, 9 * 3600 + 100);
        ASSERT_EQ(page.Row(0).pane, 1);
        ASSERT_FALSE(players_[1]->log.CallsOf("setTime").empty());
        EXPECT_EQ(players_[1]->log.CallsOf("openFile").back(), "openFile(\"" + day + "090000-vv1.avi\")");
        EXPECT_EQ(players_[1]->log.CallsOf("setTime").back(), "setTime(1, 100)");
        Shot(w, QStringLiteral("window_time_%1_%2.png").arg(c.lang, size));
        // The window is gone before the next case changes the language and sizes under it.
        dlg_.reset();
    }
}


// The page's snapshots go where the storage page says: its folder when the
// page's panes are made, and the folder saved there later (the storage
// page's Save button) reaches all four panes; the page draws its picture.
TEST_F(RecordPageWindowTest, SnapshotsGoToTheStoragePagesFolderAndThePageDrawsItsPicture)
{
    const std::string first = (root_ / "pictures").string();
    const std::string later = (root_ / "later").string();
    std::snprintf(g_LoginSession.UserName, sizeof g_LoginSession.UserName, "%s", "admin");
    LOGIN_INFO user{};
    std::snprintf(user.UserName, sizeof user.UserName, "%s", "admin");
    std::snprintf(user.SavePath, sizeof user.SavePath, "%s", first.c_str());
    // The user's record has the session's user name and is in the list before the window is made,
    // because the panes get their folder during its creation.
    g_lstLoginInfo.push_back(user);
    dlg_ = std::make_unique<CIPCClientDlg>();
    dlg_->OnInitDialog();
    dlg_->show();
    CIPCClientDlg& w = *dlg_;
    ASSERT_EQ(players_.size(), 4u);
    for (fakes::FakePlayBack* p : players_)
        EXPECT_EQ(p->log.CallsOf("setLanguage").back(), "setLanguage(0, \"" + first + "/\")");

    CSettingSavePath* storage = w.m_pSysSettingDlg->SavePathPage();
    ASSERT_NE(storage, nullptr);
    // The click below then runs an empty save step, and only the passing of the new folder to the
    // panes is tested.
    storage->save = [] {};
    storage->PathEdit()->setText(QString::fromStdString(later));
    static_cast<QPushButton*>(FindChildCtrl(storage, 1312))->click();
    for (fakes::FakePlayBack* p : players_)
        EXPECT_EQ(p->log.CallsOf("setLanguage").back(), "setLanguage(0, \"" + later + "\")");

    // The page's own picture under its controls, not a plain colour.
    w.m_pPageDlg->OnBnClickedRecordQuery();
    CSearchRecDlg& page = *w.m_pSearchRecDlg;
    page.OnBnClickedBtnTimePlayback();
    QApplication::processEvents();
    const QImage shown = page.grab().toImage();
    const int B = page.height() - 360;
    const QColor at = shown.pixelColor(page.width() / 2, B + 8);
    EXPECT_LT(at.lightness(), 120) << "the page's dark picture, not its light fill";
    // The user list is global, so the entry is removed for the tests that follow.
    g_lstLoginInfo.clear();
}

}  // namespace
