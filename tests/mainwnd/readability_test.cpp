// Every page and dialog of the main window, in Chinese and in English, on a
// 1366x768 and a 1920x1080 screen: each shown text must fit its control (no
// clipped label, button, caption, heading or list entry) and an English page
// must hold no Chinese. A picture of each view is kept under
// <build>/screenshots/pages/<language>-<width>x<height>/ for review. The
// texts the window draws on its own pictures (the marquee, the LAN search's
// device count) must read.
#include "mainwnd/IPCClientDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTabWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "MainWindowTestEnv.h"
#include "admin/CfgManagerDlg.h"
#include "admin/DlgRemoteConfig.h"
#include "admin/ModifyIPDlg.h"
#include "admin/SysSettingDlg.h"
#include "alarm/AlmActDlg.h"
#include "alarm/SearchAlarmDlg.h"
#include "app/AppGlobals.h"
#include "devtree/RenameDlg.h"
#include "live/AddPatrolDlg.h"
#include "login/AdminPasswordDlg.h"
#include "login/LoginDlg.h"
#include "ui/CountDownDlg.h"
#include "ui/ResMsgDlg.h"
#include "app/ConfigTestEnv.h"
#include "app/PageGlobals.h"
#include "mainwnd/MainWndIds.h"
#include "mainwnd/ScreenProvider.h"
#include "platform/StringTable.h"
#include "ptz/PTZDlg.h"
#include "app/CtrlId.h"
#include "admin/DevPageStrings.h"
#include "admin/SettingDevInfoDlg.h"
#include "app/StrFunc.h"
#include "support/Contrast.h"
#include "support/TextFit.h"
#include "tvwall/DrawTVwallDlg.h"
#include "tvwall/TVWallDlg.h"
#include "tvwall/TVWallFile.h"
#include "tvwall/TVWallManager.h"
#include "ui/Skin.h"

namespace {

// Misfits on pages whose layout another change is reworking; each goes
// when that page is laid out again. None is left now.
bool LeftToItsOwnChange(const textfit::Misfit&)
{
    return false;
}

class SizedScreen : public ScreenProvider {
public:
    int w = 1920, h = 1080;
    std::vector<ScreenGeometry> Screens() const override
    {
        return {ScreenGeometry{"primary", {0, 0, w, h}, {0, 0, w, h}, true}};
    }
};

DEV_INFO Camera(const char* name, const char* ip, int auxPtzId)
{
    DEV_INFO d{};
    std::snprintf(d.DevName, sizeof d.DevName, "%s", name);
    std::snprintf(d.DevId, sizeof d.DevId, "%s", name);
    std::snprintf(d.IPAddr, sizeof d.IPAddr, "%s", ip);
    d.AuxPtzId = auxPtzId;
    d.DevType = 1;
    return d;
}

struct Screen {
    int w, h;
};
struct Language {
    const char* name;
    bool english;
};
void PrintTo(const Screen& s, std::ostream* os) { *os << s.w << "x" << s.h; }
void PrintTo(const Language& l, std::ostream* os) { *os << l.name; }

class TextFitTest : public ConfigTest, public ::testing::WithParamInterface<std::tuple<Language, Screen>> {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        ui::ApplyClientSkin(*qApp);
        UseMainWindowTestGlobals();
        const auto& [lang, screen] = GetParam();
        english_ = lang.english;
        screen_.w = screen.w;
        screen_.h = screen.h;
        g_nScreenWidth = screen.w;
        g_nScreenHeight = screen.h;
        SetScreenProvider(&screen_);
        const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
        ASSERT_NE(bin, nullptr);
        const fs::path images = fs::path(bin) / "bin/Images";
        if (fs::exists(images))
            fs::create_directory_symlink(images, appDir_ / "Images");
        platform::UseBuiltInTable();
        g_nLanguage = english_ ? 1 : 0;
        if (english_) {
            ASSERT_TRUE(platform::LoadLanguagePack(QString::fromUtf8(bin) + "/bin/strings/en"));
        }
        shots_ = QDir(QString::fromUtf8(bin)).filePath(
            QStringLiteral("screenshots/pages/%1-%2x%3").arg(QString::fromLatin1(lang.name)).arg(screen.w).arg(screen.h));
        QDir().mkpath(shots_);
        std::snprintf(g_LoginSession.UserName, sizeof g_LoginSession.UserName, "%s", "admin");
        g_lstDevInfo = {Camera("Gate", "127.0.35.2", 1), Camera("Lobby", "127.0.35.3", 2)};
    }
    void TearDown() override
    {
        dlg_.reset();
        SetScreenProvider(nullptr);
        platform::UseBuiltInTable();
        g_nLanguage = 0;
        ConfigTest::TearDown();
    }

