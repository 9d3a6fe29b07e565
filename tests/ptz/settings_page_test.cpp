// The PTZ protocol settings page: Config/PtzProtocol.xml, the library of the
// program folder in force or not, and the panel's advanced list with it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "RecordingPtzHost.h"
#include "platform/StringTable.h"
#include "ptz/PTZDlg.h"
#include "ptz/SettingPtzProtocol.h"
#include "support/WaitFor.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProtocolPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/ptzloader-page-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directories(dir / "Config");
        fs::copy_file(fs::path(QJ_PTZ_PROGRAM_DIR) / "libptzprotocol.so", dir / "libptzprotocol.so");
        ::chmod((dir / "libptzprotocol.so").c_str(), 0755);
        setenv("IPCCLIENT_APP_DIR", dir.c_str(), 1);
        panel = std::make_unique<CPTZDlg>(nullptr, &host);
        host.panel = panel.get();
    }
    void TearDown() override
    {
        unsetenv("IPCCLIENT_APP_DIR");
        fs::remove_all(dir);
    }
    std::string File() const { return ReadFile(dir / "Config/PtzProtocol.xml"); }

    fs::path dir;
    RecordingPtzHost host;
    std::unique_ptr<CPTZDlg> panel;
};

}  // namespace

TEST_F(ProtocolPage, ChoiceSurvivesARestartAndCancelDropsIt)
{
    {
        CSettingPtzProtocol page(&host);
        EXPECT_EQ(CSettingPtzProtocol::DefaultText(), File());   // first start
        EXPECT_FALSE(page.m_check->isChecked());
        EXPECT_FALSE(page.m_combo->isEnabled());

        // Checked without an entry: nothing loads, nothing is written.
        page.m_check->setChecked(true);
        page.OnBnClickedCheck();
        page.OnBnClickedSave();
        EXPECT_FALSE(host.lib.IsLoaded());
        EXPECT_EQ(CSettingPtzProtocol::DefaultText(), File());
        EXPECT_EQ((std::vector<QString>{LoadStr(261)}), host.messages);

        page.m_combo->setCurrentIndex(0);
        page.OnBnClickedSave();
        page.OnBnClickedSave();   // a second save replaces the entries, never doubles them
        EXPECT_TRUE(host.lib.IsLoaded());
        EXPECT_EQ(58, panel->m_cmbAdvance->count());
        EXPECT_NE(std::string::npos, File().find("<PtzProtocol SelIndex=\"0\" />"));
    }
    host.lib.Unload();
    panel->m_cmbAdvance->clear();
    panel->InitAdvanceList();
    {
        // The next start applies the choice one second after the page opens.
        CSettingPtzProtocol page(&host);
        EXPECT_TRUE(page.m_check->isChecked());
        EXPECT_EQ(0, page.m_combo->currentIndex());
        EXPECT_FALSE(host.lib.IsLoaded());
        ASSERT_TRUE(testsupport::WaitFor([&] { return host.lib.IsLoaded(); }, 3000));
        EXPECT_EQ(58, panel->m_cmbAdvance->count());
        EXPECT_EQ(QString("%1%2%3").arg(LoadStr(1021)).arg(1).arg(LoadStr(1022)), panel->m_cmbAdvance->itemText(40));

        // The library drives the panel: a press gives its frame.
        host.device.PtzAddr = 1;
        QWidget* up = panel->Control(1034);
        const QPoint at = up->mapToGlobal(QPoint(5, 5));
        panel->OnMousePTZ(at.x(), at.y());
        EXPECT_EQ("<xml>\n<cmd>trans</cmd>\n<data>ff010008001f28</data>\n</xml>", host.sent.at(0));

        // Unchecking drops the library and the entries, not the saved choice.
        page.m_check->setChecked(false);
        page.OnBnClickedCheck();
        EXPECT_FALSE(host.lib.IsLoaded());
        EXPECT_EQ(40, panel->m_cmbAdvance->count());
        EXPECT_NE(std::string::npos, File().find("SelIndex"));

        page.OnBnClickedCancel();
        EXPECT_EQ(std::string::npos, File().find("SelIndex"));
    }
    CSettingPtzProtocol page(&host);
    EXPECT_FALSE(page.m_check->isChecked());
}

TEST_F(ProtocolPage, AWritableLibraryIsNotRun)
{
    ::chmod((dir / "libptzprotocol.so").c_str(), 0775);
    CSettingPtzProtocol page(&host);
    page.m_check->setChecked(true);
    page.OnBnClickedCheck();
    page.m_combo->setCurrentIndex(0);
    page.OnBnClickedSave();
    EXPECT_FALSE(host.lib.IsLoaded());
}
