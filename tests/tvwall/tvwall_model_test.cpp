// The wall model, its file and the decoder play lists: cell geometry, the
// overlap rule, TVWall.xml read and written (missing file, duplicated
// elements, an empty list, sizes of 0), and the exact play-list texts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tinyxml.h>

#include <filesystem>

#include "TVWallTestSupport.h"
#include "live/PatrolInfo.h"
#include "platform/StringTable.h"
#include "tvwall/DecoderPlayList.h"
#include "tvwall/TVWallFile.h"
#include "tvwall/TVWallModel.h"

using namespace tvwalltest;

namespace {

// Sets only the two corners and the free state; tests that need channels, a decoder or a source
// fill those in afterwards.
MONITOR_INFO Mon(int x1, int y1, int x2, int y2)
{
    MONITOR_INFO m;
    m.ptB = {x1, y1};
    m.ptE = {x2, y2};
    m.Status = kMonitorFree;
    return m;
}

// The device list is a global that outlives a test, so each fixture built on this one empties it
// afterwards. Otherwise a device left behind could satisfy a name lookup in a later test.
class DevicesTest : public ::testing::Test {
protected:
    void TearDown() override { g_lstDevInfo.clear(); }
};

}  // namespace

TEST(TVWallGeometry, CellsAreNumberedColumnByColumnAndLeftoverPixelsBelongToNoCell)
{
    TVWallModel m;
    // The X count divides the height and the Y count the width, the reverse of what the names
    // suggest. Unequal counts make a mix-up of the two show.
    m.m_nTVWallX = 2;  // rows
    m.m_nTVWallY = 3;  // columns
    m.BuildCells(1000, 601);
    ASSERT_EQ(m.m_lstCell.size(), 6u);
    // 1000 / 3 = 333-pixel columns, 601 / 2 = 300-pixel rows.
    struct { int index; WallPoint b, e; } want[] = {
        {0, {0, 0}, {333, 300}},   {1, {0, 300}, {333, 600}},   {2, {333, 0}, {666, 300}},
        {3, {333, 300}, {666, 600}}, {4, {666, 0}, {999, 300}}, {5, {666, 300}, {999, 600}},
    };
    // The index is column * rows + row: cell 3 is column 1, row 1 of a two-row wall, so it runs
    // from 1 * 333 to 2 * 333 across and from 300 to 600 down.
    for (const auto& w : want) {
        const MONITOR_INFO& c = m.m_lstCell[w.index];
        EXPECT_EQ(c.nIndex, w.index);
        EXPECT_EQ(c.ptB, w.b) << w.index;
        EXPECT_EQ(c.ptE, w.e) << w.index;
    }
    // Both edges of a cell are exclusive: 333 < 500 < 666 and 300 < 450 < 600 pick cell 3. The
    // null check comes first because the next line dereferences the result.
    ASSERT_NE(m.CellAt({500, 450}), nullptr);
    EXPECT_EQ(m.CellAt({500, 450})->nIndex, 3);
    // x = 333 ends cell 0 and begins cell 2, and neither claims it. A caller must therefore expect
    // a null result even for points well inside the wall.
    EXPECT_EQ(m.CellAt({333, 100}), nullptr);  // a grid line
    EXPECT_EQ(m.CellAt({999, 100}), nullptr);  // the rightmost pixel column
    EXPECT_EQ(m.CellAt({100, 600}), nullptr);  // the bottom row of pixels
}

TEST(TVWallGeometry, SizesOutsideOneToTwentyAreBroughtIntoRange)
{
    // Covers both limits, the values just outside them and a negative number. Only the first pair
    // spells out its type; the others take theirs from it.
    for (auto [in, out] : {std::pair{0, 1}, {-4, 1}, {1, 1}, {20, 20}, {21, 20}, {7, 7}})
        EXPECT_EQ(ClampWallLines(in), out) << in;
    TVWallModel m;
    m.m_nTVWallX = 0;
    m.m_nTVWallY = 0;
    // The raw zeros are put straight into the fields, so the range has to be applied during the
    // build itself. One row and one column then give the single cell.
    m.BuildCells(100, 100);  // no division by zero
    EXPECT_EQ(m.m_lstCell.size(), 1u);
}