    // The window of a test starts no watchdog (it would start the test
    // program again when it ends), no search and no login.
    void Open()
    {
        dlg_ = std::make_unique<CIPCClientDlg>();
        dlg_->m_fnVerifyPassword = [] { return IDOK; };
        dlg_->m_fnOpenFile = [](const QString&) { return true; };
        dlg_->OnInitDialog();
        for (UINT_PTR id : {TIMER_START_WATCH, TIMER_LAN_SEARCH, TIMER_VSS_LOGIN, TIMER_REMOTE_DEV, TIMER_ARP_FLUSH,
                            TIMER_P2P_REPORT, TIMER_ALARM_SVR_LOGIN})
            dlg_->Timers().KillTimer(id);
        dlg_->show();
    }

    // Checks the shown controls of each window, keeps a picture of the first.
    void Look(const std::string& view, std::initializer_list<QWidget*> windows)
    {
        QApplication::processEvents();
        bool first = true;
        for (QWidget* w : windows) {
            if (!w || !w->isVisible())
                continue;
            textfit::Checker check(english_);
            check.Walk(w);
            for (const textfit::Misfit& m : check.Misfits()) {
                if (LeftToItsOwnChange(m))
                    continue;
                const std::string line = m.where + " \"" + m.text + "\": " + m.why;
                if (seen_.insert(line).second)
                    found_ += "[" + view + "] " + line + "\n";
            }
            const QString file = QStringLiteral("%1/%2%3.png")
                                     .arg(shots_, QString::fromStdString(view), first ? QString() : QStringLiteral("-dialog"));
            EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
            first = false;
        }
    }

    bool english_ = false;
    SizedScreen screen_;
    std::unique_ptr<CIPCClientDlg> dlg_;
    QString shots_;
    std::set<std::string> seen_;
    std::string found_;
};

TEST_P(TextFitTest, EveryPageAndDialogShowsItsTextsWhole)
{
    // The wall of a second start: the default file's 10 x 10 grid.
    ASSERT_TRUE(WriteTVWallFile(TVWallSnapshot{10, 10, {}}));
    Open();
    CIPCClientDlg& w = *dlg_;
    w.OnTimer(TIMER_INIT_TREE);

    Look("live", {&w});
    w.OnBnClickedAlarmList();
    Look("live-alarm-list", {&w});
    w.OnBnClickedAlarmList();
    w.m_pPTZDlg->show();
    Look("live-ptz", {w.m_pPTZDlg});
    w.m_pPTZDlg->hide();
    if (w.m_pAlmActDlg) {
        w.m_pAlmActDlg->show();
        Look("alarm-popup", {w.m_pAlmActDlg});
        w.m_pAlmActDlg->hide();
    }

    w.ShowRecordSearchPage();
    Look("record-query", {&w});
    w.ShowAlarmSearchPage();
    // A recorder's channel picked: the key names the recorder too.
    DEV_INFO channel = Camera("Channel-2", "127.0.35.4", 3);
    std::snprintf(channel.DevId, sizeof channel.DevId, "%s", "Warehouse east");
    channel.DevType = DEV_TYPE_NVR;
    channel.CurNVRChannel = 2;
    w.m_pSearchAlarmDlg->SetSearchDevice(&channel);
    Look("alarm-query", {&w});

    w.ShowConfigPage();
    const std::pair<const char*, std::function<void()>> config[] = {
        {"config-devices", [&] { w.ShowDevManagePage(); }},
        {"config-users", [&] { w.ShowUserManagePage(); }},
        {"config-record", [&] { w.ShowRecordManagePage(); }},
        {"config-remote", [&] { w.ShowRemoteConfigPage(); }},
        {"config-maintenance", [&] { w.ShowRemoteMaintPage(); }},
    };
    for (const auto& [name, show] : config) {
        show();
        Look(name, {&w});
    }

    w.ShowTVWallPage();
    Look("tvwall", {&w});
    {
        // Every row of the wall inside the window, its last line drawn.
        CTVWallDlg* wall = w.m_pTVWallManager->WallDlg();
        ASSERT_EQ(wall->m_nTVWallX, 10);
        ASSERT_EQ(wall->m_nTVWallY, 10);
        const QRect shown(wall->mapTo(&w, QPoint(0, 0)), wall->size());
        EXPECT_TRUE(w.rect().contains(shown)) << shown.bottom() << " in " << w.height();
        EXPECT_TRUE(QRect(0, 0, screen_.w, screen_.h).contains(shown.translated(w.geometry().topLeft())));
        // The last row and column close with their lines; the pixels the
        // division leaves over are no part of a cell.
        const QImage img = w.grab(shown).toImage();
        const int bottom = std::min(10 * (shown.height() / 10), shown.height() - 1);
        const int right = std::min(10 * (shown.width() / 10), shown.width() - 1);
        const QRgb cell = qRgb(236, 240, 245);
        EXPECT_EQ(img.pixel(shown.width() / 20, bottom), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(right, shown.height() / 20), qRgb(0, 0, 0));
        for (int y = bottom + 1; y < shown.height(); ++y)
            EXPECT_NE(img.pixel(shown.width() / 20, y), cell) << "a cut row at y " << y;
        for (int x = right + 1; x < shown.width(); ++x)
            EXPECT_NE(img.pixel(x, shown.height() / 20), cell) << "a cut column at x " << x;
    }
    w.ShowTVWallDraw();
    Look("tvwall-layout", {w.m_pDrawTVwallDlg});
    if (w.m_pDrawTVwallDlg)
        w.m_pDrawTVwallDlg->hide();
    w.ShowMapPage();
    Look("map", {&w});
    w.ShowLivePage();

    w.OnSystemConfig();
    QTabWidget* tabs = w.m_pSysSettingDlg->Tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        Look("settings-" + std::to_string(i), {w.m_pSysSettingDlg});
    }
    w.m_pSysSettingDlg->hide();

    // The tour point editor, for a pane tour and for a decoder's.
    for (int devType : {0, 5}) {
        CAddPatrolDlg editor(devType, 0, 0, nullptr, nullptr, nullptr, &w);
        editor.show();
        Look(devType == 0 ? "tour-editor" : "tour-editor-decoder", {&editor});
    }

    EXPECT_EQ(found_, "");
}

