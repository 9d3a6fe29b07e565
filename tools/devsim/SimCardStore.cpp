/*
 * Caches coded pictures by run in a map, with a list of keys in order of use that decides what is
 * dropped. SimReplayPictures::At looks up the run that starts at the wanted time, has Make code
 * and keep it on a miss, then hands out its pictures by index. One mutex guards the map, list and
 * counters; the runs are shared and constant, so a reader still holds its run after the store has
 * dropped it.
 */
#include "SimCardStore.h"

#include <algorithm>

SimCardStore::SimCardStore(std::size_t maxBytes) : max_(maxBytes) {}

SimCardStore& SimCardStore::Shared() {
  static SimCardStore store(64u << 20);
  return store;
}

SimCardStore::Key SimCardStore::KeyOf(int channel, const SimRecordFormat& f, long long startMs) {
  return {channel, f.width, f.height, f.fps, f.bitrateKbps, startMs};
}

std::shared_ptr<const SimCardStore::Run> SimCardStore::Find(int channel, const SimRecordFormat& format,
                                                            long long startMs) {
  std::lock_guard lk(mu_);
  auto it = runs_.find(KeyOf(channel, format, startMs));
  if (it == runs_.end()) return nullptr;
  // Moving the list node keeps the iterator held in the entry valid, so the entry needs no update.
  uses_.splice(uses_.begin(), uses_, it->second.use);
  ++found_;
  return it->second.run;
}

void SimCardStore::Keep(int channel, const SimRecordFormat& format, long long startMs,
                        std::shared_ptr<const Run> run) {
  if (!run || run->empty()) return;
  std::size_t bytes = 0;
  for (const std::string& p : *run) bytes += p.size();
  const Key key = KeyOf(channel, format, startMs);
  std::lock_guard lk(mu_);
  if (runs_.count(key)) return;  // made by two replays at once: the first stays
  uses_.push_front(key);
  runs_[key] = Entry{std::move(run), bytes, uses_.begin()};
  bytes_ += bytes;
  // The newest run stays even when it alone is above the limit. With a limit of 100 and runs of
  // 60, 30 and then 40 bytes, the sum of 130 drops the 60 and ends at 70.
  while (bytes_ > max_ && runs_.size() > 1) {
    auto old = runs_.find(uses_.back());
    bytes_ -= old->second.bytes;
    runs_.erase(old);
    uses_.pop_back();
  }
}

std::size_t SimCardStore::Bytes() const {
  std::lock_guard lk(mu_);
  return bytes_;
}

std::size_t SimCardStore::RunsFound() const {
  std::lock_guard lk(mu_);
  return found_;
}

SimReplayPictures::SimReplayPictures(SimCardStore* store, int channel, SimRecordFormat format, long long frameMs,
                                     long long keyMs, long long endMs)
    : store_(store), channel_(channel), format_(format), frameMs_(std::max(1LL, frameMs)),
      keyMs_(std::max(frameMs_, keyMs)), endMs_(endMs) {}

SimReplayPictures::~SimReplayPictures() = default;

bool SimReplayPictures::Coder() {
  if (!coder_) coder_ = std::make_unique<SimPictureCoder>(channel_, format_);
  return coder_->Ok();
}

std::shared_ptr<const SimCardStore::Run> SimReplayPictures::Make(long long startMs) {
  if (!Coder()) return nullptr;
  auto run = std::make_shared<SimCardStore::Run>();
  const long long end = std::min(startMs + keyMs_, endMs_);
  // Codes at least one picture, even for a start at or after endMs_. With keyMs_ 2000 and frameMs_
  // 40 a full run has 50 pictures.
  for (long long t = startMs; t < end || run->empty(); t += frameMs_) {
    std::string au = coder_->Encode(t, run->empty());
    if (au.empty()) return nullptr;
    run->push_back(std::move(au));
  }
  store_->Keep(channel_, format_, startMs, run);
  return run;
}

std::string SimReplayPictures::At(long long timeMs, bool& key) {
  if (!store_) {
    std::string au = Coder() ? coder_->Encode(timeMs, key) : std::string();
    if (key && codecData_.empty()) codecData_ = SimParameterSets(au);
    return au;
  }
  // A run read to its end is followed by the next, from its key picture.
  if (!run_ || next_ >= run_->size()) key = true;
  if (key) {
    run_ = store_->Find(channel_, format_, timeMs);
    if (!run_) run_ = Make(timeMs);
    next_ = 0;
    if (!run_) return {};
  }
  // Inside a run timeMs is not looked at: calls must step by one picture, and a jump needs key
  // set.
  key = next_ == 0;
  std::string au = (*run_)[next_++];
  if (key && codecData_.empty()) codecData_ = SimParameterSets(au);
  return au;
}
