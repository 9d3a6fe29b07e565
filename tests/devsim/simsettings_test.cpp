// A simulated device lives as long as it is asked to: a lifetime of 0 has no
// end, a long run may ask for more than an hour, a negative one is refused.
#include <gtest/gtest.h>

#include <chrono>

#include "DevSimSettings.h"

TEST(DevSimSettings, LifetimeRunsAsLongAsAsked) {
  using namespace std::chrono;
  struct Case {
    const char* value;
    bool accepted;
    int seconds;
  };
  for (const Case& c : {Case{"0", true, 0}, Case{"30", true, 30}, Case{"86400", true, 86400},
                        Case{"-1", false, 60}, Case{"x", false, 60}}) {
    SCOPED_TRACE(c.value);
    DevSimSettings s;
    std::string error;
    EXPECT_EQ(ApplyDevSimSetting(s, "lifetime", c.value, false, error), c.accepted) << error;
    EXPECT_EQ(s.lifetimeSeconds, c.seconds);
  }
  DevSimSettings endless;
  endless.lifetimeSeconds = 0;
  EXPECT_EQ(DevSimEnd(endless), steady_clock::time_point::max());
  DevSimSettings day;
  day.lifetimeSeconds = 86400;
  const auto before = steady_clock::now();
  const auto end = DevSimEnd(day);
  const auto after = steady_clock::now();
  EXPECT_GE(end, before + hours(24));
  EXPECT_LE(end, after + hours(24));
}
