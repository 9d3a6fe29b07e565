// A player pane in a shown window, with a sink that records its events and
// an observer that records every picture it shows.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/playback/IPlayBack.h"
#include "components/playback/widgets/PlayBackPane.h"
#include "components/render/AudioOut.h"
#include "player/PlayerMedia.h"
#include "support/WaitFor.h"

namespace playertest {

// The meaning of a, b and text depends on kind: a command stores its number and argument, a notice
// its kind and text. A mouse event has three numbers, so a is the message, b is x, and y goes into
// text as decimal digits.
struct Event {
  enum Kind { kCommand, kNotify, kMouse } kind;
  int a = 0, b = 0;
  std::string text;
};

struct Sink : IPlayBackEvents {
  void OnPlayerMouse(int msg, int x, int y) override { events.push_back({Event::kMouse, msg, x, std::to_string(y)}); }
  void OnPlayerNotify(int kind, const std::string& text) override { events.push_back({Event::kNotify, kind, 0, text}); }
  void OnPlayerCommand(int command, int argument) override { events.push_back({Event::kCommand, command, argument, {}}); }
  int Count(Event::Kind k, int a) const {
    int n = 0;
    for (const Event& e : events) n += e.kind == k && e.a == a;
    return n;
  }
  // Keeps the order of arrival, so back() is the latest position told. std::stoi throws if a
  // position notice carries no number.
  std::vector<int> Positions() const {
    std::vector<int> out;
    for (const Event& e : events)
      if (e.kind == Event::kNotify && e.a == kPlayNotifyPosition) out.push_back(std::stoi(e.text));
    return out;
  }
  std::vector<Event> events;
};

// Counts the sound written while it plays.
struct CountingSound : render::AudioOutput {
  // The counter is shared with the fixture, so the total stays readable after this output is gone
  // and adds up over several outputs.
  explicit CountingSound(std::shared_ptr<std::atomic<std::size_t>> bytes) : bytes_(std::move(bytes)) {}
  bool Start(int, int, int) override { return true; }
  void Stop() override {}
  void Write(const std::uint8_t*, size_t size) override { *bytes_ += size; }
  std::shared_ptr<std::atomic<std::size_t>> bytes_;
};

// What the window system shows of a widget (its window's backing store), not
// a fresh rendering of it.
inline QImage OnScreen(QWidget* w) {
  // grabWindow is given the top-level window's id, so the widget's corner must first be turned
  // into that window's coordinates.
  const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
  return w->screen()->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height()).toImage();
}

struct Shown {
  double timeMs;
  bool key;
  std::chrono::steady_clock::time_point at;
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    soundBytes = std::make_shared<std::atomic<std::size_t>>(0);
    // A local copy lets the factory hold the counter itself instead of reaching through the
    // fixture.
    auto bytes = soundBytes;
    render::SetAudioOutputFactory([bytes] { return std::make_unique<CountingSound>(bytes); });
    window = std::make_unique<QWidget>();
    window->resize(640, 420);
    pane = std::unique_ptr<IPlayBack>(CreatePlayBack(window.get()));
    player = dynamic_cast<playback::PlayBackPane*>(pane.get());
    ASSERT_NE(player, nullptr);
    pane->Widget()->setGeometry(0, 0, 640, 420);
    pane->Advise(&sink);
    player->Engine().SetObserver([this](const playback::ShownPicture& p) {
      std::lock_guard<std::mutex> lock(mutex);
      // The time is taken under the lock, so the entries' times never run backwards. The steady
      // clock keeps differences between them free of clock changes.
      shown.push_back({p.timeMs, p.key, std::chrono::steady_clock::now()});
    });
    window->show();
  }
  void TearDown() override {
    // Members are destroyed in reverse order, which would take shown, mutex and sink away before
    // the pane that was given pointers to them. Resetting the pane here ends it while they still
    // exist, and before the window it was created with.
    pane.reset();
    window.reset();
    render::SetAudioOutputFactory(nullptr);
  }

  // Hands out a copy, so a test can walk through it while the observer goes on adding.
  std::vector<Shown> Pictures() {
    std::lock_guard<std::mutex> lock(mutex);
    return shown;
  }
  size_t PictureCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return shown.size();
  }
  void ClearPictures() {
    std::lock_guard<std::mutex> lock(mutex);
    shown.clear();
  }
  // n is the total since the start or the last ClearPictures, not the number still to come: with 7
  // shown, waiting for 25 more means asking for 32. More than n may have arrived on return.
  bool WaitPictures(size_t n, int ms = 10000) {
    return testsupport::WaitFor([&] { return PictureCount() >= n; }, ms);
  }
  // An end notice already in the sink satisfies this at once, so clear sink.events before waiting
  // for a second end.
  bool WaitEnded(int ms = 30000) {
    return testsupport::WaitFor([&] { return sink.Count(Event::kNotify, kPlayNotifyFileEnded) > 0; }, ms);
  }
  static std::string Dir(const std::string& name) { return avitest::TempDir("player_" + name); }
  // Pictures of the player for the reviewer, beside the build's other screenshots.
  void Shot(const char* name) {
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    QDir dir(QString::fromUtf8(bin ? bin : "."));
    dir.mkpath(QStringLiteral("screenshots/playback"));
    EXPECT_TRUE(pane->Widget()->grab().toImage().save(dir.filePath(QStringLiteral("screenshots/playback/") + name)));
  }

  std::unique_ptr<QWidget> window;
  std::unique_ptr<IPlayBack> pane;
  playback::PlayBackPane* player = nullptr;
  Sink sink;
  std::mutex mutex;
  std::vector<Shown> shown;
  std::shared_ptr<std::atomic<std::size_t>> soundBytes;
};

}  // namespace playertest
