/*
 * Makes up a device's recordings on demand instead of storing them: a generator seeded from the
 * serial, the date and, for day maps, the channel repeats the same draws at each call. Card files
 * are built a day at a time; a search or a lookup by path rebuilds those days and filters them.
 * Day maps are drawn as one letter a minute, and the questions about a single second read them.
 * The clock passed in only hides what has not ended yet, so the order and number of draws fix the
 * history.
 */
#include "SimHistory.h"

#include <algorithm>
#include <cstdio>

using devproto::RecordFileInfo;

namespace {

// A small fixed generator: the same serial and day give the same history.
class Rng {
 public:
  explicit Rng(const std::string& seed) {
    for (unsigned char c : seed) state_ = (state_ ^ c) * 0x100000001B3ull;
  }
  unsigned Next() {
    state_ ^= state_ >> 33;
    state_ *= 0xff51afd7ed558ccdull;
    state_ ^= state_ >> 33;
    state_ *= 0xc4ceb9fe1a85ec53ull;
    state_ ^= state_ >> 33;
    return static_cast<unsigned>(state_ >> 8);
  }
  // Both ends are included and hi must not be below lo: Range(0, 6) takes Next() % 7, so 0 to 6.
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<unsigned>(hi - lo + 1)); }

 private:
  unsigned long long state_ = 0xcbf29ce484222325ull;
};

// Uses the time within the day, also for t below zero: -1 becomes 86399 and gives 235959. A file
// that ends at midnight gets 000000 as its end.
std::string Hms(long long t) {
  const long long s = ((t % 86400) + 86400) % 86400;
  char b[16];
  std::snprintf(b, sizeof b, "%02lld%02lld%02lld", s / 3600, s / 60 % 60, s % 60);
  return b;
}

// Bytes a second of each stream takes on the card.
constexpr long long kMainBytesPerSecond = 48000;
constexpr long long kSubBytesPerSecond = 24000;

}  // namespace

// day must be the start of a day. With keepDays_ 3, today and the two days before it are kept.
bool SimHistory::Kept(long long day, long long now) const {
  const long long today = devproto::DayStart(now);
  return day <= today && day > today - static_cast<long long>(keepDays_) * 86400;
}

std::vector<RecordFileInfo> SimHistory::CardFiles(long long day, long long now) const {
  day = devproto::DayStart(day);
  std::vector<RecordFileInfo> out;
  if (!Kept(day, now)) return out;
  Rng rng(serial_ + "/card/" + devproto::DayText(day));
  const std::string folder = "/mnt/sd1/record/" + devproto::DayText(day) + "/";
  long long t = day;
  while (true) {
    if (rng.Range(0, 99) < 15) t += 60LL * rng.Range(5, 60);  // a gap: the camera was not recording
    const long long len = 60LL * rng.Range(10, 30);
    // No file crosses midnight: the first one that does not fit ends the day.
    if (t + len > day + 86400) break;
    const int pick = rng.Range(0, 99);
    RecordFileInfo f;
    f.mode = pick < 70 ? "SCHEDULE" : (pick < 85 ? "ALARM" : "MOTION");
    const char letter = f.mode[0];
    f.stream = f.mode == "SCHEDULE" ? 1 : 2;
    f.media = "VIDEO";
    f.start = t;
    f.end = t + len;
    f.size = len * (f.stream == 1 ? kMainBytesPerSecond : kSubBytesPerSecond) + rng.Range(0, 99999);
    f.path = folder + Hms(t) + "-" + Hms(t + len) + "_" + letter + ".mp4";
    const unsigned snapSize = 30000 + rng.Next() % 30000;
    // Ends only grow, so the first file not yet over ends the list; a later clock adds files and
    // leaves the earlier ones as they were.
    if (f.end > now) break;
    out.push_back(f);
    if (letter != 'S') {
      // An alarm also leaves a snapshot of its first picture.
      RecordFileInfo p;
      p.mode = f.mode;
      // The snapshot is on stream 1 though its video is on 2, so a search for pictures on stream 2
      // finds none.
      p.stream = 1;
      p.media = "PICTURE";
      p.start = p.end = t;
      p.size = snapSize;
      p.path = folder + Hms(t) + "_" + letter + ".jpg";
      out.push_back(p);
    }
    t += len;
  }
  return out;
}

