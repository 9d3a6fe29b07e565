// Settings of a simulated device for a test on 127.0.0.1: free ports, the
// given type, serial and password, a lifetime the test never reaches.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "DevSimSettings.h"

namespace testsupport {

inline DevSimSettings LoopDevSim(const char* type, const char* serial, const char* password)
{
    DevSimSettings s;
    s.type = type;
    s.bind = "127.0.0.1";
    s.ptzPort = 0;
    s.videoPort = 0;
    s.serial = serial;
    s.password = password;
    s.lifetimeSeconds = 120;
    std::string error;
    EXPECT_TRUE(FinishDevSimSettings(s, error)) << error;
    return s;
}

}  // namespace testsupport