TEST(TVWallGeometry, OverlapRuleCatchesCornersContainmentAndCrossing)
{
    TVWallModel m;
    // No cells are built here: the overlap rule and the hit test work on the monitors' pixel
    // rectangles alone.
    m.m_lstMonitor.push_back(Mon(100, 100, 200, 200));
    // The expected results match a strict interval test on both axes. Sharing the right edge gives
    // 200 < 200, which fails, so the area is free. The plus sign has no corner of either rectangle
    // inside the other, and the same rectangle has its corners only on the edges, so a test of
    // corners strictly inside would miss both.
    struct Case { const char* what; int x1, y1, x2, y2; int free; } cases[] = {
        {"apart", 300, 300, 400, 400, 1},
        {"sharing the right edge", 200, 100, 300, 200, 1},
        {"sharing the bottom edge", 100, 200, 200, 300, 1},
        {"top-left corner inside", 150, 150, 250, 250, 0},
        {"takes in the monitor's bottom-left corner", 50, 150, 150, 250, 0},
        {"holds the whole monitor", 0, 0, 300, 300, 0},
        {"the same rectangle", 100, 100, 200, 200, 0},
        {"crossing like a plus sign", 50, 130, 250, 170, 0},
        {"crossing the other way", 130, 50, 170, 250, 0},
        {"a point inside", 150, 150, 150, 150, 0},
        {"a point on the edge", 100, 150, 100, 150, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.IsFreeArea(c.x1, c.y1, c.x2, c.y2), c.free) << c.what;
    // The result is the position in the monitor list, or -1 for none. As with cells, a point on
    // the edge does not count as inside.
    EXPECT_EQ(m.MonitorAt({150, 150}), 0);
    EXPECT_EQ(m.MonitorAt({100, 150}), -1);
}

TEST(TVWallGeometry, MonitorsFollowTheirCellsWhenTheWallChangesSize)
{
    TVWallModel m;
    m.m_nTVWallX = 2;
    m.m_nTVWallY = 2;
    m.BuildCells(400, 400);
    // A monitor spans from the begin of its first cell to the end of its last. With 200-pixel
    // cells this one covers 0..200 across and 0..400 down.
    ASSERT_TRUE(m.AddMonitor(0, 1, m.m_lstCell[0].ptB, m.m_lstCell[1].ptE));  // the left column
    EXPECT_FALSE(m.AddMonitor(0, 0, m.m_lstCell[0].ptB, m.m_lstCell[0].ptE));   // taken
    // Cell 2 is still free, so this refusal comes from the swapped corners and not from an
    // overlap.
    EXPECT_FALSE(m.AddMonitor(2, 2, m.m_lstCell[2].ptE, m.m_lstCell[2].ptB));   // not right of and below
    // The cells shrink to 100 by 50. The monitor takes its corners from cells 0 and 1 again,
    // giving (0,0) to (100,100); with its old pixels it would reach far beyond the new wall.
    m.BuildCells(200, 100);
    EXPECT_EQ(m.m_lstMonitor[0].ptB, (WallPoint{0, 0}));
    EXPECT_EQ(m.m_lstMonitor[0].ptE, (WallPoint{100, 100}));
    EXPECT_EQ(m.MonitorAt({50, 80}), 0);
}

// ---- TVWall.xml --------------------------------------------------------

class TVWallFileTest : public DevicesTest {
protected:
    void SetUp() override
    {
        // Loading checks names against this list, so a monitor keeps its decoder and source only
        // if both are present here.
        g_lstDevInfo = {Device("dec-1", DEV_TYPE_DECODER), Device("cam-1", DEV_TYPE_IPC),
                        Device("\xC3\xC5\xBF\xDA", DEV_TYPE_IPC)};  // a GBK name
    }
    // The test framework builds a new fixture for each test, so no test sees a wall file through
    // another test's directory object.
    AppDir dir{"tvwallfile"};
};

TEST_F(TVWallFileTest, MissingFileWritesTheDefaultAndThisRunKeepsEightByEight)
{
    TVWallModel m;
    // -1 reports that nothing usable was read, although a default file now exists. The model and
    // that file disagree on purpose: 8 by 8 in memory, 10 by 10 on disk.
    EXPECT_EQ(LoadTVWallFile(m), -1);
    EXPECT_EQ(m.m_nTVWallX, 8);
    EXPECT_EQ(m.m_nTVWallY, 8);
    EXPECT_TRUE(m.m_lstMonitor.empty());
    EXPECT_NE(dir.ReadWall().find("<TVWallX>10</TVWallX>"), std::string::npos);

    // Without any change the next start reads 10 x 10.
    TVWallModel next;
    // The first load created the file, so this one finds it and returns 0.
    EXPECT_EQ(LoadTVWallFile(next), 0);
    EXPECT_EQ(next.m_nTVWallX, 10);

    // A change in the first run writes 8 and 8 into the existing elements.
    m.BuildCells(800, 800);
    ASSERT_TRUE(m.AddMonitor(0, 0, m.m_lstCell[0].ptB, m.m_lstCell[0].ptE));
    ASSERT_TRUE(WriteTVWallFile(SnapshotOf(m)));
    TVWallModel third;
    LoadTVWallFile(third);
    EXPECT_EQ(third.m_nTVWallX, 8);
    EXPECT_EQ(third.m_nTVWallY, 8);
    ASSERT_EQ(third.m_lstMonitor.size(), 1u);
    // The file must be readable and writable by its owner only; the mask drops the file type bits
    // from the mode.
    struct stat st {};
    ASSERT_EQ(::stat(dir.WallFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TVWallFileTest, MonitorsRoundTripWithTheirDevicesByName)
{
    TVWallModel m;
    m.m_nTVWallX = 3;
    m.m_nTVWallY = 4;
    // The coordinates and the channel range are all different numbers, so two fields swapped in
    // writing or reading would show.
    MONITOR_INFO a = Mon(1, 2, 3, 4);
    a.nBegin = 5;
    a.nEnd = 9;
    a.Status = kMonitorDecoding;
    a.DecName = "dec-1";
    a.DevName = "\xC3\xC5\xBF\xDA";
    m.AppendLoaded(a);
    ASSERT_TRUE(WriteTVWallFile(SnapshotOf(m)));
    const std::string text = dir.ReadWall();
    // The declared encoding goes with the GBK bytes of the device name, which must come back
    // unchanged byte for byte at the end of the test.
    EXPECT_NE(text.find("encoding=\"gb2312\""), std::string::npos);
    EXPECT_NE(text.find("<nBegin>5</nBegin>"), std::string::npos);
    EXPECT_LT(text.find("<nBegin>"), text.find("<DecName>"));

    TVWallModel back;
    ASSERT_EQ(LoadTVWallFile(back), 0);
    EXPECT_EQ(back.m_nTVWallX, 3);
    EXPECT_EQ(back.m_nTVWallY, 4);
    ASSERT_EQ(back.m_lstMonitor.size(), 1u);
    const MONITOR_INFO& b = back.m_lstMonitor[0];
    EXPECT_EQ(b.nBegin, 5);
    EXPECT_EQ(b.nEnd, 9);
    EXPECT_EQ(b.ptB, (WallPoint{1, 2}));
    EXPECT_EQ(b.ptE, (WallPoint{3, 4}));
    EXPECT_EQ(b.Status, kMonitorDecoding);
    EXPECT_EQ(b.DecName, "dec-1");
    EXPECT_EQ(b.DevName, "\xC3\xC5\xBF\xDA");
}

// Two recorders both have a "Channel-2": the monitor keeps the second's,
// by its device and number, and names its recorder; a file of an older
// version (the name alone) still loads.
TEST_F(TVWallFileTest, ARecorderChannelSourceIsKeptByItsDeviceAndNumber)
{
    // Both channels have the same DevName and number and differ only in DevId, so the name alone
    // cannot tell them apart.
    for (const char* recorder : {"NVR1", "NVR2"}) {
        DEV_INFO ch = Device("Channel-2", DEV_TYPE_NVR);
        Set(ch.DevId, recorder);
        ch.CurNVRChannel = 2;
        g_lstDevInfo.push_back(ch);
    }
    // This refers to the element inside the global list, and its address is compared below. The
    // list must not be changed before that.
    const DEV_INFO& second = g_lstDevInfo.back();
    TVWallModel m;
    MONITOR_INFO a = Mon(1, 2, 3, 4);
    a.Status = kMonitorDecoding;
    a.DecName = "dec-1";
    SetWallSource(a, &second);
    m.AppendLoaded(a);
    ASSERT_TRUE(WriteTVWallFile(SnapshotOf(m)));
    // The name stays the element's text, and the device and channel are added as attributes. That
    // lets one reader handle both this form and the name alone.
    EXPECT_NE(dir.ReadWall().find("<DevName DevId=\"NVR2\" Channel=\"2\">Channel-2</DevName>"), std::string::npos)
        << dir.ReadWall();

    TVWallModel back;
    ASSERT_EQ(LoadTVWallFile(back), 0);
    ASSERT_EQ(back.m_lstMonitor.size(), 1u);
    // Comparing addresses proves that the very entry of NVR2 was found, not an equal-looking one
    // of NVR1.
    EXPECT_EQ(FindWallSource(back.m_lstMonitor[0]), &second);
    // The labels come from the string table, so the test does not depend on their wording.
    EXPECT_EQ(MonitorText(back.m_lstMonitor[0]), LoadStr(958) + "dec-1\n" + LoadStr(959) + "NVR2-Channel-2");

    // The older file: the name alone finds a device of that name.
    dir.WriteWall("<?xml version=\"1.0\" encoding=\"gb2312\" ?><TVWallInfo><MonitorList><Monitor><Status>3</Status>"
                  "<DecName>dec-1</DecName><DevName>cam-1</DevName></Monitor></MonitorList></TVWallInfo>");
    TVWallModel old;
    ASSERT_EQ(LoadTVWallFile(old), 0);
    ASSERT_EQ(old.m_lstMonitor.size(), 1u);
    ASSERT_NE(FindWallSource(old.m_lstMonitor[0]), nullptr);
    EXPECT_STREQ(FindWallSource(old.m_lstMonitor[0])->DevName, "cam-1");
}

TEST_F(TVWallFileTest, ReadingTakesLastDuplicatesEveryListAndMendsBadValues)
{
    // Three monitors in two lists cover one case each: a decoder and source that do not exist, a
    // state outside the known ones, and a valid touring monitor. The size elements add a
    // duplicate, a zero and a negative number.
    dir.WriteWall(
        "<?xml version=\"1.0\" encoding=\"gb2312\" ?><TVWallInfo><TVWallX>4</TVWallX><TVWallX>0</TVWallX>"
        "<TVWallY>-3</TVWallY><Other>kept</Other>"
        "<MonitorList><Monitor><nBegin>1</nBegin><nBegin>2</nBegin><Status>2</Status><DecName>gone</DecName>"
        "<DevName>also gone</DevName></Monitor></MonitorList>"
        "<MonitorList><Monitor><Status>9</Status><DecName>dec-1</DecName></Monitor>"
        "<Monitor><Status>4</Status><DecName>dec-1</DecName><DevName>cam-1</DevName></Monitor></MonitorList>"
        "</TVWallInfo>");
    TVWallModel m;
    ASSERT_EQ(LoadTVWallFile(m), 0);
    EXPECT_EQ(m.m_nTVWallX, 1);  // the last value, 0, kept within 1..20
    EXPECT_EQ(m.m_nTVWallY, 1);
    // One monitor from the first list and two from the second, in file order.
    ASSERT_EQ(m.m_lstMonitor.size(), 3u);
    EXPECT_EQ(m.m_lstMonitor[0].nBegin, 2);
    // Bound to a decoder that is not there: free, with nothing named.
    EXPECT_EQ(m.m_lstMonitor[0].Status, kMonitorFree);
    EXPECT_EQ(m.m_lstMonitor[0].DecName, "");
    EXPECT_EQ(m.m_lstMonitor[0].DevName, "");
    EXPECT_EQ(m.m_lstMonitor[1].Status, kMonitorFree);  // 9 is no state
    EXPECT_EQ(m.m_lstMonitor[2].Status, kMonitorTouring);

    // Saving writes one list: the second would bring its monitors back.
    m.m_lstMonitor.resize(1);
    ASSERT_TRUE(WriteTVWallFile(SnapshotOf(m)));
    const std::string text = dir.ReadWall();
    // Equal first and last positions mean that the tag does not occur twice; the reload shows that
    // the one list is really there.
    EXPECT_EQ(text.find("<MonitorList>"), text.rfind("<MonitorList>"));
    // Saving edits the existing document and does not build a new one, so elements the program
    // does not know are preserved.
    EXPECT_NE(text.find("<Other>kept</Other>"), std::string::npos);
    TVWallModel back;
    LoadTVWallFile(back);
    EXPECT_EQ(back.m_lstMonitor.size(), 1u);
}

TEST_F(TVWallFileTest, AnEmptyListRemovesMonitorListAndAFileWithoutItHasNoMonitors)
{
    TVWallModel m;
    ASSERT_TRUE(WriteTVWallFile(SnapshotOf(m)));  // from the default text: the file was missing
    EXPECT_EQ(dir.ReadWall().find("MonitorList"), std::string::npos);
    TVWallModel back;
    // A file without the list is valid and returns 0, unlike a missing or unreadable file.
    EXPECT_EQ(LoadTVWallFile(back), 0);
    EXPECT_TRUE(back.m_lstMonitor.empty());
}

TEST_F(TVWallFileTest, AnUnreadableFileIsKeptAsideAndTheDefaultWritten)
{
    // The text breaks off inside an element, so parsing fails. The 5 already seen must not leak
    // into the model, which gets 8 as it does for a missing file.
    dir.WriteWall("<TVWallInfo><TVWallX>5");
    TVWallModel m;
    EXPECT_EQ(LoadTVWallFile(m), -1);
    EXPECT_EQ(m.m_nTVWallX, 8);
    int kept = 0;
    // Counts the files in Config whose name starts with that of the wall file, leaving out the
    // wall file itself. The search from position 0 is a prefix test, so the test does not fix what
    // is appended to the name.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path() / "Config"))
        if (e.path().filename().string().rfind("TVWall.xml", 0) == 0 && e.path() != dir.WallFile())
            ++kept;
    EXPECT_EQ(kept, 1);
    EXPECT_NE(dir.ReadWall().find("<TVWallX>10</TVWallX>"), std::string::npos);
}

TEST_F(TVWallFileTest, TheSaverWritesTheNewestStateOnItsWorker)
{
    TVWallSaver saver;
    TVWallModel m;
    // The model changes again right after each post, so every post hands over its own snapshot.
    // The test asks only that the last state, 5 rows, ends up on disk; it does not require each
    // earlier one to be written.
    for (int rows = 1; rows <= 5; ++rows) {
        m.m_nTVWallX = rows;
        saver.Post(SnapshotOf(m));
    }
    // The file is written on another thread, so reading it before the flush has succeeded could
    // find an older state or no file.
    ASSERT_TRUE(saver.Flush(10000));
    EXPECT_EQ(saver.Failures(), 0);
    TVWallModel back;
    LoadTVWallFile(back);
    EXPECT_EQ(back.m_nTVWallX, 5);
}

// ---- play lists --------------------------------------------------------

class PlayListTest : public DevicesTest {
protected:
    void SetUp() override
    {
        DEV_INFO cam = Device("cam", DEV_TYPE_IPC, "10.0.0.5", 554);
        // Holds all five characters that XML escapes, including both kinds of quote, so no choice
        // of attribute quotes avoids escaping.
        Set(cam.LoginPsw, "pa\"ss<'&>");
        DEV_INFO dvs = Device("dvs", DEV_TYPE_DVS, "10.0.0.6", 8554);
        DEV_INFO nvr = Device("nvr", DEV_TYPE_NVR, "10.0.0.7", 554);
        // The only device with this switched off; it shows up as RtspOverTcp="0" in the expected
        // tour text.
        nvr.RtpOverRtsp = 0;
        g_lstDevInfo = {cam, dvs, nvr};
    }
    // Names fill the windows from the first one on. The step starts zeroed, so windows without a
    // name stay empty and produce no entry.
    static PATROL_POINT_INFO Point(const char* mode, const char* stay, std::initializer_list<const char*> names)
    {
        PATROL_POINT_INFO p{};
        Set(p.DispMode, mode);
        Set(p.StayTime, stay);
        int k = 0;
        for (const char* n : names)
            Set(p.DevName[k++], n);
        return p;
    }
};

TEST_F(PlayListTest, GoldenTextsEscapeAQuotedPassword)
{
    // Compared as whole texts, so attribute order, spacing and the fixed 30 for PlayTime are all
    // part of the contract. A single camera carries no PlayIndex.
    EXPECT_EQ(SingleCameraPlayList("cam"),
              "<PlayListConfig><SchemeEntry SchemeMode=\"0\" PlayTime=\"30\">"
              // The library quotes a value holding '"' with apostrophes.
              "<PlayEntry Username=\"admin\" Password='pa&quot;ss&lt;&apos;&amp;&gt;' "
              "Url=\"rtsp://10.0.0.5:554/mpeg4\" RtspOverTcp=\"1\" PtzPort=\"8091\" />"
              "</SchemeEntry></PlayListConfig>");
    EXPECT_EQ(SingleCameraPlayList("dvs"),
              "<PlayListConfig><SchemeEntry SchemeMode=\"0\" PlayTime=\"30\">"
              "<PlayEntry Username=\"admin\" Password=\"pw\" Url=\"rtsp://10.0.0.6:8554/h264-10\" "
              "RtspOverTcp=\"1\" PtzPort=\"8091\" /></SchemeEntry></PlayListConfig>");
    // An unknown device gives an empty text and not a play list without entries.
    EXPECT_EQ(SingleCameraPlayList("nobody"), "");
    // With the second argument true, the password must not appear in the result.
    EXPECT_EQ(SingleCameraPlayList("cam", true).find("pa&quot;"), std::string::npos);

    // The decoder reads the password back exactly; nothing else was added.
    TiXmlDocument doc;
    doc.Parse(SingleCameraPlayList("cam").c_str());
    ASSERT_FALSE(doc.Error());
    const TiXmlElement* e = doc.RootElement()->FirstChildElement("SchemeEntry")->FirstChildElement("PlayEntry");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Attribute("Password"), "pa\"ss<'&>");
    // A badly escaped password could end its attribute early and start further markup; the entry
    // must remain the only one.
    EXPECT_EQ(e->NextSiblingElement(), nullptr);
}

TEST_F(PlayListTest, TourStepsTakeTheirEntriesFromTheDisplayMode)
{
    std::list<PATROL_INFO> tours(1);
    Set(tours.back().DecodeName, "dec");
    // One name for each of the 16 windows. The fourth is in no device list, and the sixth has no
    // stream part.
    const char* all[16] = {"cam:MainStream", "dvs:SubStream", "nvr:SubStream", "missing:MainStream",
                           "cam:SubStream", "cam", "nvr:MainStream", "dvs:MainStream", "cam:MainStream",
                           "cam:MainStream", "cam:MainStream", "cam:MainStream", "cam:MainStream",
                           "cam:MainStream", "cam:MainStream", "nvr:SubStream"};
    // Mode 1 shows four windows, 9 nine and 16 sixteen, each less the missing device: 3, 8 and 15
    // entries. Mode 7 is not a known layout and falls back to one window, though its number is
    // still written as given. A firstIndex of 0 means that no PlayIndex is expected.
    struct Case { const char* mode; int entries; int firstIndex; } cases[] = {
        {"0", 1, 0}, {"1", 3, 1}, {"9", 8, 1}, {"16", 15, 1}, {"7", 1, 0},
    };
    for (const Case& c : cases) {
        tours.back().lstPoint.clear();
        PATROL_POINT_INFO p = Point(c.mode, "5", {});
        // All 16 names are set whatever the mode, so it is the mode and not the number of names
        // that limits the entries.
        for (int k = 0; k < 16; ++k)
            Set(p.DevName[k], all[k]);
        tours.back().lstPoint.push_back(p);
        TiXmlDocument doc;
        doc.Parse(BuildPatrolPlayList("dec", tours).c_str());
        ASSERT_FALSE(doc.Error()) << c.mode;
        const TiXmlElement* step = doc.RootElement()->FirstChildElement("SchemeEntry");
        EXPECT_STREQ(step->Attribute("SchemeMode"), c.mode);
        EXPECT_STREQ(step->Attribute("PlayTime"), "5");
        int n = 0;
        for (const TiXmlElement* e = step->FirstChildElement("PlayEntry"); e; e = e->NextSiblingElement(), ++n) {
            if (c.firstIndex == 0) {
                EXPECT_EQ(e->Attribute("PlayIndex"), nullptr);
            } else {
                // The missing fourth device leaves a gap in the indexes.
                const int want = n < 3 ? n + 1 : n + 2;
                EXPECT_EQ(std::atoi(e->Attribute("PlayIndex")), want) << c.mode;
            }
        }
        EXPECT_EQ(n, c.entries) << c.mode;
    }
}

TEST_F(PlayListTest, StreamsAndPathsOfATourAndWhichTourCounts)
{
    std::list<PATROL_INFO> tours(2);
    Set(tours.front().DecodeName, "dec");
    // This earlier tour must leave no trace: neither its stay time of 9 nor its main stream
    // appears in the expected text.
    tours.front().lstPoint.push_back(Point("0", "9", {"nvr:MainStream"}));
    Set(tours.back().DecodeName, "dec");  // of two tours of one name the last counts
    // Mode 1 has four windows but only three names, so the empty fourth adds no entry. The video
    // server gets the same address for either stream.
    tours.back().lstPoint.push_back(Point("1", "3", {"dvs:MainStream", "nvr:SubStream", "nvr"}));
    tours.back().lstPoint.push_back(Point("0", "4", {"dvs:SubStream"}));
    EXPECT_EQ(BuildPatrolPlayList("dec", tours),
              "<PlayListConfig><SchemeEntry SchemeMode=\"1\" PlayTime=\"3\">"
              // A video server's window shows its own channel; a recorder's
              // own element its first channel.
              "<PlayEntry PlayIndex=\"1\" Username=\"admin\" Password=\"pw\" Url=\"rtsp://10.0.0.6:8554/h264-10\" "
              "RtspOverTcp=\"1\" PtzPort=\"8091\" />"
              "<PlayEntry PlayIndex=\"2\" Username=\"admin\" Password=\"pw\" Url=\"rtsp://10.0.0.7:554/mpeg4cif-1\" "
              "RtspOverTcp=\"0\" PtzPort=\"8091\" />"
              "<PlayEntry PlayIndex=\"3\" Username=\"admin\" Password=\"pw\" Url=\"rtsp://10.0.0.7:554/mpeg4cif-1\" "
              "RtspOverTcp=\"0\" PtzPort=\"8091\" />"
              "</SchemeEntry><SchemeEntry SchemeMode=\"0\" PlayTime=\"4\">"
              "<PlayEntry Username=\"admin\" Password=\"pw\" Url=\"rtsp://10.0.0.6:8554/h264-10\" "
              "RtspOverTcp=\"1\" PtzPort=\"8091\" /></SchemeEntry></PlayListConfig>");
    // A name without a tour and an empty name both give an empty text, in which HasPlayEntry finds
    // nothing to play.
    EXPECT_EQ(BuildPatrolPlayList("other", tours), "");
    EXPECT_EQ(BuildPatrolPlayList("", tours), "");
    EXPECT_FALSE(HasPlayEntry(BuildPatrolPlayList("other", tours)));
    const std::string masked = BuildPatrolPlayList("dec", tours, true);
    EXPECT_EQ(masked.find("Password=\"pw\""), std::string::npos);
}
