// Tour texts and the tour file: ParsePatrolDevName, the default file, the
// round trip of pane and decoder tours, and what becomes of a damaged file.
#include <gtest/gtest.h>

#include <cstring>


#include "app/ConfigDocument.h"
#include "app/ConfigTestEnv.h"
#include "live/PatrolDevName.h"
#include "live/PatrolInfo.h"

namespace {

// Value-initialised, so slots without a name hold empty strings. The texts are copied unchecked:
// callers must pass ones that fit the arrays, and no more names than there are slots.
PATROL_POINT_INFO Point(const std::string& disp, const std::string& stay, std::vector<std::string> names)
{
    PATROL_POINT_INFO p{};
    std::strcpy(p.DispMode, disp.c_str());
    std::strcpy(p.StayTime, stay.c_str());
    for (std::size_t k = 0; k < names.size(); ++k)
        std::strcpy(p.DevName[k], names[k].c_str());
    return p;
}

PATROL_INFO Tour(const std::string& name, std::list<PATROL_POINT_INFO> points)
{
    PATROL_INFO t;
    std::strcpy(t.DecodeName, name.c_str());
    t.lstPoint = std::move(points);
    return t;
}

// Passes the writer its own copy of the tour. The list in all matters when the file on disk turns
// out to be damaged, because the writer then rebuilds it from that list.
int Save(const PATROL_INFO& tour, const std::list<PATROL_INFO>& all = {})
{
    PatrolSaveJob job;
    job.name = tour.DecodeName;
    job.tour = std::make_unique<PATROL_INFO>(tour);
    job.all = all;
    return WritePatrolFile(job);
}

// A job with a name but no tour asks the writer to take that tour out of the file.
int Remove(const std::string& name)
{
    PatrolSaveJob job;
    job.name = name;
    return WritePatrolFile(job);
}

// Keeps the order and any duplicates, since the tests check a tour's position as well as its
// presence.
std::vector<std::string> Names(const std::list<PATROL_INFO>& tours)
{
    std::vector<std::string> out;
    for (const PATROL_INFO& t : tours)
        out.push_back(t.DecodeName);
    return out;
}

using PatrolFile = ConfigTest;

}  // namespace

TEST(PatrolDevName, ParseTable)
{
    // Result 0 means a ':' was found after the first character, -2 that the text is a plain name.
    // Only an exact stream suffix is stripped: "cam1:substream" keeps its whole text and gets
    // stream 0, while plain "cam1" gets stream 1.
    struct Case {
        const char* text;
        int result;
        const char* name;
        int stream;
    } cases[] = {
        {"192.168.1.9:ch-2:SubStream", 0, "192.168.1.9:ch-2", 1},  // recorder channel, sub stream
        {"192.168.1.9:ch-2:MainStream", 0, "192.168.1.9:ch-2", 0},
        {"192.168.1.9:ch-2", 0, "192.168.1.9:ch-2", 0},            // no suffix: whole text, main
        {"cam1", -2, "cam1", 1},                                    // plain DevName
        {":cam1", -2, ":cam1", 1},                                  // only ':' is the first character
        {"", -2, "", 1},                                            // empty slot
        {"cam1:substream", 0, "cam1:substream", 0},                 // suffixes compare exactly
    };
    for (const Case& c : cases) {
        // Neither start value is a possible answer, so a case in which the parser leaves an output
        // unwritten fails, the -2 cases included.
        char name[256] = "junk";
        int stream = 7;
        EXPECT_EQ(c.result, ParsePatrolDevName(c.text, name, &stream)) << c.text;
        EXPECT_STREQ(c.name, name) << c.text;
        EXPECT_EQ(c.stream, stream) << c.text;
    }
    char name[256];
    int stream = 0;
    // Any null argument gives -1, distinct from the -2 of a plain name.
    EXPECT_EQ(-1, ParsePatrolDevName(nullptr, name, &stream));
    EXPECT_EQ(-1, ParsePatrolDevName("a", nullptr, &stream));
    EXPECT_EQ(-1, ParsePatrolDevName("a", name, nullptr));
}

TEST(PatrolDevName, PaneTourNames)
{
    // The accepted names have the prefix Player- or PlayerEx1- to PlayerEx3-, then a number from 1
    // to 64 with nothing after it.
    for (const char* yes : {"Player-1", "Player-64", "PlayerEx1-7", "PlayerEx3-64"})
        EXPECT_TRUE(IsPaneTourName(yes)) << yes;
    for (const char* no : {"Player-0", "Player-65", "PlayerEx4-1", "Player-", "Player-1x", "decoder", "Player"})
        EXPECT_FALSE(IsPaneTourName(no)) << no;
}

