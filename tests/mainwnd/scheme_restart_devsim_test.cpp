// The record schemes across a restart of the client, against a simulated
// camera and a simulated 4-channel recorder: the first run adds both through
// the device page and exits; the second starts from the files it left. The
// recorder's channels exist only once the recorder has logged in, yet the
// default scheme keeps them: they take their places when they arrive, the
// configuration page's "Start Record" records all five channels (each file
// read by ffprobe), and RecInfo.xml still names the four channels.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <cstring>
#include <map>
#include <set>

#include "MainWindowDevsim.h"
#include "admin/CfgManagerDlg.h"
#include "admin/ConfigToolDlg.h"
#include "admin/DevForm.h"
#include "admin/SettingDevInfoDlg.h"
#include "app/DevInfoFile.h"
#include "app/IPCClientApp.h"
#include "app/RecInfoFile.h"
#include "emap/MapDlg.h"
#include "emap/MapManagerDlg.h"
#include "emap/MapVideodlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/PageDlg.h"
#include "platform/StringTable.h"
#include "record/RecSchemeRules.h"
#include "ui/GdipButton.h"

namespace {

using devsim_test::MainWindowDevsimTest;
using devsim_test::SimDev;
using testsupport::WaitFor;

class SchemeRestartTest : public MainWindowDevsimTest {
protected:
    void Add(const char* name, int type, const SimDev& sim, const char* address)
    {
        AddThroughForm(name, type, address, sim.VideoPort(), sim.PtzPort());
    }
    static std::string Listed(const REC_SCHEME_INFO* s)
    {
        std::string out = s ? "" : "no default scheme";
        for (const std::string& c : Channels(s))
            out += c + " ";
        out += "; records:";
        for (const DEV_INFO& d : g_lstDevInfo)
            out += std::string(" ") + d.DevName + "|" + d.DevId + "|" + std::to_string(d.Online);
        return out;
    }
    static REC_SCHEME_INFO* DefaultScheme()
    {
        for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
            if (s && std::strcmp(s->SchemeName, rec::kDefaultSchemeName) == 0)
                return s;
        return nullptr;
    }
    static std::set<std::string> Channels(const REC_SCHEME_INFO* s)
    {
        std::set<std::string> out;
        if (s)
            for (const DEV_INFO& d : s->lstDevInfo)
                out.insert(std::string(d.DevName) + "|" + d.DevId);
        return out;
    }
    // The default scheme records to a folder of the test's own; its path.
    QString RecordInOwnFolder()
    {
        const QString storage =
            QString::fromStdString((Config("RecInfo.xml").parent_path().parent_path() / "records").string());
        std::snprintf(DefaultScheme()->StoragePath1, sizeof DefaultScheme()->StoragePath1, "%s",
                      storage.toUtf8().constData());
        return storage;
    }
    // The program's exit: the window closed, the drivers released, the
    // files saved as the application saves them.
    void Exit()
    {
        dlg_.reset();
        EXPECT_TRUE(ReleaseControlObjects(10000));
        AppExit();
        g_lstDevInfo.clear();
    }
    // The program's start: the files read as the application reads them.
    static void Start()
    {
        ASSERT_EQ(LoadDevInfo(), 0);
        LoadRecInfo();
    }
    // The record files under the storage path, by their device folder
    // (<storage>/Record/<device folder>/...).
    static std::map<std::string, QStringList> RecordFiles(const QString& folder)
    {
        std::map<std::string, QStringList> out;
        QDirIterator it(folder, {"*.avi"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            const QString rel = f.mid(folder.size() + 1);
            out[rel.section('/', 1, 1).toStdString()] << f;
        }
        return out;
    }
    static std::string Folders(const QString& storage)
    {
        std::string out = "device folders:";
        for (const auto& [folder, list] : RecordFiles(storage))
            out += " " + folder + "(" + std::to_string(list.size()) + ")";
        return out;
    }
    static double ProbeDuration(const QString& file)
    {
        QProcess p;
        p.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return -1;
        bool ok = false;
        const double d = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble(&ok);
        return ok ? d : -1;
    }
};

TEST_F(SchemeRestartTest, ARecordersChannelsKeepTheirPlacesAndRecordAfterARestart)
{
    SimDev& cam = StartSim("camera", "127.0.78.2");
    SimDev& nvr = StartSim("nvr", "127.0.78.3", 4);
    // A device's id is the name it was added with; a recorder's channels share it.
    const std::set<std::string> five{"Gate|Gate", "Channel-1|Vault", "Channel-2|Vault", "Channel-3|Vault",
                                     "Channel-4|Vault"};

    // The first run: both added on the device page; the default scheme
    // takes the camera and, once the recorder has logged in, its channels.
    Open();
    dlg_->m_pPageDlg->OnBnClickedConfig();
    Add("Gate", kTypeIpc, cam, "127.0.78.2");
    Add("Vault", kTypeNvr, nvr, "127.0.78.3");
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return Channels(DefaultScheme()) == five;
        },
        20000))
        << Listed(DefaultScheme());
    const QString storage = RecordInOwnFolder();
    Exit();
    ASSERT_TRUE(g_lstRecSchemeInfo.empty());

    // The second run: the recorder's channels have not arrived yet, and the
    // scheme keeps them.
    Start();
    ASSERT_EQ(Channels(DefaultScheme()), five) << "read before the recorder logs in";
    Open();
    dlg_->OnTimer(TIMER_START_RECORD);
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            const DEV_INFO* ch = Record("Channel-4");
            return ch && ch->Online == 1;
        },
        20000));
    EXPECT_EQ(Channels(DefaultScheme()), five);

    // "Start Record" on the configuration page's record page.
    dlg_->m_pPageDlg->OnBnClickedConfig();
    CCfgManagerDlg& cfg = *dlg_->m_pCfgManagerDlg;
    cfg.ToolBar()->OnBnClickedBtnRecord();
    ASSERT_EQ(cfg.DefaultRecButton()->Caption(), LoadStr(252));
    cfg.DefaultRecButton()->click();
    ASSERT_EQ(DefaultScheme()->OnOff, 1);
    const std::string saved = ReadBytes(Config("RecInfo.xml"));
    for (int i = 1; i <= 4; ++i)
        EXPECT_NE(saved.find("<DevName DevId=\"Vault\">Channel-" + std::to_string(i) + "</DevName>"), std::string::npos)
            << saved;
    EXPECT_NE(saved.find("<DevName DevId=\"Gate\">Gate</DevName>"), std::string::npos) << saved;

    // Every channel records: five channel folders with a growing file.
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            const auto files = RecordFiles(storage);
            int growing = 0;
            for (const auto& [folder, list] : files)
                for (const QString& f : list)
                    if (QFileInfo(f).size() > 64 * 1024) {
                        ++growing;
                        break;
                    }
            return growing >= 5;
        },
        40000))
        << Folders(storage);
    WaitFor(
        [] {
            QApplication::processEvents();
            return false;
        },
        3000);
    cfg.DefaultRecButton()->click();  // "Stop Record": the files end
    ASSERT_EQ(DefaultScheme()->OnOff, 0);
    WaitFor(
        [] {
            QApplication::processEvents();
            return false;
        },
        2000);

    int probed = 0;
    for (const auto& [folder, list] : RecordFiles(storage))
        for (const QString& f : list) {
            EXPECT_GT(ProbeDuration(f), 0.5) << f.toStdString();
            ++probed;
        }
    EXPECT_GE(probed, 5);
}

