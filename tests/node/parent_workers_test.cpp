// Which file of a day a by-date replay opens for a second of the day, and
// where in it.
#include <gtest/gtest.h>

#include "node/ParentWorkers.h"

namespace {

TEST(ReplayByDate, TheFileAndOffsetOfASecondOfTheDay)
{
    // 08:00:00 for 600 s, 09:00:00 for 600 s.
    const std::vector<DayFile> day = {{"/r/080000-vv1.avi", 8 * 3600, 600}, {"/r/090000-vv1.avi", 9 * 3600, 600}};
    struct Case {
        int second;
        bool found;
        int index, offset;
    } cases[] = {
        {7 * 3600, true, 0, 0},            // before the first file: its start
        {8 * 3600, true, 0, 0},
        {8 * 3600 + 300, true, 0, 300},    // inside the first
        {8 * 3600 + 600, true, 0, 600},    // its last second counts
        {8 * 3600 + 1800, true, 1, 0},     // in the gap: the next file's start
        {9 * 3600 + 599, true, 1, 599},
        {9 * 3600 + 601, false, 0, 0},     // after the last file: nothing
    };
    for (const Case& c : cases) {
        int index = -1, offset = -1;
        ASSERT_EQ(c.found, FindFileForSecond(day, c.second, &index, &offset)) << c.second;
        if (c.found) {
            EXPECT_EQ(c.index, index) << c.second;
            EXPECT_EQ(c.offset, offset) << c.second;
        }
    }
    int index = 0, offset = 0;
    EXPECT_FALSE(FindFileForSecond({}, 0, &index, &offset)) << "a day without files";
}

}  // namespace