TEST_F(PatrolFile, FirstStartWritesTheDefaultTextOwnerOnly)
{
    // The list starts with a leftover tour to show that loading empties it even when it returns
    // -1.
    std::list<PATROL_INFO> tours{Tour("stale", {})};
    EXPECT_EQ(-1, LoadPatrolFile(tours));
    EXPECT_TRUE(tours.empty());
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n\t\t\t\t\t\t   <PatrolList>\n\t\t\t\t\t\t   </PatrolList>",
              ReadBytes(Config("PatrolInfo.xml")));
    EXPECT_EQ(0600u, FileMode(Config("PatrolInfo.xml")));
    // The second load finds the default file just written, so it succeeds with no tours.
    EXPECT_EQ(0, LoadPatrolFile(tours));
    EXPECT_TRUE(tours.empty());
}

TEST_F(PatrolFile, PaneAndDecoderToursRoundTripWithChineseNamesAndBothStreams)
{
    std::list<PATROL_INFO> none;
    ASSERT_EQ(-1, LoadPatrolFile(none));  // default file
    const std::string cam = Gbk("大门摄像机");
    const std::string nvrCh = "10.0.0.5:" + Gbk("仓库-2");
    const std::string decoder = Gbk("解码器一");
    const PATROL_INFO pane = Tour("Player-7", {Point("", "10", {cam}), Point("", "25", {nvrCh})});
    // The third slot is empty with a used one after it, so the round trip must keep slot positions
    // and not close the gap.
    const PATROL_INFO wall = Tour(decoder, {Point("1", "30", {cam + ":MainStream", nvrCh + ":SubStream", "", "x:SubStream"}),
                                            Point("0", "12", {Gbk("侧门") + ":SubStream"})});
    EXPECT_EQ(kPatrolSaved, Save(pane));
    EXPECT_EQ(kPatrolSaved, Save(wall));
    EXPECT_EQ(0600u, FileMode(Config("PatrolInfo.xml")));

    // What the file says: device parts without suffix, the stream as an attribute.
    const std::string file = ReadBytes(Config("PatrolInfo.xml"));
    // The stream number is the one the parser gives: the camera name has no ':' and gets 1, while
    // the recorder text "ip:name" has one but no suffix and gets 0.
    EXPECT_NE(std::string::npos, file.find("<DevName1 StreamType=\"1\">" + cam + "</DevName1>"));   // pane: plain name
    EXPECT_NE(std::string::npos, file.find("<DevName1 StreamType=\"0\">" + nvrCh + "</DevName1>")); // pane: ip:name
    EXPECT_NE(std::string::npos, file.find("<DevName2 StreamType=\"1\">" + nvrCh + "</DevName2>")); // decoder, ':' inside
    // An empty slot is still written as an element, which keeps the name in the fourth slot at its
    // number.
    EXPECT_NE(std::string::npos, file.find("<DevName3 />"));

    std::list<PATROL_INFO> tours;
    ASSERT_EQ(0, LoadPatrolFile(tours));
    ASSERT_EQ((std::vector<std::string>{"Player-7", decoder}), Names(tours));
    const PATROL_INFO& p = tours.front();
    ASSERT_EQ(2u, p.lstPoint.size());
    EXPECT_EQ(cam, p.lstPoint.front().DevName[0]);   // pane tours come back without a suffix
    EXPECT_EQ(nvrCh, p.lstPoint.back().DevName[0]);
    EXPECT_STREQ("25", p.lstPoint.back().StayTime);
    EXPECT_STREQ("", p.lstPoint.back().DispMode);
    const PATROL_INFO& w = tours.back();
    ASSERT_EQ(2u, w.lstPoint.size());
    const PATROL_POINT_INFO& w1 = w.lstPoint.front();
    EXPECT_STREQ("1", w1.DispMode);
    EXPECT_STREQ("30", w1.StayTime);
    // Loading puts the suffix back from the StreamType attribute, 0 as MainStream and 1 as
    // SubStream, but only for tours whose name is not a pane's.
    EXPECT_EQ(cam + ":MainStream", w1.DevName[0]);   // decoder tours keep their suffix
    EXPECT_EQ(nvrCh + ":SubStream", w1.DevName[1]);
    EXPECT_STREQ("", w1.DevName[2]);
    EXPECT_STREQ("x:SubStream", w1.DevName[3]);
    EXPECT_EQ(Gbk("侧门") + ":SubStream", w.lstPoint.back().DevName[0]);
}

