/*
 * Pins the exact string BuildVersion returns, so a changed version needs a changed test.
 */
#include <gtest/gtest.h>
#include "platform/Version.h"

TEST(Version, IsSet) { EXPECT_STREQ(platform::BuildVersion(), "0.1"); }
