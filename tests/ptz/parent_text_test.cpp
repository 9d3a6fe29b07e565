// The command texts a parent node's camera control becomes at this node, as
// the device receives them; what a malformed request sends (nothing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/ptzloader/PtzProtocolLibrary.h"
#include "ptz/ParentPtzText.h"
#include "ptz/PresetEntries.h"

namespace {

// The run between elements is part of the expected text, and its length depends on the command
// family, so each row of the table states it.
std::string W(int tabs, int blanks)
{
    return std::string(static_cast<std::size_t>(tabs), '\t') + std::string(static_cast<std::size_t>(blanks), ' ');
}

// The run is put before each element and once more before the closing tag, so n elements give n +
// 1 runs: one element comes out as <xml>, run, element, run, </xml>.
std::string Xml(const std::string& run, const std::vector<std::string>& elements)
{
    std::string s = "<xml>";
    for (const std::string& e : elements)
        s += run + e;
    return s + run + "</xml>";
}

std::string Cmd(const std::string& verb) { return "<cmd>" + verb + "</cmd>"; }
// Returns the elements and not a finished text, so that Xml can place the run between them.
std::vector<std::string> Move(const std::string& verb, int pan, int tilt)
{
    return {Cmd(verb), "<panspeed>" + std::to_string(pan) + "</panspeed>",
            "<tiltspeed>" + std::to_string(tilt) + "</tiltspeed>"};
}

TEST(ParentPtzText, EveryRequestKindBecomesTheDevicesCommand)
{
    using namespace ptz;
    struct Case {
        const char* what;
        // The texts are built while the table is initialised; the loop below only compares.
        // Directions are valid from 1 to 15 and advanced commands from 1 to 37, and the rows with
        // 0, 16 and 38 lie just outside.
        std::string text;
        // An empty text means that the request is refused and nothing goes to the device. A plain
        // preset may be 1 to 255, but a timed one has a lower limit: 3 is accepted and 9 is not.
        // An s before the number selects an orbit and an o a scan. In a delete request, other text
        // goes out as a preset number with its markup escaped, so it can't open an element of its
        // own.
        std::string expected;
    } cases[] = {
        // Directions: the speeds as asked, each family with its own run.
        {"up", ParentDirectionText(1, 40, 30), Xml(W(8, 3), Move("up", 40, 30))},
        {"down", ParentDirectionText(2, 5, 6), Xml(W(10, 1), Move("down", 5, 6))},
        {"right", ParentDirectionText(4, 63, 0), Xml(W(10, 1), Move("right", 63, 0))},
        {"left_up", ParentDirectionText(5, 20, 21), Xml(W(9, 3), Move("left_up", 20, 21))},
        {"right_down", ParentDirectionText(8, 1, 2), Xml(W(9, 3), Move("right_down", 1, 2))},
        {"stop", ParentDirectionText(9, 40, 40), Xml(W(8, 2), {Cmd("stop")})},
        {"iris open", ParentDirectionText(10, 40, 40), Xml(W(8, 3), {Cmd("IrisOpenAutoOff")})},
        {"focus near", ParentDirectionText(13, 0, 0), Xml(W(8, 3), {Cmd("FocusNearAutoOff")})},
        {"zoom wide", ParentDirectionText(15, 0, 0), Xml(W(8, 3), {Cmd("zoomwide")})},
        {"direction 0", ParentDirectionText(0, 1, 1), ""},
        {"direction 16", ParentDirectionText(16, 1, 1), ""},
        // Advanced commands.
        {"BLCOff", ParentAdvancedText(1), Xml(W(6, 2), {Cmd("BLCOff")})},
        {"Min.SenOn", ParentAdvancedText(12), Xml(W(6, 2), {Cmd("Min.SenOn")})},
        {"ScanOn", ParentAdvancedText(28), Xml(W(7, 2), {Cmd("ScanOn")})},
        {"ScanOff", ParentAdvancedText(29), Xml(W(7, 2), {Cmd("ScanOff")})},
        {"Wiper2Off", ParentAdvancedText(37), Xml(W(6, 2), {Cmd("Wiper2Off")})},
        {"advanced 38", ParentAdvancedText(38), ""},
        // Set: plain numbers 1 to 255, timed entries of a preset, orbit, scan.
        {"set 255", ParentSetPresetText("255"),
         Xml(W(7, 2), {Cmd("setpreset"), "<preset>255</preset>", "<flag>1</flag>"})},
        {"set 0", ParentSetPresetText("0"), ""},
        {"set 256", ParentSetPresetText("256"), ""},
        {"set 3 timed", ParentSetPresetText("3#08:00-09:30"),
         Xml(W(7, 2), {Cmd("setpreset"), "<preset>3</preset>", "<flag>1</flag>", "<r><b>08:00</b><e>09:30</e></r>"})},
        {"set orbit 2", ParentSetPresetText("s2#08:00-09:30"),
         Xml(W(7, 2), {Cmd("SetOrbit"), "<preset>2</preset>", "<flag>1</flag>", "<r><b>08:00</b><e>09:30</e></r>"})},
        {"set scan 8", ParentSetPresetText("o8#22:00-23:59"),
         Xml(W(7, 2), {Cmd("SetScan"), "<preset>8</preset>", "<flag>1</flag>", "<r><b>22:00</b><e>23:59</e></r>"})},
        {"set 9 timed", ParentSetPresetText("9#08:00-09:30"), ""},
        {"set s9 timed", ParentSetPresetText("s9#08:00-09:30"), ""},
        {"set cut short", ParentSetPresetText("3#08:00-09"), ""},
        {"set without times", ParentSetPresetText("s2"), ""},
        // Delete: orbit, scan, or the text as a preset (escaped).
        {"delete o3", ParentDeletePresetText("o3"), Xml(W(5, 3), {Cmd("DelScan"), "<preset>3</preset>"})},
        {"delete s1", ParentDeletePresetText("s1"), Xml(W(5, 3), {Cmd("DelOrbit"), "<preset>1</preset>"})},
        {"delete s9", ParentDeletePresetText("s9"), ""},
        {"delete 12", ParentDeletePresetText("12"), Xml(W(5, 3), {Cmd("clearpreset"), "<preset>12</preset>"})},
        {"delete markup", ParentDeletePresetText("<a>"),
         Xml(W(5, 3), {Cmd("clearpreset"), "<preset>&lt;a&gt;</preset>"})},
        // Call: plain numbers 1 to 255 only.
        {"call 1", ParentCallPresetText("1"), Xml(W(7, 3), {Cmd("callpreset"), "<preset>1</preset>"})},
        {"call 255", ParentCallPresetText("255"), Xml(W(7, 3), {Cmd("callpreset"), "<preset>255</preset>"})},
        {"call 256", ParentCallPresetText("256"), ""},
        {"call 0", ParentCallPresetText("0"), ""},
        {"call timed", ParentCallPresetText("3#08:00-09:30"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.what;
}

// A parent's set entries meant for the PTZ protocol library: recognised as
// such only while the library is loaded, then built by it for the camera's
// own bus address (the test library answers "addr:verb:first:second").
TEST(ParentPtzText, LibraryEntriesBecomeTheLibrarysAddScanAndSetScan)
{
    using namespace ptz;
    PtzProtocolLibrary lib;
    ASSERT_TRUE(lib.Load(QJ_PTZ_TEST_LIB)) << lib.LastError();
    // The same entry is checked with the flag on and off. Only the flag differs, so the verdict
    // depends on the library being loaded and not on the entry's form alone.
    EXPECT_EQ(kPresetLibrary, CheckPresetInput("s3@12", {}, true));
    EXPECT_EQ(kPresetMalformed, CheckPresetInput("s3@12", {}, false)) << "no library: no such entry";
    struct Case {
        const char* entry;
        // In an s entry the scan number comes first and the point second, so s3@12 gives 3:12. The
        // accepted points reach from 1 to 80 and from 100 to 254, and the rows test both sides of
        // each limit. A t entry has one number only, and the second place is filled with 0.
        // Missing digits, a trailing letter or another leading letter give an empty text.
        std::string expected;
    } cases[] = {
        {"s3@12", "7:AddScan:3:12"},
        {"s0@1", "7:AddScan:0:1"},
        {"s7@254", "7:AddScan:7:254"},
        {"s7@80", "7:AddScan:7:80"},
        {"s7@100", "7:AddScan:7:100"},
        {"s7@81", ""},   // 81 to 99 are not scan points
        {"s7@99", ""},
        {"s7@0", ""},
        {"s7@255", ""},
        {"s8@12", ""},   // scans 0 to 7
        {"s3@", ""},
        {"s3@1x", ""},
        {"t@5", "7:SetScan:5:0"},
        {"t@", ""},
        {"t@x", ""},
        {"x@5", ""},
    };
    // The 7 is the camera's bus address, which the entry itself does not contain. It has to appear
    // at the front of each text.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ParentLibraryPresetText(c.entry, lib, 7)) << c.entry;

    // A library without its export builds nothing.
    PtzProtocolLibrary bare;
    // Loading succeeds even though the export is absent, so a loaded library is no proof that it
    // can build a text. A valid entry must then come back empty.
    ASSERT_TRUE(bare.Load(QJ_PTZ_NOEXPORT_LIB));
    EXPECT_EQ("", ParentLibraryPresetText("s3@12", bare, 7));
}

}  // namespace
