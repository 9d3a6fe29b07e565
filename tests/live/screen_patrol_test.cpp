// The tour engine of one grid against a recording grid, driven by a test
// clock: order, stay times, off-line points skipped and the tour resuming,
// the tour button, and the pane look-up of a running tour.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "live/PatrolInfo.h"
#include "live/ScreenPatrol.h"
#include "platform/Clock.h"

namespace {

struct RecordingPanes : PatrolPanes {
    bool IsPatrolDevOnline(const char* text) const override { return online.count(text) != 0; }
    void PostPatrolStep(int pane, const char* text) override { opened.emplace_back(pane, text); }
    std::set<std::string> online;
    std::vector<std::pair<int, std::string>> opened;
};

PATROL_INFO Tour(const char* name, std::vector<std::pair<const char*, const char*>> points)
{
    PATROL_INFO t;
    std::strcpy(t.DecodeName, name);
    for (auto [dev, stay] : points) {
        PATROL_POINT_INFO p{};
        std::strcpy(p.DevName[0], dev);
        std::strcpy(p.StayTime, stay);
        t.lstPoint.push_back(p);
    }
    return t;
}

class ScreenPatrolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetClock(&clock);
        patrol = std::make_unique<CScreenPatrol>(panes);
        patrol->Init();
        patrol->SetReady();
    }
    void TearDown() override
    {
        patrol.reset();
        platform::SetClock(nullptr);
    }
    // Seconds of the tick.
    void Seconds(int n) { clock.Advance(static_cast<std::uint64_t>(n) * 1000); }
    int Toggle(int panes, const std::list<PATROL_INFO>& tours, const char* prefix = "Player")
    {
        return patrol->TogglePatrol(panes, prefix, tours, [this](UINT png) { buttons.push_back(png); });
    }
    std::vector<std::string> OpenedOn(int pane) const
    {
        std::vector<std::string> out;
        for (const auto& [p, text] : panes.opened)
            if (p == pane)
                out.push_back(text);
        return out;
    }

    platform::TestClock clock;
    RecordingPanes panes;
    std::unique_ptr<CScreenPatrol> patrol;
    std::vector<UINT> buttons;
};

}  // namespace

TEST_F(ScreenPatrolTest, PointsOpenInOrderOffLineOnesAreSkippedAndTheTourResumes)
{
    panes.online = {"cam-a", "cam-c"};
    ASSERT_EQ(0, Toggle(4, {Tour("Player-2", {{"cam-a", "10"}, {"cam-b", "10"}, {"cam-c", "10"}})}));
    EXPECT_EQ((std::vector<UINT>{kPatrolButtonOn}), buttons);

    Seconds(1);  // the first tick opens the first on-line point
    EXPECT_EQ((std::vector<std::string>{"cam-a"}), OpenedOn(1));
    Seconds(9);
    EXPECT_EQ(1u, OpenedOn(1).size());  // a, shown for 10 s
    Seconds(1);
    EXPECT_EQ((std::vector<std::string>{"cam-a", "cam-c"}), OpenedOn(1));  // b off line: skipped
    Seconds(10);
    EXPECT_EQ((std::vector<std::string>{"cam-a", "cam-c", "cam-a"}), OpenedOn(1));

    panes.online.insert("cam-b");  // back on line
    Seconds(10);
    Seconds(10);
    EXPECT_EQ((std::vector<std::string>{"cam-a", "cam-c", "cam-a", "cam-b", "cam-c"}), OpenedOn(1));
    EXPECT_TRUE(OpenedOn(0).empty());
}

TEST_F(ScreenPatrolTest, AllOffLineShowsNothingUntilOneComesBack)
{
    ASSERT_EQ(0, Toggle(1, {Tour("Player-1", {{"cam-a", "10"}, {"cam-b", "10"}})}));
    Seconds(30);
    EXPECT_TRUE(panes.opened.empty());
    panes.online = {"cam-b"};
    Seconds(1);
    EXPECT_EQ((std::vector<std::string>{"cam-b"}), OpenedOn(0));

    // Showing b, everything drops: after the stay time nothing opens, and the
    // tries come again a stay time later.
    panes.online.clear();
    Seconds(10);
    EXPECT_EQ(1u, panes.opened.size());
    EXPECT_EQ(1, patrol->State(0).nCurPoint);
    EXPECT_EQ(0, patrol->State(0).nElapsed);
    panes.online = {"cam-a"};
    Seconds(9);
    EXPECT_EQ(1u, panes.opened.size());
    Seconds(1);
    EXPECT_EQ((std::vector<std::string>{"cam-b", "cam-a"}), OpenedOn(0));
}

