// The record strategy page: the default scheme, browsing for a storage path,
// adding, modifying and removing schemes through the form.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdlib>

#include "RecTestSupport.h"
#include "app/RecInfoFile.h"
#include "devtree/DevTree.h"
#include "platform/StringTable.h"
#include "record/RecSchemeRules.h"
#include "record/SettingRecordDlg.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"

namespace {

DEV_INFO Channel(const char* name) {
  DEV_INFO d{};
  rectest::Set(d.DevName, name);
  rectest::Set(d.DevId, std::string("id-") + name);
  d.DevType = DEV_TYPE_IPC;
  return d;
}

// A picture of the page for the reviewer, beside the build's other screenshots.
void Shot(QWidget& w, const char* name) {
  const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
  QDir dir(QString::fromUtf8(bin ? bin : "."));
  dir.mkpath(QStringLiteral("screenshots/record"));
  EXPECT_TRUE(w.grab().toImage().save(dir.filePath(QStringLiteral("screenshots/record/") + name)));
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(appDir.isValid());
    qputenv("IPCCLIENT_APP_DIR", appDir.path().toUtf8());
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(Channel("Cam1"));
    g_lstDevInfo.push_back(Channel("Cam2"));
  }
  void TearDown() override {
    page.reset();
    qunsetenv("IPCCLIENT_APP_DIR");
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) delete s;
    g_lstRecSchemeInfo.clear();
    g_lstDevInfo.clear();
  }
  // The page's next message, taken off its box.
  QString Said() {
    const QString t = page->m_pMsgDlg->isVisible() ? page->m_pMsgDlg->Text() : QString();
    if (page->m_pMsgDlg->isVisible()) page->m_pMsgDlg->OnClickOk();
    return t;
  }
  void Open() {
    page = std::make_unique<CSettingRecordDlg>();
    page->m_fnChooseFolder = [this](QWidget*, const QString&) { return chosen; };
  }

  QTemporaryDir appDir, storage;
  // The default scheme's one storage path: the test's own disk, whatever
  // this machine mounts.
  rectest::FakeMountTable mounts{"30 1 8:17 / " + storage.path().toStdString() + " rw - ext4 /dev/sdb1 rw\n"};
  rectest::FakeProbe probe;
  rectest::TestHost host;
  std::unique_ptr<CSettingRecordDlg> page;
  QString chosen;
};

TEST_F(PageTest, TheDefaultSchemeIsCreatedOnceAndShown) {
  Open();
  ASSERT_EQ(g_lstRecSchemeInfo.size(), 1u);
  REC_SCHEME_INFO* def = g_lstRecSchemeInfo.front();
  EXPECT_STREQ(def->SchemeName, "Default Strategy");
  EXPECT_EQ(def->lstDevInfo.size(), 2u);
  EXPECT_EQ(page->m_pCurScheme, def);
  EXPECT_EQ(page->m_bDefaultCreated, 1);
  EXPECT_FALSE(page->m_btnDelScheme->isEnabled()) << "the default scheme cannot be removed";
  EXPECT_EQ(page->m_editName->text(), "Default Strategy");
  EXPECT_STREQ(def->StoragePath1, storage.path().toUtf8().constData());
  EXPECT_STREQ(def->StoragePath2, "");
  EXPECT_TRUE(QFile::exists(appDir.filePath("Config/RecInfo.xml")));
  page->resize(1100, 700);
  page->show();
  Shot(*page, "strategy_page.png");

  page->AddDevToDefaultScheme(Channel("Cam1"));
  EXPECT_EQ(def->lstDevInfo.size(), 2u) << "a name already enrolled";
  page->AddDevToDefaultScheme(Channel("Cam3"));
  EXPECT_EQ(def->lstDevInfo.size(), 3u);
  page->CreateDefaultScheme();
  EXPECT_EQ(g_lstRecSchemeInfo.size(), 1u);
}

