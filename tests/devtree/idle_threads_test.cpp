// The stream objects every channel record owns (main and sub stream, each
// with its recorder) hold no thread while nothing plays or records: 2,000
// idle cameras keep the client's thread count.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "devtree/ControlObjects.h"

namespace {

int Threads()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

TEST(StreamObjects, TwoThousandIdleCamerasKeepTheThreadCount)
{
    QCoreApplication::processEvents();
    const int before = Threads();
    ASSERT_GT(before, 0);
    std::vector<DEV_INFO> cameras(2000);
    for (DEV_INFO& d : cameras)
        GiveStreamObjects(d);
    QCoreApplication::processEvents();
    // Slack for a thread the framework may start meanwhile; one per stream
    // object would be 4,000.
    EXPECT_LE(Threads(), before + 2);
    for (DEV_INFO& d : cameras)
        ReleaseChannelObjects(d);
    EXPECT_LE(Threads(), before + 2);
}

}  // namespace
