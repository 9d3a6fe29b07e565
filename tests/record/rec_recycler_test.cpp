// The space recycler on a fixture tree: oldest day first, until 20 GiB are
// free; never today's files nor a file being written; stray folders; the
// warning when only today is left; two schemes on one file system.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

#include "RecTestSupport.h"
#include "components/recorder/RecordFileRegistry.h"
#include "record/RecFileManager.h"

namespace fs = std::filesystem;

namespace {

// Each test gets an empty storage folder, a clock standing at 13 December 2026 10:00 and a probe
// that reports no free space. Tests lay out day folders with Day, list schemes with AddScheme,
// then call RunPass on their own thread and look at which files are left.
class RecyclerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the name, so leftovers are removed first.
    root = (fs::temp_directory_path() / ("rec-recycler-" + std::to_string(::getpid()))).string();
    fs::remove_all(root);
    fs::create_directories(root);
    clock.Set(2026, 12, 13, 10, 0, 0);
    // The root reads as 0 GiB free on file system 1. Deleting does not raise this figure, so a
    // pass with this probe never reaches its goal and removes all it may.
    probe.Set(root, 0, 1);
  }
  void TearDown() override {
    // The list holds raw pointers, so the schemes must be deleted before it is cleared or they
    // leak into the next test.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) delete s;
    g_lstRecSchemeInfo.clear();
    fs::remove_all(root);
  }
  // One file of a day; each file "holds" 1 GiB of the free space below.
  std::string Day(const std::string& storage, const std::string& dev, const char* type, int y, int m, int d,
                  const char* file = "080000-vv1.avi") {
    // Month and day carry no leading zeros: 1 December becomes
    // Record/Cam/Local/Schedule/2026/12/1.
    const fs::path f = fs::path(storage) / "Record" / dev / "Local" / type / std::to_string(y) / std::to_string(m) /
                       std::to_string(d);
    fs::create_directories(f);
    std::ofstream(f / file) << "x";
    return (f / file).string();
  }
  // Policy 1 overwrites old days, 0 stops when full. The returned pointer stays owned by the
  // global list; TearDown deletes it, so a test must not.
  REC_SCHEME_INFO* AddScheme(const std::string& name, std::vector<std::string> devs, int policy = 1) {
    REC_SCHEME_INFO* s = rectest::Scheme(name, 0, {root}, policy);
    for (const std::string& n : devs) {
      DEV_INFO d{};
      rectest::Set(d.DevName, n);
      d.DevType = DEV_TYPE_IPC;
      s->lstDevInfo.push_back(d);
    }
    // The scheme is filled before it is listed, so the lock only has to cover the insertion.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstRecSchemeInfo.push_back(s);
    return s;
  }

  std::string root;
  rectest::ManualClock clock;
  rectest::FakeProbe probe;
  rectest::TestHost host;
};

// A probe that recounts the files at every reading.
class CountingProbe : public rectest::FakeProbe {
 public:
  // The second argument is the number of files at the start, the count at which 15 GiB are
  // reported.
  CountingProbe(std::string root, int files) : root_(std::move(root)), files_(files) {}
  // Free space follows from the files still on disk, whatever path is asked for. With 16 files at
  // the start and 11 left it gives 15 + 5 = 20 GiB.
  bool FreeBytes(const std::string&, std::uint64_t& bytes) override {
    int now = 0;
    std::error_code ec;
    // With the error code a failed step ends the count instead of throwing.
    for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file()) ++now;
    // The start count must not be below the files present: a negative difference would wrap to a
    // huge unsigned number and read as plenty of space.
    bytes = (15ull + static_cast<unsigned>(files_ - now)) * rec::kGiB;
    return true;
  }

 private:
  std::string root_;
  int files_;
};

// The goal is met after 30 November and 1 to 4 December are gone, so 5 December is the first day
// that must survive.
TEST_F(RecyclerTest, DeletesOldestDaysFirstUntilTwentyGiBAreFree) {
  AddScheme("Over", {"Cam"});
  std::vector<std::string> files;
  // 30 November .. 13 December (today), one 1 GiB file a day.
  for (int d = 30; d <= 30; ++d) files.push_back(Day(root, "Cam", "Schedule", 2026, 11, d));
  for (int d = 1; d <= 13; ++d) files.push_back(Day(root, "Cam", "Schedule", 2026, 12, d));
  // A stray year folder without months, and names that are no year.
  fs::create_directories(fs::path(root) / "Record/Cam/Local/Schedule/1999");
  // These two folders hold a file each but lie under names outside the accepted years. Read as a
  // date, year 0 would be the oldest and go first.
  Day(root, "Cam", "Motion", 2100, 1, 1);
  Day(root, "Cam", "IO", 0, 1, 1);
  // 14 dated files plus the two under odd years make 16, so the probe starts at exactly 15 GiB.
  const int total = static_cast<int>(files.size()) + 2;
  // The probe is not handed to the recycler; the test relies on its construction putting it in
  // place of the fixture's.
  CountingProbe counting(root, total);
  CRecFileManager recycler(0);
  recycler.RunPass();
  // 15 GiB free: five days go, oldest first, and the sixth stays.
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(fs::exists(files[i]), i >= 5) << files[i];
  EXPECT_FALSE(fs::exists(fs::path(root) / "Record/Cam/Local/Schedule/1999")) << "the empty stray year is removed";
  EXPECT_TRUE(fs::exists(fs::path(root) / "Record/Cam/Local/Motion/2100/1/1")) << "2100 is no year";
  EXPECT_TRUE(fs::exists(fs::path(root) / "Record/Cam/Local/IO/0/1/1"));
  EXPECT_TRUE(host.warnings.empty());
}

