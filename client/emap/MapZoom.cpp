/*
 * Computes the next picture rectangle or corner from the current one; the caller keeps the result
 * and passes it to the next step.
 */
#include "emap/MapZoom.h"

PicRect ZoomInStep(PicRect rc, int W, int H, int picW, int picH) {
  const int dx = picW - W, dy = picH - H;
  // With W 800 and picW 1000 each side moves by 20, so the width goes from 800 to 840 and reaches
  // 1000 after five steps.
  if (rc.Width() < picW) {
    rc.left -= dx / 10;
    rc.right += dx / 10;
  }
  if (rc.Height() < picH) {
    rc.top -= dy / 10;
    rc.bottom += dy / 10;
  }
  return rc;
}

PicRect ZoomOutStep(PicRect rc, int W, int H, int picW, int picH) {
  const int dx = picW - W, dy = picH - H;
  if (rc.Width() > W) {
    rc.left += dx / 10;
    rc.right -= dx / 10;
  }
  if (rc.Height() > H) {
    rc.top += dy / 10;
    rc.bottom -= dy / 10;
  }
  return rc;
}

namespace {

int Clamp(int v, int low) {
  // With a view of 800 and a picture of 1000, low is -200: 15 becomes 0 and -230 becomes -200.
  if (v >= 1) return 0;
  if (v < low) return low;
  return v;
}

}  // namespace

PicPoint PanStep(PicPoint origin, PicPoint d, int W, int H, const PicRect& rc) {
  if (d.x == 0 && d.y == 0) return origin;
  return {Clamp(origin.x + d.x, W - rc.Width()), Clamp(origin.y + d.y, H - rc.Height())};
}
