/*
 * Splits a rectangle into the panes of a video grid, for a fixed set of pane counts. The
 * constructor computes the whole layout once, into the array belonging to its count, and Pane
 * hands out entries by index. Each entry holds left, top, width and height, offset by the
 * rectangle's own corner. An unsupported count leaves the arrays unfilled, and Pane then returns
 * null.
 */
#include "live/VideoWndCoord.h"

namespace {

// A pane of w x h units at unit (col, row).
WND_COORD Unit(int left, int top, int a, int b, int col, int row, int w = 1, int h = 1) {
  return {left + col * a, top + row * b, w * a, h * b};
}

}  // namespace

// Keep these counts in step with Array: one accepted here but absent there would get no panes.
bool CVideoWndCoord::IsLayout(int n) {
  switch (n) {
    case 1: case 4: case 6: case 8: case 9: case 10: case 13: case 16: case 25: case 36: case 49: case 64:
      return true;
    default:
      return false;
  }
}

// The cast to const selects the other overload; without it this would call itself forever.
WND_COORD* CVideoWndCoord::Array(int n) {
  return const_cast<WND_COORD*>(static_cast<const CVideoWndCoord*>(this)->Array(n));
}

const WND_COORD* CVideoWndCoord::Array(int n) const {
  switch (n) {
    case 1: return m_Coord1;
    case 4: return m_Coord4;
    case 6: return m_Coord6;
    case 8: return m_Coord8;
    case 9: return m_Coord9;
    case 10: return m_Coord10;
    case 13: return m_Coord13;
    case 16: return m_Coord16;
    case 25: return m_Coord25;
    case 36: return m_Coord36;
    case 49: return m_Coord49;
    case 64: return m_Coord64;
    default: return nullptr;
  }
}

const WND_COORD* CVideoWndCoord::Pane(int i) const {
  const WND_COORD* a = Array(m_nWndNum);
  return a && i >= 0 && i < m_nWndNum ? &a[i] : nullptr;
}

CVideoWndCoord::CVideoWndCoord(int left, int top, int right, int bottom, int n) {
  m_rcClient = {left, top, right, bottom};
  m_nWndNum = n;
  const int W = right - left;
  const int H = bottom - top;
  WND_COORD* out = Array(n);
  if (!out) return;
  switch (n) {
    case 1:
      out[0] = {left, top, W, H};
      break;
    case 6: {
      const int a = W / 3, b = H / 3;
      out[0] = Unit(left, top, a, b, 0, 0, 2, 2);
      out[1] = Unit(left, top, a, b, 2, 0);
      out[2] = Unit(left, top, a, b, 2, 1);
      out[3] = Unit(left, top, a, b, 2, 2);
      out[4] = Unit(left, top, a, b, 1, 2);
      out[5] = Unit(left, top, a, b, 0, 2);
      break;
    }
    case 8: {
      const int a = W / 4, b = H / 4;
      out[0] = Unit(left, top, a, b, 0, 0, 3, 3);
      for (int j = 0; j < 4; ++j) out[1 + j] = Unit(left, top, a, b, 3, j);
      // The bottom row is numbered right to left, so panes 1 to 7 run clockwise around the large
      // one.
      for (int j = 0; j < 3; ++j) out[5 + j] = Unit(left, top, a, b, 2 - j, 3);
      break;
    }
    case 10: {
      const int a = W / 4, b = H / 3;
      out[0] = Unit(left, top, a, b, 0, 0, 2, 1);
      out[1] = Unit(left, top, a, b, 2, 0, 2, 1);
      for (int j = 0; j < 4; ++j) {
        out[2 + j] = Unit(left, top, a, b, j, 1);
        out[6 + j] = Unit(left, top, a, b, j, 2);
      }
      break;
    }
    case 13: {
      const int a = W / 4, b = H / 4;
      // The top row takes 0 to 3 and the bottom row 9 to 12, leaving 4 to 8 for the middle.
      for (int j = 0; j < 4; ++j) {
        out[j] = Unit(left, top, a, b, j, 0);
        out[9 + j] = Unit(left, top, a, b, j, 3);
      }
      out[4] = Unit(left, top, a, b, 0, 1);
      out[5] = Unit(left, top, a, b, 1, 1, 2, 2);
      out[6] = Unit(left, top, a, b, 3, 1);
      out[7] = Unit(left, top, a, b, 0, 2);
      out[8] = Unit(left, top, a, b, 3, 2);
      break;
    }
    default: {
      // The square layouts: k x k, row-major.
      int k = 2;
      while (k * k < n) ++k;
      // Division drops the remainder: a width of 100 in 3 columns gives 33 each, with one pixel
      // uncovered at the right. With n = 9, pane 5 lands in column 2, row 1.
      const int a = W / k, b = H / k;
      for (int i = 0; i < n; ++i) out[i] = Unit(left, top, a, b, i % k, i / k);
      break;
    }
  }
}