// The dialogs that open on their own: login, the administrator's password,
// renaming, the batch address change, the count-down and the message box.
TEST_P(TextFitTest, TheDialogsShowTheirTextsWhole)
{
    for (int verify : {0, 1}) {
        CLoginDlg login(nullptr, verify, 0);
        login.OnInitDialog();
        login.show();
        Look(verify ? "login-verify" : "login", {&login});
    }
    for (AdminPrompt why : {AdminPrompt::FirstStart, AdminPrompt::UserFileUnreadable}) {
        AdminPasswordDlg admin(why);
        admin.show();
        Look(why == AdminPrompt::FirstStart ? "admin-password" : "admin-password-unreadable", {&admin});
    }
    std::string name = "Gate";
    CDlgModifyName rename(&name);
    rename.show();
    Look("rename", {&rename});
    CModifyIPDlg modify;
    modify.SetDevList(g_lstDevInfo);
    modify.show();
    Look("batch-address", {&modify});
    CCountDownDlg count;
    count.SetSeconds(10);
    count.show();
    Look("count-down", {&count});
    CResMsgDlg msg;
    msg.ShowMessage(LoadStr(285), 2);
    Look("message", {&msg});
    EXPECT_EQ(found_, "");
}

// The marquee over the title band and the device count of the LAN search
// (on its light box) against the page picture.
TEST_P(TextFitTest, TheMarqueeAndTheSearchCountRead)
{
    Open();
    CIPCClientDlg& w = *dlg_;
    w.SetMarquee(english_ ? "Maintenance tonight from 22:00" : Gbk("今晚22点起维护"));
    w.OnTimer(TIMER_MARQUEE);   // a tick after a page switch only clears the band
    w.m_nMarqueeX = 600;
    w.OnTimer(TIMER_MARQUEE);
    QApplication::processEvents();
    QString text;
    AnsiToWide(g_strDispInfo, text);
    const int tw = w.fontMetrics().horizontalAdvance(text);
    const QRect band(605 - tw, 10, tw, w.fontMetrics().height());
    EXPECT_GE(contrast::TextContrast(w.grab(band).toImage(), QRect(QPoint(0, 0), band.size())), 3.0) << "marquee";

    w.ShowConfigPage();
    w.ShowDevManagePage();
    auto* count = qobject_cast<QLabel*>(FindCtrl(w.m_pCfgManagerDlg->DevicePage(), 1301));
    ASSERT_NE(count, nullptr);
    count->setText(QStringLiteral("12 ") + LoadStr(devpage::kStrUnit));
    QApplication::processEvents();
    EXPECT_GE(contrast::TextContrast(count->grab().toImage(), count->rect()), 3.0) << "search count";

    // The remote configuration page's hint while no device is open.
    w.ShowRemoteConfigPage();
    QApplication::processEvents();
    QWidget* remote = w.m_pCfgManagerDlg->RemotePane();
    ASSERT_NE(remote, nullptr);
    const QRect hint(0, 20, remote->width() * 2 / 3, remote->fontMetrics().height() + 4);
    EXPECT_GE(contrast::TextContrast(remote->grab(hint).toImage(), QRect(QPoint(0, 0), hint.size())), 4.5)
        << "remote configuration hint";
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Language, Screen>>& info)
{
    const auto& [lang, screen] = info.param;
    return std::string(lang.name) + "_" + std::to_string(screen.w) + "x" + std::to_string(screen.h);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScreens, TextFitTest,
                         ::testing::Combine(::testing::Values(Language{"zh", false}, Language{"en", true}),
                                            ::testing::Values(Screen{1366, 768}, Screen{1920, 1080})),
                         Name);

}  // namespace
