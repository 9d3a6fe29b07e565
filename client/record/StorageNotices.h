// What the operator is told when a storage path fills: one message per
// storage event (channels moved from a full path to another, channels kept
// on a full path, a scheme switched off), naming the paths and every
// channel, however many streams it touched. The channels of one event are
// gathered for a moment, as their streams meet the full disk one after the
// other; an event is told once, and again only after its path had room.
// Used by the record scheduler's worker thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rec {

struct StorageEvent {
  enum Kind { kMoved = 1, kKept = 2, kSwitchedOff = 3 };
  Kind kind = kMoved;
  std::string scheme;    // GBK, as the scheme holds it
  std::string fullPath;  // the path that filled (GBK)
  std::string toPath;    // kMoved: where the channels record now
  std::vector<std::string> channels;  // GBK names, in the order they came
};

class StorageNotices {
 public:
  // Seconds an event gathers channels before it is told.
  static constexpr std::int64_t kGatherSeconds = 2;

  void Add(StorageEvent::Kind kind, const std::string& scheme, const std::string& fullPath, const std::string& toPath,
           const std::string& channel, std::int64_t now);
  // The path reads as having room again: its events may be told anew.
  void PathHasRoom(const std::string& path);
  // The events whose gathering is over at `now`, in the order they began.
  std::vector<StorageEvent> Due(std::int64_t now);

 private:
  struct Pending {
    StorageEvent event;
    std::int64_t since = 0;
    std::uint64_t order = 0;
  };
  static std::string Key(StorageEvent::Kind kind, const std::string& scheme, const std::string& fullPath,
                         const std::string& toPath);
  std::map<std::string, Pending> pending_;
  std::map<std::string, std::string> told_;  // key -> its full path
  std::uint64_t next_ = 0;
};

}  // namespace rec
