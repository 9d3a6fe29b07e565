// The live preview settings page: each control to its setting, stored
// values the page does not list, and what changes at once outside the page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <functional>
#include <vector>

#include "app/AppSettings.h"
#include "live/SetSwitchStreamDlg.h"
#include "platform/StringTable.h"

namespace {

// String table ids of the twelve start layouts in list order: entry i is the text the combo box
// must show at index i. The ids do not run in sequence (961 at index 6 is followed by 897 at index
// 7), so the order has to be written out.
constexpr UINT kLayoutTexts[12] = {878, 879, 894, 895, 896, 960, 961, 897, 898, 899, 962, 963};

// Keeps the calls in the order they come. ApplyShowLastFrame has no argument, so it logs the
// global as it stands at that moment: a page that called the host before storing the new value
// would leave the old one in the list.
struct RecordingHost : LivePreviewHost {
    void ApplyShowLastFrame() override { lastFrames.push_back(g_nShowLastFrame); }
    void SetMonitorGrids(bool on) override { monitors.push_back(on); }
    std::vector<int> lastFrames;
    std::vector<bool> monitors;
};

// Filled by position in Current and in the test tables, so the field order is part of every row:
// {1, 0, 1, 9, 1, 1} means picture format 1 and layout 9. A field moved here silently changes them
// all.
struct Settings {
    int autoSwitch, lastFrame, picFmt, layout, monitor, exitConfirm;
};

void Store(const Settings& s)
{
    g_nAutoSwitchStream = s.autoSwitch;
    g_nShowLastFrame = s.lastFrame;
    g_nCapturePicFmt = s.picFmt;
    g_nDefDisplayMode = s.layout;
    g_nMonitorMode = s.monitor;
    g_nExitConfirm = s.exitConfirm;
}

Settings Current()
{
    return {g_nAutoSwitchStream, g_nShowLastFrame, g_nCapturePicFmt, g_nDefDisplayMode, g_nMonitorMode, g_nExitConfirm};
}

// Setting the index from code does not emit activated, which Qt keeps for a choice made by the
// user, so the signal is emitted by hand once the index has moved.
void ChooseLayout(CSetSwitchStreamDlg& page, int index)
{
    page.m_cmbLayout->setCurrentIndex(index);
    emit page.m_cmbLayout->activated(index);
}

// The settings are globals that outlive a test, so each test puts back what it found. TearDown
// also runs after a failed ASSERT, which a restore at the end of the test body would not.
class LiveSettingsPage : public ::testing::Test {
protected:
    void SetUp() override { saved = Current(); }
    void TearDown() override { Store(saved); }
    Settings saved{};
    RecordingHost host;
};

}  // namespace

TEST_F(LiveSettingsPage, ControlsShowTheStoredSettingsIncludingUnlistedValues)
{
    // Stored format 1 checks JPG, 0 YUV and 2 BMP, and the unlisted 7 and -1 also show BMP. Layout
    // 1 is at place 0, 9 at place 4 and 64 at place 11, while the unlisted 12 and 0 show place 1.
    struct Case {
        Settings stored;
        bool autoSwitch, lastFrame;
        const char* format;  // the checked picture format
        int layout;          // the shown start layout's place in the list
        bool monitor, exitConfirm;
    } cases[] = {
        {{1, 0, 1, 9, 1, 1}, true, false, ".JPG", 4, true, true},
        {{0, 1, 0, 64, 0, 0}, false, true, "YUV", 11, false, false},
        {{1, 1, 2, 1, 1, 0}, true, true, ".BMP", 0, true, false},
        {{1, 0, 7, 12, 1, 1}, true, false, ".BMP", 1, true, true},  // unknown format and layout: "4"
        {{1, 0, -1, 0, 1, 1}, true, false, ".BMP", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.layout);
        Store(c.stored);
        CSetSwitchStreamDlg page(&host);
        EXPECT_EQ(c.autoSwitch, page.m_chkAutoSwitch->isChecked());
        EXPECT_EQ(c.lastFrame, page.m_chkLastFrame->isChecked());
        const QRadioButton* format = page.m_radioBmp->isChecked() ? page.m_radioBmp
                                     : page.m_radioJpg->isChecked() ? page.m_radioJpg
                                                                    : page.m_radioYuv;
        EXPECT_EQ(QString(c.format), format == page.m_radioYuv ? QString("YUV") : format->text());
        // The choice above falls through to the YUV button when neither of the others is checked,
        // so this catches a page with no format checked at all.
        EXPECT_TRUE(format->isChecked());
        EXPECT_EQ(c.layout, page.m_cmbLayout->currentIndex());
        // An ASSERT, because the loop below reads twelve entries and would only repeat the same
        // failure on a shorter list.
        ASSERT_EQ(12, page.m_cmbLayout->count());
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(LoadStr(kLayoutTexts[i]), page.m_cmbLayout->itemText(i));
        EXPECT_EQ(c.monitor, page.m_chkMonitor->isChecked());
        EXPECT_EQ(c.exitConfirm, page.m_chkExitConfirm->isChecked());
        // Showing a setting never changes it: untouched, 12 and 7 stay.
        EXPECT_EQ(c.stored.picFmt, g_nCapturePicFmt);
        EXPECT_EQ(c.stored.layout, g_nDefDisplayMode);
    }
    // One host served all five pages, so filling the controls from the settings must not have gone
    // through the paths a click takes.
    EXPECT_TRUE(host.lastFrames.empty());
    EXPECT_TRUE(host.monitors.empty());
}