std::vector<RecordFileInfo> SimHistory::Search(const devproto::RecordQuery& q, long long now) const {
  std::vector<RecordFileInfo> out;
  if (q.end < q.start || q.end - q.start > 366LL * 86400) return out;
  for (long long day = devproto::DayStart(q.start); day <= q.end; day += 86400) {
    for (RecordFileInfo& f : CardFiles(day, now)) {
      // A file counts by its start alone, both bounds included; one already running at q.start is
      // left out.
      if (f.start < q.start || f.start > q.end) continue;
      if (!q.mode.empty() && f.mode != q.mode) continue;
      // AUDIOVIDEO finds nothing, as CardFiles makes only VIDEO and PICTURE; other values, the
      // empty one too, take the videos.
      if (q.media == "PICTURE" ? f.media != "PICTURE" : (f.media == "PICTURE" || (q.media == "AUDIOVIDEO" && f.media != "AUDIOVIDEO")))
        continue;
      if (q.stream && f.stream != q.stream) continue;
      if (q.minSize >= 0 && f.size < q.minSize) continue;
      if (q.maxSize >= 0 && f.size > q.maxSize) continue;
      out.push_back(std::move(f));
    }
  }
  return out;
}

std::optional<RecordFileInfo> SimHistory::FindCardFile(const std::string& path, long long now) const {
  // ".../record/YYYYMMDD/name"
  const std::string marker = "/mnt/sd1/record/";
  if (path.compare(0, marker.size(), marker) != 0 || path.size() < marker.size() + 9) return std::nullopt;
  auto day = devproto::ParseDay(path.substr(marker.size(), 8));
  if (!day) return std::nullopt;
  for (RecordFileInfo& f : CardFiles(*day, now))
    if (f.path == path) return f;
  return std::nullopt;
}

std::string SimHistory::DayMap(int channel, long long day, long long now) const {
  day = devproto::DayStart(day);
  std::string map(devproto::kDayMinutes, 'C');
  if (!Kept(day, now)) return map;
  Rng rng(serial_ + "/ch" + std::to_string(channel) + "/" + devproto::DayText(day));
  if (rng.Range(0, 6) == 0) return map;  // a day the channel did not record at all
  std::fill(map.begin(), map.end(), 'A');
  const int gaps = rng.Range(2, 5);
  for (int i = 0; i < gaps; ++i) {
    // at is drawn before len; swapping them would change every map. Gaps may overlap and are cut
    // at midnight.
    const int at = rng.Range(0, devproto::kDayMinutes - 1), len = rng.Range(5, 90);
    for (int m = at; m < std::min(devproto::kDayMinutes, at + len); ++m) map[m] = 'C';
  }
  const int alarms = rng.Range(3, 8);
  for (int i = 0; i < alarms; ++i) {
    const int at = rng.Range(0, devproto::kDayMinutes - 1), len = rng.Range(2, 15);
    for (int m = at; m < std::min(devproto::kDayMinutes, at + len); ++m)
      if (map[m] == 'A') map[m] = 'B';
  }
  // Nothing after the device's clock.
  for (int m = 0; m < devproto::kDayMinutes; ++m)
    if (day + 60LL * m + 60 > now) map[m] = 'C';
  return map;
}

bool SimHistory::Recorded(int channel, long long t, long long now) const {
  const long long day = devproto::DayStart(t);
  return DayMap(channel, day, now)[static_cast<std::size_t>((t - day) / 60)] != 'C';
}

std::optional<long long> SimHistory::NextRecorded(int channel, long long t, long long now) const {
  const long long day = devproto::DayStart(t);
  const std::string map = DayMap(channel, day, now);
  // With t 90 seconds into the day, a recorded minute 1 gives t itself; if minute 2 is the first
  // recorded one, the answer is second 120.
  for (long long m = (t - day) / 60; m < devproto::kDayMinutes; ++m)
    if (map[static_cast<std::size_t>(m)] != 'C') return std::max(t, day + m * 60);
  return std::nullopt;
}