// A renamed camera and a recorder at a new address: the points that named
// them by the old text name them by the new one, in the page's tours (a
// decoder tour's text keeping its stream) and in the file; a namesake's
// longer text is left alone.
TEST_F(PatrolFile, RenamedDevicesPointsFollowInTheToursAndTheFile)
{
    std::list<PATROL_INFO> tours{Tour("Player-1", {Point("", "10", {"Gate"}), Point("", "10", {"Gate 2"})}),
                                 Tour("dec-1", {Point("1", "30", {"Gate:SubStream", "127.0.0.3:ch-1:MainStream"})})};
    for (const PATROL_INFO& t : tours)
        ASSERT_EQ(kPatrolSaved, Save(t, tours));
    const std::vector<PatrolRename> renames{{"Gate", "Yard gate"}, {"127.0.0.3:ch-1", "127.0.0.9:ch-1"}};

    // Three slots change: "Gate" in the pane tour and both names in the decoder tour. "Gate 2"
    // does not count because the whole device part must match, not just its beginning.
    EXPECT_EQ(3, RenamePatrolPoints(tours, renames));
    EXPECT_STREQ("Yard gate", tours.front().lstPoint.front().DevName[0]);
    EXPECT_STREQ("Gate 2", tours.front().lstPoint.back().DevName[0]);
    EXPECT_STREQ("Yard gate:SubStream", tours.back().lstPoint.front().DevName[0]);
    EXPECT_STREQ("127.0.0.9:ch-1:MainStream", tours.back().lstPoint.front().DevName[1]);

    // This job has neither a name nor a tour; it only carries the renames to the points in the
    // file, which still holds the old texts at this moment.
    PatrolSaveJob job;
    job.renames = renames;
    job.all = tours;
    ASSERT_EQ(kPatrolSaved, WritePatrolFile(job));
    std::list<PATROL_INFO> read;
    ASSERT_EQ(0, LoadPatrolFile(read));
    ASSERT_EQ((std::vector<std::string>{"Player-1", "dec-1"}), Names(read));
    EXPECT_STREQ("Yard gate", read.front().lstPoint.front().DevName[0]);
    EXPECT_STREQ("Gate 2", read.front().lstPoint.back().DevName[0]);
    EXPECT_STREQ("Yard gate:SubStream", read.back().lstPoint.front().DevName[0]);
    EXPECT_STREQ("127.0.0.9:ch-1:MainStream", read.back().lstPoint.front().DevName[1]);
}

TEST_F(PatrolFile, ASavedTourMovesToTheEndAndAnEmptiedOneLeaves)
{
    // Written by hand to hold what Save would not produce: two tours of one name, a tour without
    // points, and a child element that is not a tour.
    WriteBytes(Config("PatrolInfo.xml"),
               "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<PatrolList><Other/>"
               "<Patrol><DecodeName>Player-3</DecodeName><Point><StayTime>10</StayTime><DevName1>a</DevName1></Point></Patrol>"
               "<Patrol><DecodeName>Player-7</DecodeName></Patrol>"
               "<Patrol><DecodeName>Player-3</DecodeName><Point><StayTime>11</StayTime><DevName1>b</DevName1></Point></Patrol>"
               "</PatrolList>");
    std::list<PATROL_INFO> tours;
    ASSERT_EQ(0, LoadPatrolFile(tours));
    EXPECT_EQ((std::vector<std::string>{"Player-3", "Player-7", "Player-3"}), Names(tours));

    // Only the first of two same-named tours is replaced; the saved one goes last.
    EXPECT_EQ(kPatrolSaved, Save(Tour("Player-3", {Point("", "20", {"c"})})));
    ASSERT_EQ(0, LoadPatrolFile(tours));
    EXPECT_EQ((std::vector<std::string>{"Player-7", "Player-3", "Player-3"}), Names(tours));
    // The file went from 3(a), 7, 3(b) to 7, 3(b), 3(c): the first Player-3 was dropped, the
    // second stayed as it was, and the new one was appended.
    EXPECT_STREQ("b", std::next(tours.begin())->lstPoint.front().DevName[0]);
    EXPECT_STREQ("c", tours.back().lstPoint.front().DevName[0]);
    EXPECT_NE(std::string::npos, ReadBytes(Config("PatrolInfo.xml")).find("<Other />"));  // other children kept

    // Emptied: gone from the file; emptied again: nothing written.
    EXPECT_EQ(kPatrolSaved, Remove("Player-7"));
    const std::string before = ReadBytes(Config("PatrolInfo.xml"));
    // A removal that finds no such tour has its own result code, and the bytes compared below show
    // that the file was left untouched.
    EXPECT_EQ(kPatrolNotInFile, Remove("Player-7"));
    EXPECT_EQ(before, ReadBytes(Config("PatrolInfo.xml")));
    ASSERT_EQ(0, LoadPatrolFile(tours));
    EXPECT_EQ((std::vector<std::string>{"Player-3", "Player-3"}), Names(tours));
}