TEST_F(RecyclerTest, KeepsTodayAndOpenFilesAndWarnsOnceWhenOnlyTodayIsLeft) {
  AddScheme("Over", {"Cam"});
  const std::string old = Day(root, "Cam", "Schedule", 2026, 12, 10);
  // Yesterday's file would go by its date alone; only its registration as open keeps it.
  const std::string open = Day(root, "Cam", "Schedule", 2026, 12, 12, "235900-vv1.avi");
  const std::string today = Day(root, "Cam", "Schedule", 2026, 12, 13);
  recorder::RegisterOpenRecordFile(open);
  CRecFileManager recycler(0);
  recycler.RunPass();  // always below 20 GiB
  // Warnings arrive through the event loop, so they must be delivered before they are counted.
  QCoreApplication::processEvents();
  // Unregistered before the checks, because a failing ASSERT returns at once and would leave the
  // path registered for later tests.
  recorder::UnregisterOpenRecordFile(open);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(open)) << "a file being written stays";
  EXPECT_TRUE(fs::exists(today)) << "today's recordings stay";
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_TRUE(host.warnings[0].contains("Over"));
  // The clock has not moved, so this is still the same day. The 12 December file is no longer
  // registered and may go now; only the warning count is checked.
  recycler.RunPass();
  QCoreApplication::processEvents();
  EXPECT_EQ(host.warnings.size(), 1u) << "once a day";
}

// The three folders that must stay hold older days than A's, so a pass that wrongly included one
// would delete there first.
TEST_F(RecyclerTest, OnlySwitchedOnOverwriteSchemesOnTheSameFileSystemAreRecycled) {
  AddScheme("Over", {"A"});
  REC_SCHEME_INFO* keep = AddScheme("Keep", {"B"}, 0);
  REC_SCHEME_INFO* off = AddScheme("Off", {"C"}, 1);
  off->OnOff = 0;
  REC_SCHEME_INFO* other = AddScheme("Other", {"D"}, 1);
  const std::string elsewhere = root + "/other-fs";
  // The folder lies under the root, so TearDown removes it too; only the probe's other number
  // makes it a separate file system.
  rectest::Set(other->StoragePath1, elsewhere);
  probe.Set(elsewhere, 500, 2);
  (void)keep;
  const std::string a = Day(root, "A", "Schedule", 2026, 12, 1);
  const std::string b = Day(root, "B", "Schedule", 2026, 11, 1);
  const std::string c = Day(root, "C", "Schedule", 2026, 11, 1);
  const std::string d = Day(elsewhere, "D", "Schedule", 2026, 10, 1);
  CRecFileManager recycler(0);
  recycler.RunPass();
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b)) << "a stop-when-full scheme's days stay";
  EXPECT_TRUE(fs::exists(c)) << "a switched-off scheme's days stay";
  EXPECT_TRUE(fs::exists(d)) << "another file system is not touched";
}

TEST_F(RecyclerTest, NothingOutsideTheStoragePathIsDeleted) {
  // A sibling of the root, which TearDown does not reach; the test removes it itself.
  const fs::path outside = fs::path(root + "-outside");
  fs::create_directories(outside / "12");
  std::ofstream(outside / "12" / "keep.avi") << "x";
  fs::create_directories(fs::path(root) / "Record/Cam/Local/Schedule/2026");
  // Through the link, keep.avi appears as a recording of 12 November 2026, old enough to be
  // recycled. The second device name below tries to leave the storage path by climbing instead.
  fs::create_symlink(outside, fs::path(root) / "Record/Cam/Local/Schedule/2026/11");
  AddScheme("Over", {"Cam", "../../../.."});
  CRecFileManager recycler(0);
  recycler.RunPass();
  EXPECT_TRUE(fs::exists(outside / "12" / "keep.avi"));
  fs::remove_all(outside);
}

}  // namespace