// A recorder added after the default scheme exists is enrolled through its
// channels as they arrive, never by itself; two recorders' "Channel-1" are
// two channels.
TEST_F(PageTest, TheDefaultSchemeHoldsARecordersChannelsNotTheRecorder) {
  Open();
  REC_SCHEME_INFO* def = g_lstRecSchemeInfo.front();
  auto recorderRecord = [](const char* name, const char* id, int channel) {
    DEV_INFO d = Channel(name);
    rectest::Set(d.DevId, id);
    d.DevType = DEV_TYPE_NVR;
    d.CurNVRChannel = channel;
    return d;
  };
  page->AddDevToDefaultScheme(recorderRecord("NVR-A", "nvr-a", 0));
  DEV_INFO decoder = Channel("Wall");
  decoder.DevType = DEV_TYPE_DECODER;
  page->AddDevToDefaultScheme(decoder);
  EXPECT_EQ(def->lstDevInfo.size(), 2u) << "neither the recorder itself nor a decoder records";
  page->AddDevToDefaultScheme(recorderRecord("Channel-1", "nvr-a", 1));
  page->AddDevToDefaultScheme(recorderRecord("Channel-1", "nvr-b", 1));
  ASSERT_EQ(def->lstDevInfo.size(), 4u);
  EXPECT_EQ(def->lstDevInfo.back().CurNVRChannel, 1);

  // A deleted channel leaves every scheme.
  auto other = std::make_unique<REC_SCHEME_INFO>();
  other->lstDevInfo.push_back(recorderRecord("Channel-1", "nvr-a", 1));
  other->lstDevInfo.push_back(Channel("Cam2"));
  const std::list<REC_SCHEME_INFO*> schemes{def, other.get()};
  EXPECT_EQ(rec::RemoveChannelFromSchemes(schemes, recorderRecord("Channel-1", "nvr-a", 1)), 2);
  EXPECT_EQ(def->lstDevInfo.size(), 3u);
  EXPECT_EQ(other->lstDevInfo.size(), 1u);
  EXPECT_STREQ(def->lstDevInfo.back().DevId, "nvr-b");
}

// The form shows only the channels present; a Modify keeps the scheme's
// copies of a recorder's channels that have not arrived yet, and one removed
// from the form that is present goes.
TEST_F(PageTest, ModifyKeepsChannelsThatHaveNotArrivedYet) {
  Open();
  REC_SCHEME_INFO* def = g_lstRecSchemeInfo.front();
  DEV_INFO pending = Channel("Channel-3");
  rectest::Set(pending.DevId, "nvr-late");
  pending.DevType = DEV_TYPE_NVR;
  pending.CurNVRChannel = 3;
  def->lstDevInfo.push_back(pending);
  // Another recorder, logged in, has a channel of the same name: the one
  // that has not arrived yet is still its own recorder's.
  DEV_INFO namesake = pending;
  rectest::Set(namesake.DevId, "nvr-here");
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(namesake);
  }
  page->ShowScheme(def);
  ASSERT_EQ(TreeRoot(page->m_treeScheme)->childCount(), 2) << "the form shows the two cameras alone";
  TreeRoot(page->m_treeScheme)->child(1)->setCheckState(0, Qt::Checked);
  page->OnBnClickedBtnRemoveDev();
  page->m_cmbEnable->setCurrentIndex(1);
  page->OnBnClickedBtnModify();
  EXPECT_EQ(Said(), LoadStr(785));
  std::vector<std::string> names;
  for (const DEV_INFO& d : def->lstDevInfo) names.push_back(std::string(d.DevName) + "|" + d.DevId);
  EXPECT_EQ(names, (std::vector<std::string>{"Cam1|id-Cam1", "Channel-3|nvr-late"}));
}

TEST_F(PageTest, NoDevicesNoDefaultScheme) {
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.clear();
  }
  Open();
  EXPECT_TRUE(g_lstRecSchemeInfo.empty());
  EXPECT_EQ(page->m_pCurScheme, nullptr);
}

TEST_F(PageTest, BrowseChecksSpaceAndRepeatsAndCancelEmpties) {
  Open();
  const QString a = storage.filePath("a"), full = storage.filePath("full");
  probe.Set(full.toStdString(), 4);
  chosen = a;
  page->OnBnClickedBtnBrowse(2);
  EXPECT_EQ(page->m_editPath[1]->text(), a);
  chosen = full;
  page->OnBnClickedBtnBrowse(3);
  EXPECT_EQ(Said(), LoadStr(777));
  EXPECT_TRUE(page->m_editPath[2]->text().isEmpty());
  chosen = a.toUpper();
  page->OnBnClickedBtnBrowse(3);
  EXPECT_EQ(Said(), LoadStr(796));
  chosen.clear();
  page->OnBnClickedBtnBrowse(2);
  EXPECT_TRUE(page->m_editPath[1]->text().isEmpty());
}

