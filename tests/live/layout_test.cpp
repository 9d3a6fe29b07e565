// The twelve pane layouts: the worked rectangles, the left-over pixels, and
// counts that build nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "live/VideoWndCoord.h"

// Found by argument lookup: WND_COORD lives in the global namespace.
static bool operator==(const WND_COORD& a, const WND_COORD& b) {
  return std::tie(a.x, a.y, a.width, a.height) == std::tie(b.x, b.y, b.width, b.height);
}

// GoogleTest finds this by argument lookup when a comparison fails; without it the message would
// show the struct's raw bytes.
static void PrintTo(const WND_COORD& c, std::ostream* os) {
  *os << "(" << c.x << ", " << c.y << ", " << c.width << ", " << c.height << ")";
}

namespace {

// pane is a zero-based index. want holds x, y, width, height, while the constructor under test
// takes left, top, right, bottom.
struct Case {
  int count;
  int pane;
  WND_COORD want;
};

// Sizes are cut to one whole unit first and multiplied afterwards. Layout 6 has 3 rows: 707 / 3 =
// 235, so the two-row pane 0 is 470 high, where 707 * 2 / 3 would give 471. In layouts 6 and 8 the
// small panes run down the right side, then back along the bottom from right to left, so pane 5 of
// layout 6 sits at x 10.
TEST(PaneLayout, WorkedRectanglesOnAnOffsetClientArea) {
  // Client rectangle (10, 20, 1010, 727): W = 1000, H = 707.
  const std::vector<Case> cases = {
      {1, 0, {10, 20, 1000, 707}},
      {4, 3, {510, 373, 500, 353}},
      {6, 0, {10, 20, 666, 470}},     {6, 1, {676, 20, 333, 235}},   {6, 3, {676, 490, 333, 235}},
      {6, 4, {343, 490, 333, 235}},   {6, 5, {10, 490, 333, 235}},
      {8, 0, {10, 20, 750, 528}},     {8, 1, {760, 20, 250, 176}},   {8, 4, {760, 548, 250, 176}},
      {8, 5, {510, 548, 250, 176}},   {8, 7, {10, 548, 250, 176}},
      {9, 4, {343, 255, 333, 235}},   {9, 8, {676, 490, 333, 235}},
      {10, 0, {10, 20, 500, 235}},    {10, 1, {510, 20, 500, 235}},  {10, 2, {10, 255, 250, 235}},
      {10, 9, {760, 490, 250, 235}},
      {13, 0, {10, 20, 250, 176}},    {13, 4, {10, 196, 250, 176}},  {13, 5, {260, 196, 500, 352}},
      {13, 6, {760, 196, 250, 176}},  {13, 8, {760, 372, 250, 176}}, {13, 12, {760, 548, 250, 176}},
      {16, 15, {760, 548, 250, 176}},
      {25, 24, {810, 584, 200, 141}},
      {36, 35, {840, 605, 166, 117}},
      {49, 48, {862, 626, 142, 101}},
      {64, 0, {10, 20, 125, 88}},     {64, 63, {885, 636, 125, 88}},
  };
  for (const Case& c : cases) {
    CVideoWndCoord coord(10, 20, 1010, 727, c.count);
    const WND_COORD* got = coord.Pane(c.pane);
    ASSERT_NE(got, nullptr) << c.count << "/" << c.pane;
    EXPECT_EQ(*got, c.want) << "layout " << c.count << " pane " << c.pane;
  }
}

// Every layout covers its unit grid exactly once: no overlap, and only the
// remainder (right column, bottom rows) is left free.
TEST(PaneLayout, PanesTileTheUnitGridLeavingOnlyTheRemainder) {
  // With these sizes every layout except 1 has a remainder in at least one direction; layout 49,
  // for example, uses 7 * 142 = 994 of the 1000 pixels.
  const int W = 1000, H = 707;
  for (int n : {1, 4, 6, 8, 9, 10, 13, 16, 25, 36, 49, 64}) {
    CVideoWndCoord coord(0, 0, W, H, n);
    std::vector<int> hits(W * H, 0);
    int maxRight = 0, maxBottom = 0;
    for (int i = 0; i < n; ++i) {
      const WND_COORD& r = *coord.Pane(i);
      maxRight = std::max(maxRight, r.x + r.width);
      maxBottom = std::max(maxBottom, r.y + r.height);
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) ++hits[y * W + x];
    }
    // A gap leaves a 0 and an overlap a 2 or more. The bounds are the panes' own extents, so the
    // free remainder does not count as a gap.
    for (int y = 0; y < maxBottom; ++y)
      for (int x = 0; x < maxRight; ++x) ASSERT_EQ(hits[y * W + x], 1) << "layout " << n << " at " << x << "," << y;
    // The loop finds the smallest square that holds n, such as 5 for 25. For 8 it would stop at 3,
    // but that layout stands on 4 columns, and layout 10 has fewer rows than columns, so both are
    // set by hand.
    int cols = 1, rows = 1;
    if (n == 10) cols = 4, rows = 3;
    else if (n == 6) cols = rows = 3;
    else if (n == 8 || n == 13) cols = rows = 4;
    else while (cols * cols < n) cols = ++rows;
    EXPECT_EQ(maxRight, W / cols * cols) << n;
    EXPECT_EQ(maxBottom, H / rows * rows) << n;
  }
}

TEST(PaneLayout, EdgeCases) {
  // Layout 6 over (10, 20, 1010, 727) leaves x 1009 and y 725, 726 free.
  CVideoWndCoord six(10, 20, 1010, 727, 6);
  EXPECT_EQ(six.Pane(3)->x + six.Pane(3)->width, 1009);
  EXPECT_EQ(six.Pane(5)->y + six.Pane(5)->height, 725);

  // Narrower than the columns: width 0, still placed.
  CVideoWndCoord narrow(0, 0, 5, 100, 64);
  // 5 / 8 is cut to 0, so the last column also starts at 7 * 0 = 0.
  EXPECT_EQ(narrow.Pane(63)->width, 0);
  EXPECT_EQ(narrow.Pane(63)->x, 0);

  // An offset shifts, sizes stay.
  CVideoWndCoord a(0, 0, 800, 600, 13), b(37, 11, 837, 611, 13);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(b.Pane(i)->x, a.Pane(i)->x + 37);
    EXPECT_EQ(b.Pane(i)->y, a.Pane(i)->y + 11);
    EXPECT_EQ(b.Pane(i)->width, a.Pane(i)->width);
    EXPECT_EQ(b.Pane(i)->height, a.Pane(i)->height);
  }

  // Counts outside the twelve compute nothing.
  for (int n : {0, 2, 12, 65, -4}) {
    // Construction accepts any count; a null first pane is how the caller learns that nothing was
    // laid out.
    CVideoWndCoord none(0, 0, 800, 600, n);
    EXPECT_EQ(none.Pane(0), nullptr) << n;
    EXPECT_FALSE(CVideoWndCoord::IsLayout(n));
  }
  EXPECT_EQ(CVideoWndCoord(0, 0, 800, 600, 9).Pane(9), nullptr);
}

}  // namespace
