// The system settings dialog: pages of other areas plugged in by factory at
// their place, the local-only pages after a cloud login, and the storage
// page that keeps the user's folder in the login history and saves it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include "AdminTestSupport.h"
#include "admin/SettingSavePath.h"
#include "admin/SysSettingDlg.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/UserInfoFile.h"
#include "platform/StringTable.h"
#include "ui/ResMsgDlg.h"
#include "ui/Skin.h"

using namespace admin_test;

namespace {

class SysSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("IPCCLIENT_APP_DIR", dir.path().toLocal8Bit().constData(), 1);
        setenv("IPCCLIENT_ADMIN_PASSWORD", "admin-pw", 1);
        LoadUserInfo();
        LOGIN_INFO l{};
        CopyField(l.UserName, "ann");
        CopyField(l.SavePath, "/srv/old");
        g_lstLoginInfo = {l};
        CopyField(g_LoginSession.UserName, "ann");
        g_nLoginType = 0;
    }
    void TearDown() override
    {
        unsetenv("IPCCLIENT_APP_DIR");
        unsetenv("IPCCLIENT_ADMIN_PASSWORD");
        g_nLoginType = 0;
    }
    static QWidget* Page(const char* name)
    {
        auto* l = new QLabel(QString::fromLatin1(name));
        return l;
    }
    static QStringList Tabs(const CSysSettingDlg& d)
    {
        QStringList out;
        for (int i = 0; i < d.Tabs()->count(); ++i)
            out << d.Tabs()->tabText(i);
        return out;
    }
    QTemporaryDir dir;
};

TEST_F(SysSettingsTest, PagesTakeTheirPlaceAndLocalOnlyOnesNeedALocalLogin)
{
    for (int login : {0, 1}) {
        g_nLoginType = login;
        CSysSettingDlg d;
        d.Create(nullptr);
        // Plugged in out of order, shown in the tab order.
        d.AddPage(CSysSettingDlg::kBroadcast, 1069, [](QWidget*) { return Page("broadcast"); }, true);
        d.AddPage(CSysSettingDlg::kPtz, 1054, [](QWidget*) { return Page("ptz"); });
        d.AddPage(CSysSettingDlg::kTimeAlarm, 294, [](QWidget*) { return Page("alarm"); });
        d.AddPage(CSysSettingDlg::kPatrol, 1053, [](QWidget*) { return Page("patrol"); });
        QWidget* forward = d.AddPage(CSysSettingDlg::kForward, 1059, [](QWidget*) { return Page("forward"); }, true);
        ASSERT_TRUE(forward);
        QStringList want{LoadStr(1052), LoadStr(1053), LoadStr(1054), LoadStr(294)};
        if (login == 0)
            want << LoadStr(1069) << LoadStr(1059);
        EXPECT_EQ(Tabs(d), want) << login;
        EXPECT_EQ(d.Tabs()->currentIndex(), 0);
        if (login == 0) {
            d.resize(800, 600);
            Shot(d, "system-settings-storage.png");
        }
    }
}

