/*
 * Gathers full-disk events under a key of kind, scheme and both paths, and hands each out once.
 * Add opens or extends a pending entry, Due moves it to told_ when its time is up, and told_ then
 * silences Add for that key until PathHasRoom clears it. The caller supplies the time.
 */
#include "record/StorageNotices.h"

#include <algorithm>

namespace rec {

std::string StorageNotices::Key(StorageEvent::Kind kind, const std::string& scheme, const std::string& fullPath,
                                const std::string& toPath) {
  // The separator keeps "ab" + "c" and "a" + "bc" from giving one key.
  return std::to_string(kind) + '\x1f' + scheme + '\x1f' + fullPath + '\x1f' + toPath;
}

void StorageNotices::Add(StorageEvent::Kind kind, const std::string& scheme, const std::string& fullPath,
                         const std::string& toPath, const std::string& channel, std::int64_t now) {
  const std::string key = Key(kind, scheme, fullPath, toPath);
  if (told_.count(key)) return;
  auto [it, fresh] = pending_.try_emplace(key);
  Pending& p = it->second;
  if (fresh) {
    p.event.kind = kind;
    p.event.scheme = scheme;
    p.event.fullPath = fullPath;
    p.event.toPath = toPath;
    p.since = now;
    p.order = next_++;
  }
  if (std::find(p.event.channels.begin(), p.event.channels.end(), channel) == p.event.channels.end())
    p.event.channels.push_back(channel);
}

void StorageNotices::PathHasRoom(const std::string& path) {
  for (auto it = told_.begin(); it != told_.end();)
    it = it->second == path ? told_.erase(it) : std::next(it);
}

std::vector<StorageEvent> StorageNotices::Due(std::int64_t now) {
  std::vector<Pending> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Begun at 100, an event is held at 101 and goes out at 102; later channels do not restart the
    // wait.
    if (now - it->second.since < kGatherSeconds) {
      ++it;
      continue;
    }
    told_[it->first] = it->second.event.fullPath;
    due.push_back(std::move(it->second));
    it = pending_.erase(it);
  }
  // pending_ is sorted by key, so the order of arrival is restored here.
  std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.order < b.order; });
  std::vector<StorageEvent> out;
  for (Pending& p : due) out.push_back(std::move(p.event));
  return out;
}

}  // namespace rec
