#pragma once
// Recording alarm sound player: each call is logged as "Play(<file name>)" or
// "Stop()" in a log the test keeps; install it with Install() before the
// pane is made.

#include <memory>
#include <string>

#include "alarm/AlarmSound.h"
#include "fakes/CallLog.h"

namespace fakes {

class FakeAlarmSound final : public AlarmSoundPlayer {
 public:
  explicit FakeAlarmSound(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  void PlayLooped(const std::string& path) override {
    const std::size_t slash = path.find_last_of('/');
    log_->Add("Play", slash == std::string::npos ? path : path.substr(slash + 1));
  }
  void Stop() override { log_->Add("Stop"); }

  // Every player made from now on records into the returned log.
  static std::shared_ptr<CallLog> Install() {
    auto log = std::make_shared<CallLog>();
    SetAlarmSoundFactory([log] { return std::make_unique<FakeAlarmSound>(log); });
    return log;
  }

 private:
  std::shared_ptr<CallLog> log_;
};

}  // namespace fakes
