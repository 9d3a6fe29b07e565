/*
 * Makes silence at the pace of real time: Start sets the clock, and each Take returns the bytes
 * due since the one before.
 */
#include "components/devctrl/TalkSource.h"

#include <algorithm>

namespace devctrl {

namespace {
constexpr std::size_t kMaxBuffered = 8000;  // one second at most per take
}

void SilentTalkSource::Start() {
  std::lock_guard lk(mu_);
  running_ = true;
  last_ = std::chrono::steady_clock::now();
}

void SilentTalkSource::Stop() {
  std::lock_guard lk(mu_);
  running_ = false;
}

std::string SilentTalkSource::Take() {
  std::lock_guard lk(mu_);
  if (!running_) return {};
  const auto now = std::chrono::steady_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
  if (ms <= 0) return {};
  // Whole milliseconds only, so the fraction counts next time. 20 ms gives 160 bytes; 3 s gives
  // 8,000, the rest dropped.
  last_ += std::chrono::milliseconds(ms);
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(ms) * 8, kMaxBuffered);
  return std::string(n, static_cast<char>(0xFF));
}

}  // namespace devctrl