// A recorded camera renamed through the device page's own form keeps its
// place in the default scheme (on disk at once) and on the map, under its new
// name: after a restart it records under the new name and its map icon opens
// its picture.
TEST_F(SchemeRestartTest, ARenamedCameraRecordsUnderItsNewNameAndItsMapIconOpensIt)
{
    SimDev& cam = StartSim("camera", "127.0.78.4");
    Open();
    dlg_->m_pPageDlg->OnBnClickedConfig();
    Add("Porch", kTypeIpc, cam, "127.0.78.4");
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return Channels(DefaultScheme()) == std::set<std::string>{"Porch|Porch"} && Record("Porch") &&
                   Record("Porch")->Online == 1;
        },
        20000))
        << Listed(DefaultScheme());
    const QString storage = RecordInOwnFolder();
    CCfgManagerDlg& cfg = *dlg_->m_pCfgManagerDlg;
    cfg.ToolBar()->OnBnClickedBtnRecord();
    cfg.DefaultRecButton()->click();  // "Start Record"
    ASSERT_EQ(DefaultScheme()->OnOff, 1);

    // The camera on a map of the e-map page.
    const QString picture =
        QString::fromStdString((Config("RecInfo.xml").parent_path().parent_path() / "site.jpg").string());
    QImage site(800, 600, QImage::Format_RGB32);
    site.fill(QColor(120, 170, 120));
    ASSERT_TRUE(site.save(picture));
    CMapDlg* view = dlg_->m_pMapManagerDlg->MapView();
    ASSERT_TRUE(view->Model().AddMap("Site", picture.toUtf8().constData(), 0, 0, 0));
    view->ShowMap("Site");
    const QPoint icon(300, 200);
    const QPoint g = view->mapToGlobal(icon);
    view->PlaceDevice(g.x(), g.y(), Record("Porch"));
    ASSERT_NE(view->Model().FindPlacement("Porch"), nullptr);

    // The rename, on the device page's form.
    CSettingDevInfoDlg& page = *cfg.DevicePage();
    cfg.ToolBar()->OnBnClickedBtnDevice();
    page.DisplayDevInfo(Record("Porch"));
    DevForm f = page.ReadForm();
    f.name = "Back porch";
    f.password.clear();  // unchanged
    page.WriteForm(f);
    page.OnBnClickedBtnDevModify();
    ASSERT_NE(Record("Back porch"), nullptr);
    EXPECT_EQ(Channels(DefaultScheme()), std::set<std::string>{"Back porch|Porch"});
    const std::string saved = ReadBytes(Config("RecInfo.xml"));
    EXPECT_NE(saved.find("<DevName DevId=\"Porch\">Back porch</DevName>"), std::string::npos) << saved;
    EXPECT_EQ(view->Model().FindPlacement("Porch"), nullptr);
    EXPECT_NE(view->Model().FindPlacement("Back porch"), nullptr);
    Exit();

    // After the restart it records under its new name.
    Start();
    Open();
    dlg_->OnTimer(TIMER_START_RECORD);
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            const auto files = RecordFiles(storage);
            const auto it = files.find("Back porch");
            if (it == files.end())
                return false;
            for (const QString& file : it->second)
                if (QFileInfo(file).size() > 64 * 1024)
                    return true;
            return false;
        },
        40000))
        << Folders(storage);

    // Its map icon opens its picture.
    dlg_->m_pPageDlg->OnBnClickedMap();
    CMapDlg* map = dlg_->m_pMapManagerDlg->MapView();
    ASSERT_NE(map->Model().FindPlacement("Back porch"), nullptr);
    map->ShowMap("Site");
    map->OnLButtonDown(icon);
    CMapVideodlg* popup = map->VideoDlg();
    ASSERT_TRUE(popup->isVisible());
    ASSERT_TRUE(popup->Pane()->m_bWatching);
    EXPECT_STREQ(popup->Pane()->m_DevInfo.DevName, "Back porch");
    EXPECT_TRUE(Playing(popup->Pane()));
    popup->OnClose();
    dlg_->m_pPageDlg->OnBnClickedConfig();
    dlg_->m_pCfgManagerDlg->ToolBar()->OnBnClickedBtnRecord();
    dlg_->m_pCfgManagerDlg->DefaultRecButton()->click();  // "Stop Record"
}

}  // namespace
