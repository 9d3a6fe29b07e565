// Where the panes of a video grid go: one rectangle per pane for one of the
// twelve layouts (1, 4, 6, 8, 9, 10, 13, 16, 25, 36, 49, 64 panes) over a
// client rectangle. Pure integer geometry; built on the stack whenever a grid
// lays its panes out.
#pragma once

#include <cstdint>

struct WND_COORD {
  std::int32_t x;
  std::int32_t y;
  std::int32_t width;
  std::int32_t height;
};

class CVideoWndCoord {
 public:
  // Fills the array of paneCount; a count that is not one of the twelve
  // fills nothing.
  CVideoWndCoord(int left, int top, int right, int bottom, int paneCount);
  virtual ~CVideoWndCoord() = default;

  // True for the twelve pane counts a grid offers.
  static bool IsLayout(int paneCount);
  // Rectangle i of the layout built (i from 0 to count - 1), or null when
  // the count built nothing or i lies outside it.
  const WND_COORD* Pane(int i) const;

  WND_COORD m_Coord1[1];
  WND_COORD m_Coord4[4];
  WND_COORD m_Coord6[6];
  WND_COORD m_Coord8[8];
  WND_COORD m_Coord9[9];
  WND_COORD m_Coord10[10];
  WND_COORD m_Coord13[13];
  WND_COORD m_Coord16[16];
  WND_COORD m_Coord25[25];
  WND_COORD m_Coord36[36];
  WND_COORD m_Coord49[49];
  WND_COORD m_Coord64[64];
  struct {
    std::int32_t left, top, right, bottom;
  } m_rcClient;
  std::int32_t m_nWndNum;

 private:
  WND_COORD* Array(int paneCount);
  const WND_COORD* Array(int paneCount) const;
};