TEST_F(PageTest, AddModifyAndDeleteThroughTheForm) {
  Open();
  REC_SCHEME_INFO* def = g_lstRecSchemeInfo.front();
  // A motion scheme for Cam2 on Mondays, next to the default (switched off,
  // but segments conflict whatever the switch): Cam2 leaves the default first.
  page->m_editName->setText("Motion");
  chosen = storage.filePath("m");
  page->OnBnClickedBtnBrowse(1);
  page->m_cmbTrigger->setCurrentIndex(1);
  page->OnCbnSelchangeTrigger(1);
  EXPECT_EQ(page->m_cmbPreRec->currentText(), "10");
  EXPECT_TRUE(page->m_editDetect->isEnabled());
  page->m_chkRow[0]->setChecked(true);
  page->m_cmbDay[0]->setCurrentIndex(1);
  // The form shows the default scheme's two channels: a root click checks
  // them all, and Remove takes them off the form.
  ASSERT_EQ(TreeRoot(page->m_treeScheme)->childCount(), 2);
  page->OnRootClicked(page->m_treeScheme);
  page->OnBnClickedBtnRemoveDev();
  ASSERT_EQ(TreeRoot(page->m_treeScheme)->childCount(), 0);
  QTreeWidgetItem* devRoot = TreeRoot(page->m_treeDev);
  ASSERT_EQ(devRoot->childCount(), 2);
  devRoot->child(1)->setCheckState(0, Qt::Checked);
  page->OnBnClickedBtnAddDev();
  page->OnBnClickedBtnAddDev();
  ASSERT_EQ(TreeRoot(page->m_treeScheme)->childCount(), 1) << "a channel added twice shows once";
  page->OnBnClickedBtnAddScheme();
  EXPECT_EQ(Said(), "Cam2 " + LoadStr(784));

  def->lstDevInfo.pop_back();  // Cam2 out of the default scheme
  page->OnBnClickedBtnAddScheme();
  EXPECT_EQ(Said(), LoadStr(791));
  ASSERT_EQ(g_lstRecSchemeInfo.size(), 2u);
  REC_SCHEME_INFO* motion = g_lstRecSchemeInfo.back();
  EXPECT_EQ(page->m_pCurScheme, motion);
  EXPECT_EQ(motion->StartType, 1);
  EXPECT_EQ(motion->PreRecTime, 10);
  EXPECT_EQ(motion->DetRecTime, 60);
  ASSERT_EQ(motion->lstTimeInfo.size(), 1u);
  EXPECT_EQ(motion->lstTimeInfo.front().DayOfWeek, 2);
  ASSERT_EQ(motion->lstDevInfo.size(), 1u);
  EXPECT_STREQ(motion->lstDevInfo.front().DevName, "Cam2");
  EXPECT_GE(host.treeRebuilds, 1);

  // Modify: switched on, detection time changed; the same object stays.
  page->m_cmbEnable->setCurrentIndex(1);
  page->m_editDetect->setText("120");
  page->OnBnClickedBtnModify();
  EXPECT_EQ(Said(), LoadStr(785));
  EXPECT_EQ(g_lstRecSchemeInfo.back(), motion);
  EXPECT_EQ(motion->OnOff, 1);
  EXPECT_EQ(motion->DetRecTime, 120);

  // Delete: gone from the list; the form still names it, so a Modify says so.
  page->OnBnClickedBtnDelScheme();
  EXPECT_EQ(Said(), LoadStr(793));
  EXPECT_EQ(g_lstRecSchemeInfo.size(), 1u);
  page->OnBnClickedBtnModify();
  EXPECT_EQ(Said(), LoadStr(786));

  // The default scheme keeps its name.
  page->ShowScheme(def);
  page->m_editName->setText("Mine");
  page->OnBnClickedBtnModify();
  EXPECT_EQ(Said(), LoadStr(797));
  page->m_editName->setText("Default Strategy");
  page->m_cmbEnable->setCurrentIndex(1);
  page->OnBnClickedBtnModify();
  EXPECT_EQ(Said(), LoadStr(785));
  ASSERT_FALSE(host.allRecord.empty());
  EXPECT_EQ(host.allRecord.back(), (std::pair<int, bool>{1, true}));

  // Saved and read back.
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) delete s;
    g_lstRecSchemeInfo.clear();
  }
  page->m_pCurScheme = nullptr;
  LoadRecInfo();
  ASSERT_EQ(g_lstRecSchemeInfo.size(), 1u);
  EXPECT_EQ(g_lstRecSchemeInfo.front()->OnOff, 1);
}

}  // namespace
