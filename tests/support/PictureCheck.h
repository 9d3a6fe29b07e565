#pragma once
// The share of a picture's pixels that are lit (grey above 24), sampled
// every fourth pixel: a pane that shows video is mostly lit, an empty one
// black.
#include <QImage>

namespace testsupport {

inline double LitShare(const QImage& img) {
  long lit = 0, all = 0;
  for (int y = 0; y < img.height(); y += 4)
    for (int x = 0; x < img.width(); x += 4, ++all)
      if (qGray(img.pixel(x, y)) > 24) ++lit;
  return all ? double(lit) / all : 0;
}

}  // namespace testsupport