TEST_F(ScreenPatrolTest, StayTimesOfOnePointAndOfZero)
{
    panes.online = {"one", "x", "y"};
    ASSERT_EQ(0, Toggle(2, {Tour("Player-1", {{"one", "10"}}), Tour("Player-2", {{"x", "0"}, {"y", "-5"}})}));
    Seconds(1);
    Seconds(10);
    Seconds(10);
    EXPECT_EQ((std::vector<std::string>{"one", "one", "one"}), OpenedOn(0));   // re-opened every 10 s
    EXPECT_EQ(21u, OpenedOn(1).size());                                        // moves on at every tick
}

TEST_F(ScreenPatrolTest, TheButtonTakesThisGridsToursOfShownPanesOnly)
{
    panes.online = {"a", "b", "c", "d", "e"};
    const std::list<PATROL_INFO> tours = {
        Tour("Player-3", {{"a", "10"}}),     Tour("PlayerEx1-1", {{"e", "10"}}), Tour("Player-10", {{"d", "10"}}),
        Tour("Player-3", {{"b", "10"}, {"c", "10"}}),  // same name: one tour, points in list order
    };
    ASSERT_EQ(0, Toggle(9, tours));
    for (int i = 0; i < kPatrolPanes; ++i)
        EXPECT_EQ(i == 2, patrol->IsPatrolRunning(i)) << i;  // pane 10 is not shown; ex1 tours are another grid's
    EXPECT_EQ(3u, patrol->State(2).lstPoint.size());
    Seconds(1);
    Seconds(10);
    Seconds(10);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), OpenedOn(2));

    // A monitor grid's prefix; a fourth monitor has none and starts nothing.
    CScreenPatrol other(panes);
    other.Init();
    other.SetReady();
    other.TogglePatrol(4, "PlayerEx1", tours, {});
    EXPECT_TRUE(other.IsPatrolRunning(0));
    CScreenPatrol fourth(panes);
    fourth.Init();
    fourth.SetReady();
    fourth.TogglePatrol(64, "", tours, {});
    for (int i = 0; i < kPatrolPanes; ++i)
        EXPECT_FALSE(fourth.IsPatrolRunning(i));
}

TEST_F(ScreenPatrolTest, ThePressedButtonStopsRunningToursAndStartsTheOthers)
{
    panes.online = {"a", "b"};
    const std::list<PATROL_INFO> tours = {Tour("Player-1", {{"a", "10"}}), Tour("Player-2", {{"b", "10"}})};
    ASSERT_EQ(0, Toggle(1, tours));   // pane 1 runs
    ASSERT_TRUE(patrol->IsPatrolRunning(0));
    buttons.clear();
    ASSERT_EQ(0, Toggle(4, tours));   // pane 1 stops, pane 2 starts
    EXPECT_FALSE(patrol->IsPatrolRunning(0));
    EXPECT_TRUE(patrol->State(0).lstPoint.empty());
    EXPECT_TRUE(patrol->IsPatrolRunning(1));
    EXPECT_EQ((std::vector<UINT>{kPatrolButtonOff, kPatrolButtonOn}), buttons);

    // A tour keeps running on a pane the layout no longer shows.
    Seconds(1);
    Toggle(1, {});
    EXPECT_TRUE(patrol->IsPatrolRunning(1));
}

TEST_F(ScreenPatrolTest, StartStopAndTheLookUpOfARunningTour)
{
    EXPECT_EQ(-1, patrol->StartPatrol(0));    // no points
    EXPECT_EQ(-1, patrol->StartPatrol(64));
    EXPECT_EQ(0, patrol->StopPatrol(5));      // nothing ran
    int pane = -1;
    EXPECT_FALSE(patrol->FindPatrolPane("mac:ch", &pane));

    panes.online = {"mac:ch", "cam"};
    Toggle(8, {Tour("Player-6", {{"mac:ch", "10"}, {"cam", "10"}})});
    EXPECT_EQ(-1, patrol->StartPatrol(5));    // already running
    EXPECT_FALSE(patrol->FindPatrolPane("mac:ch", &pane));  // nothing on screen yet
    Seconds(1);
    ASSERT_TRUE(patrol->FindPatrolPane("mac:ch", &pane));
    EXPECT_EQ(5, pane);
    EXPECT_FALSE(patrol->FindPatrolPane("MAC:ch", &pane));  // exact, case-sensitive

    EXPECT_EQ(0, patrol->StopPatrol(5));
    const PANE_PATROL_STATE st = patrol->State(5);
    EXPECT_FALSE(st.bActive);
    EXPECT_EQ(-1, st.nCurPoint);
    EXPECT_TRUE(st.lstPoint.empty());
    Seconds(30);
    EXPECT_EQ(1u, panes.opened.size());   // stopped: no more points

    CScreenPatrol early(panes);  // before the grid is ready every call refuses
    EXPECT_EQ(-1, early.StartPatrol(0));
    EXPECT_EQ(-1, early.StopPatrol(0));
}
