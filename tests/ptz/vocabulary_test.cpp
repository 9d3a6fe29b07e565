// The command texts as the camera receives them, the preset entry check and
// the reader of the preset-list answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptz/PresetEntries.h"
#include "ptz/PtzCommands.h"

namespace {

// Pins the exact texts and numbers of the PTZ vocabulary: what the builders send, how button ids
// map to verbs and codes, how a typed preset entry is judged, and how the preset-list answer is
// split. The command texts are compared byte for byte, including the run of tabs and blanks
// between elements, which W makes and Xml repeats around the elements. The preset tests work on
// plain strings and vectors, so no camera, panel or loaded library is needed.
std::string W(int tabs, int blanks)
{
    return std::string(static_cast<std::size_t>(tabs), '\t') + std::string(static_cast<std::size_t>(blanks), ' ');
}

// Puts the run before each element and once more before the closing tag. With a run of one blank
// and the elements A and B the result is "<xml> A B </xml>".
std::string Xml(const std::string& run, const std::vector<std::string>& elements)
{
    std::string s = "<xml>";
    for (const std::string& e : elements)
        s += run + e;
    return s + run + "</xml>";
}

}  // namespace

// The layout constants differ in nothing but whitespace here, yet the whitespace is part of the
// comparison. A change from 8 tabs to 7 in the move layout fails the "up" row even though the XML
// means the same.
TEST(PtzVocabulary, TextsOfEverySender)
{
    using namespace ptz;
    const std::string speeds5 = "<panspeed>5</panspeed>";
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {MoveText("up", 5, 5, kMoveLayout), Xml(W(8, 3), {"<cmd>up</cmd>", speeds5, "<tiltspeed>5</tiltspeed>"})},
        {MoveText("left_down", 1, 10, kDiagonalLayout),
         Xml(W(9, 3), {"<cmd>left_down</cmd>", "<panspeed>1</panspeed>", "<tiltspeed>10</tiltspeed>"})},
        {MoveText("auto", 5, 5, kDiagonalLayout), Xml(W(9, 3), {"<cmd>auto</cmd>", speeds5, "<tiltspeed>5</tiltspeed>"})},
        {VerbText("zoomtele", kMoveLayout), Xml(W(8, 3), {"<cmd>zoomtele</cmd>"})},
        {VerbText("stop", kStopLayout), Xml(W(7, 2), {"<cmd>stop</cmd>"})},
        {PresetText("callpreset", "12", kCallLayout), Xml(W(7, 3), {"<cmd>callpreset</cmd>", "<preset>12</preset>"})},
        {SetText("setpreset", "3", kParentSetLayout),
         Xml(W(7, 2), {"<cmd>setpreset</cmd>", "<preset>3</preset>", "<flag>1</flag>"})},
        {SetText("SetOrbit", "2", kPageSetLayout, "08:00", "09:30"),
         Xml(W(6, 2), {"<cmd>SetOrbit</cmd>", "<preset>2</preset>", "<flag>1</flag>",
                       "<r><b>08:00</b><e>09:30</e></r>"})},
        {PresetText("DelScan", "4", kPageDelScanLayout), Xml(W(4, 3), {"<cmd>DelScan</cmd>", "<preset>4</preset>"})},
        {PresetText("clearpreset", "3#08:00-09:00", kParentDelLayout),
         Xml(W(5, 3), {"<cmd>clearpreset</cmd>", "<preset>3#08:00-09:00</preset>"})},
        {CompactText("ScanOn"), "<xml><cmd>ScanOn</cmd></xml>"},
        {AdvancedText(0), Xml(W(3, 15), {"<cmd>BLCOff</cmd>"})},
        {AdvancedText(5), Xml(W(6, 2), {"<cmd>FreezeOn</cmd>"})},
        // The English caption of 16 reads "White Balance Auto", the verb is the manual one.
        {AdvancedText(16), Xml(W(6, 2), {"<cmd>AWBOff</cmd>"})},
        {AdvancedText(27), Xml(W(7, 2), {"<cmd>ScanOn</cmd>"})},
        {AdvancedText(28), Xml(W(7, 2), {"<cmd>ScanOff</cmd>"})},
        {AdvancedText(39), Xml(W(6, 2), {"<cmd>WDROff</cmd>"})},
        {AdvancedText(40), ""},
        {std::string(kGetPresetList), "<xml>\n<cmd>GetPresetList</cmd>\n</xml>"},
        // Outside text never changes the shape of the XML.
        {PresetText("callpreset", "1</preset><cmd>x", kCallLayout),
         Xml(W(7, 3), {"<cmd>callpreset</cmd>", "<preset>1&lt;/preset&gt;&lt;cmd&gt;x</preset>"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, c.got);
}

TEST(PtzVocabulary, ButtonsAdvancedListAndTransparentData)
{
    using namespace ptz;
    // One button has two verbs, one for the XML command and one for the library, such as
    // IrisOpenAutoOff and Iris+ for 1038. The codes are not unique: 1424 (auto) shares code 3 with
    // 1035 (left), so a code cannot be turned back into a button.
    struct Case {
        int id;
        const char* xml;
        const char* lib;
        int code;
    } cases[] = {
        {1034, "up", "up", 1},           {1037, "down", "down", 2},
        {1035, "left", "left", 3},       {1036, "right", "right", 4},
        {1060, "left_up", "left_up", 5}, {1062, "left_down", "left_down", 6},
        {1061, "right_up", "right_up", 7}, {1063, "right_down", "right_down", 8},
        {1038, "IrisOpenAutoOff", "Iris+", 10}, {1039, "IrisCloseAutoOff", "Iris-", 11},
        {1040, "FocusFarAutoOff", "Focus+", 12}, {1042, "FocusNearAutoOff", "Focus-", 13},
        {1041, "zoomtele", "Zoom+", 14}, {1043, "zoomwide", "Zoom-", 15},
        {1424, "auto", "auto", 3},
    };
    for (const Case& c : cases) {
        const MoveButton* b = FindMoveButton(c.id);
        ASSERT_NE(nullptr, b) << c.id;
        EXPECT_STREQ(c.xml, b->xmlVerb);
        EXPECT_STREQ(c.lib, b->libVerb);
        EXPECT_EQ(c.code, b->code);
    }
    // Hit-test order of the move set.
    const int order[] = {1034, 1035, 1036, 1037, 1038, 1039, 1040, 1042, 1041, 1043, 1060, 1061, 1062, 1063, 1424};
    // The bound comes from the table under test, not from the array above, so a button added to
    // kMoveButtons needs its id in order as well. Note that 1042 stands before 1041.
    for (int i = 0; i < kMoveButtonCount; ++i)
        EXPECT_EQ(order[i], kMoveButtons[i].id);

    // From index 40 on the verbs come in pairs: an even index opens and the odd one after it
    // closes number (index - 40) / 2 + 1. Index 48 gives 8 / 2 + 1 = 5, so Open5, and 57 gives
    // Close9. Indexes 39 and 58 lie just outside the range and give an empty verb.
    EXPECT_EQ("Open1", AdvancedLibraryVerb(40));
    EXPECT_EQ("Close1", AdvancedLibraryVerb(41));
    EXPECT_EQ("Open5", AdvancedLibraryVerb(48));
    EXPECT_EQ("Close9", AdvancedLibraryVerb(57));
    EXPECT_EQ("", AdvancedLibraryVerb(58));
    EXPECT_EQ("", AdvancedLibraryVerb(39));

    // Bytes become two lowercase hex digits each, with the leading zero kept: 0x08 must read "08",
    // or the receiver would see the digits shifted.
    const std::uint8_t bytes[] = {0xFF, 0x01, 0x00, 0x08, 0x00, 0x3F, 0x48};
    EXPECT_EQ("<xml>\n<cmd>trans</cmd>\n<data>ff010008003f48</data>\n</xml>", TransText(bytes, sizeof bytes));
    // A null function pointer is a normal state, the one without a loaded library, and is reported
    // by its own result value instead of being called.
    std::string none;
    EXPECT_EQ(LibResult::NotLoaded, CallProtocolLibrary(nullptr, 1, "up", 5, 5, none));
}

// The results read as follows: 0 is a plain number, 1 an accepted timed entry, 2 an entry with @
// while the library is in use, -1 a form that is not recognised, -2 a bad time window and -3 a
// clash with an entry of the list. An end equal to the start is already -2. The leading s or o is
// part of the identity, so s1 may overlap its own old window while s2 may not.
TEST(PresetEntries, CheckTable)
{
    using namespace ptz;
    struct Case {
        const char* text;
        std::vector<std::string> list;
        bool library;
        int want;
    } cases[] = {
        {"12", {}, false, 0},
        {"007", {}, false, 0},
        {"abc", {}, false, -1},
        {"", {}, false, -1},
        {"3#08:00-09:00", {}, false, 1},
        {"3#8:00-09:00", {}, false, -2},
        {"3#09:00-09:00", {}, false, -2},
        {"3#10:00-09:00", {}, false, -2},
        {"3#25:00-26:00", {}, false, -2},
        {"3#08:60-09:00", {}, false, -2},
        {"3#08:00", {}, false, -1},
        {"3#08:00-", {}, false, -2},
        {"s2#08:30-08:45", {"s1#08:00-09:00"}, false, -3},
        {"o3#09:00-10:00", {"s1#08:00-09:00"}, false, 1},   // touching
        {"o3#08:10-08:20", {"s1#08:00-09:00"}, false, -3},  // patrol and scan exclude each other
        {"4#08:30-08:40", {"s1#08:00-09:00"}, false, 1},    // homing against patrol
        {"s1#08:30-10:00", {"s1#08:00-09:00"}, false, 1},   // set again
        {"5#08:30-09:30", {"2#08:00-09:00"}, false, -3},
        {"2#08:30-09:30", {"2#08:00-09:00"}, false, 1},
        {"5#08:30-09:30", {"7", "2#08"}, false, 1},         // an entry too short to hold a window
        {"s1@act", {}, true, 2},
        {"anything@x", {}, true, 2},
        {"s1@act", {}, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, CheckPresetInput(c.text, c.list, c.library)) << c.text;

    EXPECT_TRUE(IsDigits("0123"));
    EXPECT_FALSE(IsDigits("12a"));
    EXPECT_FALSE(IsDigits(""));
    // Leading zeros are dropped, and a number too large to hold gives -1 instead of a wrapped
    // value.
    EXPECT_EQ(7, PresetNumber("007"));
    EXPECT_EQ(255, PresetNumber("255"));
    EXPECT_EQ(-1, PresetNumber("99999999999999999999"));
}

TEST(PresetEntries, Answers)
{
    using namespace ptz;
    std::vector<int> presets;
    std::vector<PTZ_TIME_INFO> homing, patrol, scan;
    // The leading 3 is the count of entries, not a preset. The number of the timed homing entry 2
    // also lands in presets, while the patrol entry s1 does not.
    ParsePresetList("3^5^2#08:00-09:00^s1#10:00-11:00^", presets, homing, patrol, scan);
    EXPECT_EQ((std::vector<int>{5, 2}), presets);
    ASSERT_EQ(1u, homing.size());
    EXPECT_EQ(2, homing[0].nNum);
    EXPECT_EQ(8, homing[0].nStartHour);
    EXPECT_EQ(0, homing[0].nStartMin);
    EXPECT_EQ(9, homing[0].nEndHour);
    ASSERT_EQ(1u, patrol.size());
    EXPECT_EQ(1, patrol[0].nNum);
    EXPECT_EQ(10, patrol[0].nStartHour);
    EXPECT_EQ(11, patrol[0].nEndHour);
    EXPECT_STREQ("s1#10:00-11:00", patrol[0].szText);
    EXPECT_TRUE(scan.empty());

    std::vector<std::string> call, del;
    // The call list takes plain numbers, whereas the delete list takes the timed entries too, with
    // their full text, since that text is what a delete command carries.
    SplitPresetEntries("3^5^2#08:00-09:00^s1#10:00-11:00^", call, del);
    EXPECT_EQ((std::vector<std::string>{"5"}), call);
    EXPECT_EQ((std::vector<std::string>{"5", "2#08:00-09:00", "s1#10:00-11:00"}), del);

    struct Case {
        const char* answer;
        std::vector<int> presets;
        std::vector<std::string> call;
    } cases[] = {
        {"5^7^8^", {7, 8}, {"7", "8"}},
        {"1^7^8^", {7}, {"7", "8"}},   // the count bounds the numbers, not the call list
        {"no separators", {}, {}},
        {"2^^9^", {}, {}},             // an empty entry ends both passes
        {"2^o1#01:00-02:00^", {}, {}},
    };
    // The four vectors for ParsePresetList are emptied by hand for each row. The call and del
    // lists are handed over as the last row left them, so SplitPresetEntries has to replace their
    // content, not append to it.
    for (const Case& c : cases) {
        presets.clear();
        homing.clear();
        patrol.clear();
        scan.clear();
        ParsePresetList(c.answer, presets, homing, patrol, scan);
        EXPECT_EQ(c.presets, presets) << c.answer;
        SplitPresetEntries(c.answer, call, del);
        EXPECT_EQ(c.call, call) << c.answer;
    }
    // Looks at what the last row, the one with o1, left in scan. A row added behind it would clear
    // that, so o1 has to stay last.
    EXPECT_EQ(1u, scan.size());

    // An over-long timed entry from a device is kept cut, never overrun.
    const std::string longEntry = "s1#10:00-11:00" + std::string(200, 'x');
    PTZ_TIME_INFO rec;
    // The number is parsed from the text without its leading s, while the stored text is the whole
    // entry. Of its 214 characters 63 and a terminator remain; number and times still come out
    // right because they are parsed before the cut matters.
    ParsePresetTime(std::string_view(longEntry).substr(1), longEntry, rec);
    EXPECT_EQ(63u, std::string(rec.szText).size());
    EXPECT_EQ(1, rec.nNum);
    EXPECT_EQ(11, rec.nEndHour);
}
