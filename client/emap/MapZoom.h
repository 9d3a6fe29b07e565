// The map view's zoom and pan arithmetic: the rectangle the picture is drawn
// in, grown or shrunk a tenth of the surplus at each side per step, and the
// panned corner kept so that the picture never leaves a gap at the view's
// edges. Pure functions, so that the tables can be checked on their own.
#pragma once

struct PicRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  bool operator==(const PicRect&) const = default;
};

struct PicPoint {
  int x = 0, y = 0;
  bool operator==(const PicPoint&) const = default;
};

// W x H: the view's client size; picW x picH: the picture's natural size.
// A picture not larger than the view does not change.
PicRect ZoomInStep(PicRect rc, int W, int H, int picW, int picH);
PicRect ZoomOutStep(PicRect rc, int W, int H, int picW, int picH);

// One pan step by d from the corner origin; a picture of rc's size never
// starts right of or below the view's corner, nor ends left of or above the
// opposite one.
PicPoint PanStep(PicPoint origin, PicPoint d, int W, int H, const PicRect& rc);
