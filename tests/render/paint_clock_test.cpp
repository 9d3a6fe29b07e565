// The paint clock: however many pictures ask, each window is painted once per
// tick, all asking windows in the same tick; with nothing asking it rests, and
// the first ask after a rest is painted at once; a removed window is never
// painted for an ask.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <thread>

#include "components/render/widgets/PaintClock.h"
#include "support/WaitFor.h"

namespace {

class PaintCounter : public QWidget {
 public:
  using QWidget::QWidget;
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

void Idle(int ms) {
  testsupport::WaitFor([] {
    QApplication::processEvents();
    return false;
  }, ms);
}

}  // namespace

TEST(PaintClock, PaintsEachAskingWindowOncePerTickThenRests) {
  render::PaintClock& clock = render::PaintClock::Instance();
  clock.SetIntervalMs(100);
  QWidget top;
  top.resize(300, 100);
  PaintCounter a(&top), b(&top), gone(&top);
  a.setGeometry(0, 0, 100, 100);
  b.setGeometry(100, 0, 100, 100);
  gone.setGeometry(200, 0, 100, 100);
  for (QWidget* w : {&a, &b, &gone}) clock.Add(w);
  top.show();
  // The first paints after showing (a loaded machine may take its time).
  ASSERT_TRUE(testsupport::WaitFor([&] {
    QApplication::processEvents();
    return a.paints > 0 && b.paints > 0 && gone.paints > 0;
  }, 10000));
  Idle(300);
  a.paints = b.paints = gone.paints = 0;
  clock.Remove(&gone);

  const std::uint64_t ticks = clock.Ticks();
  // Pictures arriving far faster than the screen shows them, from decode threads.
  std::thread t1([&] {
    for (int i = 0; i < 200; ++i) clock.Request(&a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 200; ++i) clock.Request(&b), clock.Request(&gone);
  });
  t1.join();
  t2.join();
  ASSERT_TRUE(testsupport::WaitFor([&] {
    QApplication::processEvents();
    return a.paints > 0 && b.paints > 0;
  }, 10000));
  Idle(500);  // several more intervals with nothing asking
  EXPECT_EQ(clock.Ticks(), ticks + 1) << "one tick served every ask, then the clock rested";
  EXPECT_EQ(a.paints, 1);
  EXPECT_EQ(b.paints, 1);
  EXPECT_EQ(gone.paints, 0) << "a removed window is not painted for an ask";

  // Asks after the rest start the clock again.
  clock.Request(&a);
  ASSERT_TRUE(testsupport::WaitFor([&] {
    QApplication::processEvents();
    return a.paints == 2;
  }, 10000));
  EXPECT_EQ(b.paints, 1) << "only the window that asked";

  // The first ask after a rest is painted at once, not a tick later: with a
  // minute between ticks, the paint comes well before the first tick would.
  Idle(300);
  clock.SetIntervalMs(60000);
  Idle(300);  // the running tick of 100 ms finds nothing and rests
  clock.Request(&a);
  EXPECT_TRUE(testsupport::WaitFor([&] {
    QApplication::processEvents();
    return a.paints == 3;
  }, 30000)) << "painted at once after the rest";
  clock.Remove(&a);
  clock.Remove(&b);
  clock.SetIntervalMs(0);
}
