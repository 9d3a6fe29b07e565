// The remote configuration pane with recording configuration libraries:
// which window opens for which device, what stays open, the language codes,
// a failed window told, and the window ended with the pane.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admin/DlgRemoteConfig.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "fakes/FakeRemoteConfig.h"

namespace {

DEV_INFO Dev(int type, int kdr, int online, const char* ip)
{
    DEV_INFO d{};
    d.DevType = type;
    d.KdrNvr = kdr;
    d.Online = online;
    d.PtzPort = 8091;
    CopyField(d.IPAddr, ip);
    CopyField(d.DevName, ip);
    CopyField(d.LoginName, "admin");
    CopyField(d.LoginPsw, "secret");
    return d;
}

class RemotePaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfgfake::Reset();
        saved = g_nLanguage;
    }
    void TearDown() override { g_nLanguage = saved; }
    std::vector<std::string> Calls() const { return cfgfake::Log().Calls(); }
    int saved = 0;
};

TEST_F(RemotePaneTest, WhichWindowOpensAndWhatStays)
{
    g_nLanguage = 0;
    std::vector<UINT> told;
    {
        CDlgRemoteConfig pane;
        pane.resize(600, 400);
        pane.showMessage = [&](UINT m) { told.push_back(m); };
        const DEV_INFO cam = Dev(DEV_TYPE_IPC, 0, 1, "127.0.0.5");
        pane.OpenConfig(&cam);
        EXPECT_EQ(pane.m_nCfgHandle, 1);
        ASSERT_GE(Calls().size(), 2u);
        EXPECT_EQ(Calls()[0], R"(CFG_QJ_Init("127.0.0.5", 8091, "admin", "***", "zh-cn", "parent"))");
        EXPECT_EQ(Calls()[1].rfind("CFG_QJ_ShowModelessDlg(1, ", 0), 0u);

        // An off-line device: told, the open window stays.
        cfgfake::Log().Clear();
        const DEV_INFO off = Dev(DEV_TYPE_IPC, 0, 0, "127.0.0.6");
        pane.OpenConfig(&off);
        EXPECT_EQ(told, std::vector<UINT>{821});
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(cfgfake::Open(), std::vector<int>{1});

        // A video server or a plain recorder: the window ends, told 1408.
        for (const DEV_INFO& d : {Dev(DEV_TYPE_DVS, 0, 1, "127.0.0.7"), Dev(DEV_TYPE_NVR, 0, 1, "127.0.0.8")}) {
            pane.OpenConfig(&d);
            EXPECT_EQ(told.back(), 1408u);
            EXPECT_TRUE(cfgfake::Open().empty());
            EXPECT_EQ(pane.m_nCfgHandle, -1);
        }
        // The maker's recorder: its own window on port 40001.
        const DEV_INFO nvr = Dev(DEV_TYPE_NVR, 1, 1, "127.0.0.9");
        pane.OpenConfig(&nvr);
        EXPECT_TRUE(cfgfake::NvrShown());
        EXPECT_EQ(Calls().back(), R"(NC_ShowConfigByQj("admin", "127.0.0.9", 40001, "parent"))");
        // Another sub-page hides it; a camera replaces it.
        pane.CloseConfig(0);
        EXPECT_FALSE(cfgfake::NvrShown());
        pane.OpenConfig(&cam);
        EXPECT_EQ(cfgfake::Open(), std::vector<int>{2});
        pane.CloseConfig(0);
        EXPECT_EQ(Calls().back(), "CFG_QJ_ShowModelessDlg(2, 0, 0, 0, 0)");
        EXPECT_EQ(cfgfake::Open(), std::vector<int>{2});

        // A window that cannot be made is told, and no handle is kept.
        cfgfake::FailInit(true);
        pane.OpenConfig(&cam);
        EXPECT_EQ(told.back(), CDlgRemoteConfig::kStrInitFailed);
        EXPECT_EQ(pane.m_nCfgHandle, -1);
        cfgfake::FailInit(false);
        pane.OpenConfig(&cam);
        EXPECT_EQ(cfgfake::Open(), std::vector<int>{3});
    }
    // The pane going ends the window.
    EXPECT_TRUE(cfgfake::Open().empty());
    EXPECT_EQ(Calls().back(), "CFG_QJ_UnInit(3)");
}

TEST_F(RemotePaneTest, LanguageCodes)
{
    const std::pair<int, const char*> codes[] = {{0, "zh-cn"}, {1, "en"}, {2, "zh-tw"}, {3, "rs"}, {5, "tr-TR"}, {4, "en"}};
    for (const auto& [language, code] : codes)
        EXPECT_STREQ(CDlgRemoteConfig::LanguageCode(language), code);
    // Turkish: the remote window gets "tr-TR", the recorder window English.
    g_nLanguage = 5;
    CDlgRemoteConfig pane;
    EXPECT_EQ(Calls().front(), "NC_LoadLanguage(1)");
    const DEV_INFO cam = Dev(DEV_TYPE_IPC, 0, 1, "127.0.0.5");
    pane.OpenConfig(&cam);
    bool sawTurkish = false;
    for (const std::string& c : Calls())
        sawTurkish |= c.find("\"tr-TR\"") != std::string::npos;
    EXPECT_TRUE(sawTurkish);
}

}  // namespace