TEST_F(LiveSettingsPage, EveryControlWritesItsSettingAtOnce)
{
    Store({1, 0, 1, 9, 1, 1});
    CSetSwitchStreamDlg page(&host);
    // The steps share one page and run in order. A click toggles a check box, so the expected
    // value depends on the steps before it. Every step also changes its setting (the format goes
    // 1, 2, 0, 1), so a control that does nothing fails.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<int()> setting;
        int expected;
    } steps[] = {
        {"auto switch off", [&] { page.m_chkAutoSwitch->click(); }, [] { return g_nAutoSwitchStream; }, 0},
        {"auto switch on", [&] { page.m_chkAutoSwitch->click(); }, [] { return g_nAutoSwitchStream; }, 1},
        {"last frame on", [&] { page.m_chkLastFrame->click(); }, [] { return g_nShowLastFrame; }, 1},
        {"bmp", [&] { page.m_radioBmp->click(); }, [] { return g_nCapturePicFmt; }, 2},
        {"raw", [&] { page.m_radioYuv->click(); }, [] { return g_nCapturePicFmt; }, 0},
        {"jpg", [&] { page.m_radioJpg->click(); }, [] { return g_nCapturePicFmt; }, 1},
        {"layout 1", [&] { ChooseLayout(page, 0); }, [] { return g_nDefDisplayMode; }, 1},
        {"layout 4", [&] { ChooseLayout(page, 1); }, [] { return g_nDefDisplayMode; }, 4},
        {"layout 6", [&] { ChooseLayout(page, 2); }, [] { return g_nDefDisplayMode; }, 6},
        {"layout 10", [&] { ChooseLayout(page, 5); }, [] { return g_nDefDisplayMode; }, 10},
        {"layout 13", [&] { ChooseLayout(page, 6); }, [] { return g_nDefDisplayMode; }, 13},
        {"layout 64", [&] { ChooseLayout(page, 11); }, [] { return g_nDefDisplayMode; }, 64},
        {"monitors off", [&] { page.m_chkMonitor->click(); }, [] { return g_nMonitorMode; }, 0},
        {"exit prompt off", [&] { page.m_chkExitConfirm->click(); }, [] { return g_nExitConfirm; }, 0},
        {"last frame off", [&] { page.m_chkLastFrame->click(); }, [] { return g_nShowLastFrame; }, 0},
        {"monitors on", [&] { page.m_chkMonitor->click(); }, [] { return g_nMonitorMode; }, 1},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(s.expected, s.setting()) << s.what;
    }
    // The grids got each last-frame change with the new value, the monitors each switch.
    EXPECT_EQ((std::vector<int>{1, 0}), host.lastFrames);
    EXPECT_EQ((std::vector<bool>{false, true}), host.monitors);
}

TEST_F(LiveSettingsPage, TheExitPromptIsReadAgainEachTimeThePageShows)
{
    Store({1, 0, 1, 9, 1, 1});
    CSetSwitchStreamDlg page(nullptr);
    page.show();
    EXPECT_TRUE(page.m_chkExitConfirm->isChecked());
    page.hide();
    g_nExitConfirm = 0;  // changed elsewhere
    page.show();
    EXPECT_FALSE(page.m_chkExitConfirm->isChecked());
    page.m_chkLastFrame->click();  // without a host only the setting changes
    EXPECT_EQ(1, g_nShowLastFrame);
}
