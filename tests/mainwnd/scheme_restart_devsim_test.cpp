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
    // The record files under the folder, by the channel folder they are in.
    static std::map<std::string, QStringList> RecordFiles(const QString& folder)
    {
        std::map<std::string, QStringList> out;
        QDirIterator it(folder, {"*.avi"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            const QString rel = f.mid(folder.size() + 1);
            out[rel.section('/', 0, 0).toStdString()] << f;
        }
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
    const std::set<std::string> five{"Gate|127.0.78.2", "Channel-1|127.0.78.3", "Channel-2|127.0.78.3",
                                     "Channel-3|127.0.78.3", "Channel-4|127.0.78.3"};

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
        << "the default scheme holds " << Channels(DefaultScheme()).size() << " channels";
    // Recordings go to a folder of the test's own.
    const QString storage =
        QString::fromStdString((Config("RecInfo.xml").parent_path().parent_path() / "records").string());
    std::snprintf(DefaultScheme()->StoragePath1, sizeof DefaultScheme()->StoragePath1, "%s",
                  storage.toUtf8().constData());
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
        EXPECT_NE(saved.find("<DevName DevId=\"127.0.78.3\">Channel-" + std::to_string(i) + "</DevName>"),
                  std::string::npos)
            << saved;
    EXPECT_NE(saved.find("<DevName DevId=\"127.0.78.2\">Gate</DevName>"), std::string::npos) << saved;

    // Every channel records: five channel folders with a growing file.
    ASSERT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            const auto files = RecordFiles(storage);
            if (files.size() < 2)
                return false;
            int growing = 0;
            for (const auto& [folder, list] : files)
                for (const QString& f : list)
                    growing += QFileInfo(f).size() > 64 * 1024;
            return growing >= 5;
        },
        40000))
        << RecordFiles(storage).size() << " channel folders";
    WaitFor([] { QApplication::processEvents(); return false; }, 3000);
    cfg.DefaultRecButton()->click();  // "Stop Record": the files end
    ASSERT_EQ(DefaultScheme()->OnOff, 0);
    WaitFor([] { QApplication::processEvents(); return false; }, 2000);

    int probed = 0;
    for (const auto& [folder, list] : RecordFiles(storage))
        for (const QString& f : list) {
            EXPECT_GT(ProbeDuration(f), 0.5) << f.toStdString();
            ++probed;
        }
    EXPECT_GE(probed, 5);
}

}  // namespace