TEST_F(SysSettingsTest, StoragePathIsSavedWhenThePageSaves)
{
    CSysSettingDlg d;
    d.Create(nullptr);
    d.AddPage(CSysSettingDlg::kPtz, 1054, [](QWidget*) { return Page("ptz"); });
    CSettingSavePath& page = *d.SavePathPage();
    EXPECT_EQ(page.PathEdit()->text(), "/srv/old");
    std::vector<std::pair<int, std::string>> players;
    page.setSnapshotPath = [&](int flag, const std::string& folder) { players.push_back({flag, folder}); };

    // Blanks only are refused like an empty field.
    page.PathEdit()->setText("   ");
    page.OnBnClickedSave();
    EXPECT_EQ(page.m_pMsgDlg->Text(), LoadStr(956));
    page.m_pMsgDlg->OnClickOk();
    EXPECT_STREQ(g_lstLoginInfo.front().SavePath, "/srv/old");

    page.m_browse = [] { return QStringLiteral("/srv/records"); };
    page.OnBnClickedBrowse();
    page.OnBnClickedSave();
    EXPECT_EQ(page.m_pMsgDlg->Text(), LoadStr(723));
    EXPECT_STREQ(g_lstLoginInfo.front().SavePath, "/srv/records");
    EXPECT_EQ(players, (std::vector<std::pair<int, std::string>>{{0, "/srv/records"}}));
    // On disk at once, not only at the normal exit.
    QFile f(dir.filePath("Config/UserInfo.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("/srv/records"));

    // Cancel empties the field; back on the tab it shows the stored folder.
    page.OnBnClickedCancel();
    EXPECT_TRUE(page.PathEdit()->text().isEmpty());
    d.Tabs()->setCurrentIndex(1);
    d.Tabs()->setCurrentIndex(0);
    EXPECT_EQ(page.PathEdit()->text(), "/srv/records");
}

TEST_F(SysSettingsTest, CaptionsAreDarkOnTheDialogsLightBackgroundUnderTheClientsDarkSkin)
{
    // The client's skin writes light text for its dark frame.
    const QPalette before = QApplication::palette();
    QPalette skin = before;
    skin.setColor(QPalette::WindowText, QColor(0xE3, 0xE7, 0xEC));
    QApplication::setPalette(skin);
    {
        CSysSettingDlg d;
        d.Create(nullptr);
        d.AddPage(CSysSettingDlg::kTimeAlarm, 294, [](QWidget*) { return Page("alarm"); });
        const QColor background(236, 240, 245);
        auto contrast = [&](const QWidget* w) {
            return std::abs(qGray(w->palette().color(QPalette::WindowText).rgb()) - qGray(background.rgb()));
        };
        EXPECT_GT(contrast(d.Tabs()->tabBar()), 100) << "tab captions";
        for (QLabel* l : d.findChildren<QLabel*>()) {
            if (l->window() == &d) {  // message boxes are windows of their own, dark
                EXPECT_GT(contrast(l), 100) << l->text().toStdString();
            }
        }
    }
    QApplication::setPalette(before);
}

TEST_F(SysSettingsTest, TheStoragePagesOwnCancelButtonSitsBesideSaveAndEmptiesTheField)
{
    CSysSettingDlg d;
    d.Create(nullptr);
    d.resize(800, 600);
    d.show();
    CSettingSavePath& page = *d.SavePathPage();
    ASSERT_EQ(page.PathEdit()->text(), "/srv/old");

    // The buttons the operator sees are the page's own children (its
    // message box has buttons of its own).
    QPushButton* cancel = nullptr;
    QPushButton* save = nullptr;
    for (QPushButton* b : page.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (b->property("ctrlId").toInt() == 1001)
            cancel = b;
        if (b->property("ctrlId").toInt() == 1312)
            save = b;
    }
    ASSERT_TRUE(cancel && save);
    EXPECT_EQ(cancel->geometry().top(), save->geometry().top()) << "Cancel stands in the row of Save";
    EXPECT_GT(cancel->geometry().left(), save->geometry().right());
    cancel->click();
    EXPECT_TRUE(page.PathEdit()->text().isEmpty());
    EXPECT_STREQ(g_lstLoginInfo.front().SavePath, "/srv/old") << "nothing stored changes";
}

}  // namespace

namespace {

// Under the client's own skin a page's options and its own tab bar (drawn on
// the window colour) stay readable on the light dialog as well.
TEST_F(SysSettingsTest, OptionsAndAPagesTabBarAreReadableUnderTheClientsSkin)
{
    const QPalette before = qApp->palette();
    ui::ApplyClientSkin(*qApp);
    {
        CSysSettingDlg d;
        d.Create(nullptr);
        d.AddPage(CSysSettingDlg::kPatrol, 1053, [](QWidget* p) {
            auto* page = new QWidget(p);
            new QRadioButton(QStringLiteral("Screen"), page);
            new QTabBar(page);
            return page;
        });
        for (QWidget* w : d.Tabs()->widget(1)->findChildren<QWidget*>()) {
            const QColor text = w->palette().color(w->foregroundRole());
            EXPECT_GT(w->palette().color(QPalette::Window).lightness() - text.lightness(), 120)
                << w->metaObject()->className();
        }
    }
    qApp->setPalette(before);
}

}  // namespace
