// Test stand-ins for the record threads: a local clock moved by hand, a
// storage probe with set free space, a host that keeps what it was told,
// and helpers that make schemes.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "record/RecClock.h"
#include "record/RecordHost.h"
#include "record/StorageSpace.h"

namespace rectest {

// Replaces the surroundings of the record code with objects a test controls: the time, the mount
// table, the free space and the host. The clock, probe and host install themselves through a
// global setter when made and clear it when destroyed, so they must be made before the code under
// test runs and outlive it. Clock and probe values sit behind a mutex, so a test can change them
// while record threads read them. Segment and Scheme build the input records, and TestHost keeps
// the calls for later comparison.
class ManualClock : public rec::LocalClock {
 public:
  ManualClock() { rec::SetLocalClock(this); }
  ~ManualClock() override { rec::SetLocalClock(nullptr); }
  rec::LocalTime Now() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return rec::LocalTimeFromCivil(civil_);
  }
  void Set(int y, int mo, int d, int h, int mi, int s) {
    std::lock_guard<std::mutex> lock(mu_);
    civil_ = rec::CivilDate(y, mo, d) + h * 3600 + mi * 60 + s;
  }
  // The time is a plain count of seconds, so it rolls over by itself: 90 seconds after 23:59:00 it
  // is 00:00:30 of the next day.
  void Advance(int seconds) {
    std::lock_guard<std::mutex> lock(mu_);
    civil_ += seconds;
  }

 private:
  mutable std::mutex mu_;
  std::int64_t civil_ = 0;
};

// The mount table the default scheme reads, replaced for the test's life by
// the lines given (the /proc/self/mountinfo form).
class FakeMountTable {
 public:
  explicit FakeMountTable(const std::string& lines) {
    const std::string path = dir_.filePath("mountinfo").toStdString();
    // The unnamed stream is closed at the end of this statement, so the lines are on disk before
    // the path is handed over.
    std::ofstream(path) << lines;
    rec::SetMountTableFile(path);
  }
  ~FakeMountTable() { rec::SetMountTableFile({}); }

 private:
  QTemporaryDir dir_;
};

// Paths are matched by prefix, longest first; a path without an entry has
// plenty of room on a volume of its own.
class FakeProbe : public rec::StorageProbe {
 public:
  FakeProbe() { rec::SetStorageProbe(this); }
  ~FakeProbe() override { rec::SetStorageProbe(nullptr); }
  struct Volume {
    std::uint64_t freeBytes = 100 * rec::kGiB;
    bool readable = true;
    std::uint64_t id = 0;
  };
  void Set(const std::string& prefix, std::uint64_t freeGiB, std::uint64_t id = 0, bool readable = true) {
    std::lock_guard<std::mutex> lock(mu_);
    // Without an id the volume gets the table size plus 100, taken before the new entry goes in:
    // 100 for the first prefix, 101 for the second. Give two prefixes the same id to make them one
    // volume.
    vols_[prefix] = Volume{freeGiB * rec::kGiB, readable, id ? id : vols_.size() + 100};
  }
  // Changes the free space alone and keeps id and readability, for a disk that fills up during a
  // test. A prefix not set before is created with id 0.
  void SetBytes(const std::string& prefix, std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    vols_[prefix].freeBytes = bytes;
  }
  bool FreeBytes(const std::string& path, std::uint64_t& bytes) override {
    std::lock_guard<std::mutex> lock(mu_);
    const Volume* v = Find(path);
    if (!v) {
      bytes = 100 * rec::kGiB;
      return true;
    }
    // The byte count is filled in even when the volume is unreadable, so the caller has to go by
    // the return value.
    bytes = v->freeBytes;
    return v->readable;
  }
  bool VolumeId(const std::string& path, std::uint64_t& id) override {
    std::lock_guard<std::mutex> lock(mu_);
    const Volume* v = Find(path);
    id = v ? v->id : std::hash<std::string>()(path);
    return true;
  }

 private:
  // The caller must hold mu_, as the result points into the map. With "/a" and "/a/b" set,
  // "/a/b/c" finds the second. The match is on characters, not folders: "/rec1" also covers
  // "/rec10".
  const Volume* Find(const std::string& path) const {
    const Volume* best = nullptr;
    std::size_t len = 0;
    for (const auto& [prefix, v] : vols_)
      if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= len) {
        best = &v;
        len = prefix.size();
      }
    return best;
  }
  mutable std::mutex mu_;
  std::map<std::string, Volume> vols_;
};

class TestHost : public RecordHost {
 public:
  TestHost() { SetRecordHost(this); }
  ~TestHost() override { SetRecordHost(nullptr); }
  struct Report {
    std::string key;
    int channel, state;
    std::chrono::steady_clock::time_point at;
  };
  std::string NodeMac() override { return "00-11-22-33-44-55"; }
  void ReportDeviceState(const std::string& key, int channel, int state) override {
    // The arrival time is kept with the report, so a test can measure the gap between two states.
    reports.push_back({key, channel, state, std::chrono::steady_clock::now()});
  }
  void RefreshAllDevIcons() override { ++refreshes; }
  void ShowRecordSchemeTree() override { ++treeRebuilds; }
  void SetAllRecordState(int on, bool def) override { allRecord.push_back({on, def}); }
  void WarnOperator(const QString& text) override { warnings.push_back(text); }
  std::vector<int> States() const {
    std::vector<int> v;
    for (const Report& r : reports) v.push_back(r.state);
    return v;
  }
  std::vector<Report> reports;
  int refreshes = 0, treeRebuilds = 0;
  std::vector<std::pair<int, bool>> allRecord;
  std::vector<QString> warnings;
};

// Clears the whole field first, so no old text stays behind a shorter one, and copies at most N -
// 1 characters, which keeps the terminator. N comes from the array type; a bare pointer does not
// compile.
template <std::size_t N>
void Set(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::strncpy(field, text.c_str(), N - 1);
}

inline REC_TIME_INFO Segment(int no, int day, int h1, int m1, int s1, int h2, int m2, int s2) {
  REC_TIME_INFO t{};
  t.TimeDuration = no;
  t.DayOfWeek = day;
  t.StartTime = OleTime::FromTimeOfDay(h1, m1, s1);
  t.EndTime = OleTime::FromTimeOfDay(h2, m2, s2);
  return t;
}

// A switched-on scheme of one trigger over the given paths.
inline REC_SCHEME_INFO* Scheme(const std::string& name, int startType, std::vector<std::string> paths,
                               int storageScheme = 1) {
  // The scheme is made with new and handed over: the caller, or the list it is put in, has to
  // delete it.
  auto* s = new REC_SCHEME_INFO;
  Set(s->SchemeName, name);
  // Pads missing paths with empty strings and drops those after the third, so the three reads
  // below stay in range.
  paths.resize(3);
  Set(s->StoragePath1, paths[0]);
  Set(s->StoragePath2, paths[1]);
  Set(s->StoragePath3, paths[2]);
  s->OnOff = 1;
  s->StorageScheme = storageScheme;
  s->StartType = startType;
  s->RecStreamType = 1;
  s->RecFileTime = 1800;
  s->PreRecTime = 5;
  s->DetRecTime = 60;
  return s;
}

}  // namespace rectest