TEST_F(PatrolFile, ADamagedFileIsKeptAsideAndASaveWritesEveryTourHeld)
{
    // Cut off in the middle of a name, so the XML cannot be parsed although its beginning is
    // sound.
    const std::string damaged = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<PatrolList><Patrol><DecodeName>Pla";
    WriteBytes(Config("PatrolInfo.xml"), damaged);
    std::list<PATROL_INFO> tours;
    // The result is -1, as on a first start, and again the default text takes the file's place.
    // The difference is the kept copy, which holds the old bytes under owner-only rights.
    EXPECT_EQ(-1, LoadPatrolFile(tours));
    const auto aside = SetAsideFiles("PatrolInfo.xml");
    ASSERT_EQ(1u, aside.size());
    EXPECT_EQ(damaged, ReadBytes(aside[0]));
    EXPECT_EQ(0600u, FileMode(aside[0]));
    EXPECT_EQ(kDefaultPatrolText, ReadBytes(Config("PatrolInfo.xml")));
    // The kept file must also appear in the list of files set aside, found there by its full path.
    bool told = false;
    for (const SetAsideFile& f : ConfigFilesSetAside())
        told = told || f.kept == aside[0].string();
    EXPECT_TRUE(told);

    // Damaged again while running: the save keeps aside the file and writes
    // every tour the page holds, not only the one saved.
    WriteBytes(Config("PatrolInfo.xml"), "\x01garbage");
    const PATROL_INFO a = Tour("Player-1", {Point("", "10", {"a"})});
    const PATROL_INFO b = Tour("Player-2", {Point("", "10", {"b"})});
    // The garbage holds no tours to merge with, so Player-1 can only come from the list passed as
    // all.
    EXPECT_EQ(kPatrolSaved, Save(b, {a, b}));
    // Two, because the copy from the failed load above is still there; a later one does not
    // overwrite it.
    EXPECT_EQ(2u, SetAsideFiles("PatrolInfo.xml").size());
    ASSERT_EQ(0, LoadPatrolFile(tours));
    EXPECT_EQ((std::vector<std::string>{"Player-1", "Player-2"}), Names(tours));
}

TEST_F(PatrolFile, AFileThatCannotBeWrittenIsReported)
{
    // The Config folder turned into a plain file: nothing can be written there.
    fs::remove_all(appDir_ / "Config");
    WriteBytes(appDir_ / "Config", "not a folder");
    EXPECT_EQ(kPatrolWriteFailed, Save(Tour("Player-1", {Point("", "10", {"a"})})));
    // Puts the folder back in place of the plain file, so the fixture ends with the layout it
    // began with.
    fs::remove(appDir_ / "Config");
    fs::create_directories(appDir_ / "Config");
}

TEST_F(PatrolFile, OverlongHandEditedTextsAreCutKeepingTheSuffix)
{
    // Longer than the 255 characters a slot can hold, even before the suffix is added.
    const std::string longName(300, 'n');
    WriteBytes(Config("PatrolInfo.xml"),
               "<PatrolList><Patrol><DecodeName>dec</DecodeName><Point><StayTime>" + std::string(200, '9') +
                   "</StayTime><DispMode>1</DispMode><DevName1 StreamType=\"1\">" + longName +
                   "</DevName1></Point></Patrol></PatrolList>");
    std::list<PATROL_INFO> tours;
    ASSERT_EQ(0, LoadPatrolFile(tours));
    const PATROL_POINT_INFO& p = tours.front().lstPoint.front();
    EXPECT_EQ(127u, std::strlen(p.StayTime));
    // The suffix ":SubStream" takes 10 characters, so 245 of the 300 remain. Cutting the finished
    // text at its end would lose the suffix, and the parse below would return -2 and not 0.
    EXPECT_EQ(255u, std::strlen(p.DevName[0]));
    char name[256];
    int stream = 0;
    EXPECT_EQ(0, ParsePatrolDevName(p.DevName[0], name, &stream));
    EXPECT_EQ(1, stream);
}
