#pragma once
// What a simulated device has recorded: a camera's card files and a
// recorder's (or video server's) day maps per channel, over the last days.
// Everything follows from the device's serial and the date, so a test knows
// what to expect; nothing recorded lies after the device's clock ("now").
// Times are the device's local time as seconds (see RecordProto.h).
#include <optional>
#include <string>
#include <vector>

#include "components/devctrl/RecordProto.h"

class SimHistory {
 public:
  SimHistory(std::string serial, int keepDays) : serial_(std::move(serial)), keepDays_(keepDays) {}

  // The camera card's files of one day (video files and snapshots), in the
  // order of their start; only those ended by now and within the kept days.
  std::vector<devproto::RecordFileInfo> CardFiles(long long day, long long now) const;
  // Every file the search finds, in the order of its start.
  std::vector<devproto::RecordFileInfo> Search(const devproto::RecordQuery& q, long long now) const;
  // A card file by its path.
  std::optional<devproto::RecordFileInfo> FindCardFile(const std::string& path, long long now) const;

  // One channel's day: 1,440 of A (schedule), B (alarm), C (nothing).
  std::string DayMap(int channel, long long day, long long now) const;
  // The first recorded second at or after t on t's day; none when the day
  // has nothing more.
  std::optional<long long> NextRecorded(int channel, long long t, long long now) const;
  // Whether the second t is recorded.
  bool Recorded(int channel, long long t, long long now) const;

 private:
  bool Kept(long long day, long long now) const;
  const std::string serial_;
  const int keepDays_;
};
