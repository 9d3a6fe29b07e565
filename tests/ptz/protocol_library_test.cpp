// The program folder's PTZ protocol library: the frames it produces for the
// panel's verbs, loaded the way the client loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "components/ptzloader/PtzProtocolLibrary.h"

namespace {

// Loads the PTZ protocol library from the program folder and compares the text it returns for a
// table of address, verb and two numbers. Trans wraps the expected hex digits in the trans
// envelope, and a null hex stands for an empty answer. A last call goes through the raw function
// pointer to check a buffer that is too small.
std::string Trans(const char* hex)
{
    return std::string("<xml>\n<cmd>trans</cmd>\n<data>") + hex + "</data>\n</xml>";
}

}  // namespace

TEST(PtzProtocolFrames, TableOfCommands)
{
    PtzProtocolLibrary lib;
    ASSERT_TRUE(lib.LoadFromFolder(QJ_PTZ_PROGRAM_DIR)) << lib.LastError();
    ASSERT_NE(nullptr, lib.Function());
    // The last byte of each frame is the low byte of the sum of the five before it: for
    // ffff0008003f46, ff + 00 + 08 + 00 + 3f = 146 hex, so 46. The speeds 1, 5 and 10 show up as
    // 06, 1f and 3f.
    struct Case {
        int addr;
        const char* verb;
        int first, second;
        const char* hex;   // nullptr: nothing to send
    } cases[] = {
        {1, "up", 5, 5, "ff010008001f28"},
        {1, "left", 10, 3, "ff0100043f0044"},
        {2, "right_down", 1, 10, "ff020012063f59"},
        {255, "up", 10, 10, "ffff0008003f46"},
        {1, "stop", 0, 0, "ff010000000001"},
        {1, "Zoom+", 5, 5, "ff010020000021"},
        {1, "Focus-", 5, 5, "ff010100000002"},
        {1, "Iris+", 5, 5, "ff010200000003"},
        {1, "auto", 5, 5, "ff019000000091"},
        {1, "AutoScan", 0, 0, "ff019000000091"},
        {3, "PreCall", 0, 12, "ff030007000c16"},
        {1, "ActScan", 2, 0, "ff010023000226"},
        {1, "Open1", 0, 0, "ff01000900010b"},
        {1, "Close9", 0, 0, "ff01000b000915"},
        {1, "PreCall", 0, 0, nullptr},
        {1, "ActScan", 8, 0, nullptr},
        {256, "up", 5, 5, nullptr},
        {-1, "up", 5, 5, nullptr},
        {1, "Menu", 0, 0, nullptr},
        {1, "Open10", 0, 0, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hex ? Trans(c.hex) : std::string(), lib.GetPtzProtocolData(c.addr, c.verb, c.first, c.second))
            << c.verb << " " << c.addr;

    // The output never runs past the size it is given.
    char small[16];
    // The full text needs far more than 10 bytes, so the answer has to be empty, not cut. Byte 10
    // is the first one outside the stated size and must keep its fill.
    std::memset(small, 'x', sizeof small);
    lib.Function()(1, "up", 5, 5, small, 10);
    EXPECT_EQ('\0', small[0]);
    EXPECT_EQ('x', small[10]);
}
