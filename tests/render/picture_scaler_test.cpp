// The scaler's output at odd and even sizes, flipped and mirrored: the image
// has exactly the size asked for and shows the whole picture the right way
// round, also when the image of the last picture is reused.
#include <gtest/gtest.h>

#include <QImage>
#include <QSize>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "components/render/PictureScaler.h"

namespace {

// A 352x288 YUV 4:2:0 picture in four quadrants: red, green / blue, white.
AVFrame* Quadrants() {
  AVFrame* f = av_frame_alloc();
  f->width = 352;
  f->height = 288;
  f->format = AV_PIX_FMT_YUV420P;
  if (av_frame_get_buffer(f, 0) < 0) return f;
  struct Yuv {
    int y, u, v;
  } const colour[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) {
      const Yuv& c = colour[(y >= f->height / 2) * 2 + (x >= f->width / 2)];
      f->data[0][y * f->linesize[0] + x] = std::uint8_t(c.y);
      f->data[1][y / 2 * f->linesize[1] + x / 2] = std::uint8_t(c.u);
      f->data[2][y / 2 * f->linesize[2] + x / 2] = std::uint8_t(c.v);
    }
  return f;
}

// 'r', 'g', 'b', 'w' or '?' for the pixel's colour.
char Colour(const QImage& img, int x, int y) {
  const QRgb p = img.pixel(x, y);
  const int r = qRed(p), g = qGreen(p), b = qBlue(p);
  if (r > 180 && g > 180 && b > 180) return 'w';
  if (r > 180 && g < 80 && b < 80) return 'r';
  if (g > 180 && r < 80 && b < 80) return 'g';
  if (b > 180 && r < 80 && g < 80) return 'b';
  return '?';
}

TEST(PictureScaler, OddAndEvenSizesFlippedAndMirroredShowTheWholePicture) {
  AVFrame* frame = Quadrants();
  ASSERT_TRUE(frame->data[0]);
  struct Case {
    QSize size;
    bool mirror, flip;
    const char* corners;  // top-left, top-right, bottom-left, bottom-right
  } const cases[] = {
      {{215, 176}, false, false, "rgbw"}, {{216, 176}, false, false, "rgbw"}, {{105, 85}, false, false, "rgbw"},
      {{215, 176}, true, false, "grwb"},  {{215, 177}, false, true, "bwrg"},  {{215, 176}, true, true, "wbgr"},
      {{1, 1}, false, false, nullptr},
  };
  render::PictureScaler scaler;
  QImage out;
  // Twice over: the second round converts into the images of the first.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << (c.mirror ? " mirrored" : "")
                                      << (c.flip ? " flipped" : "") << " round " << round);
      ASSERT_TRUE(scaler.Convert(frame, QRectF(0, 0, 1, 1), c.size, c.mirror, c.flip, out));
      ASSERT_EQ(out.size(), c.size);
      if (!c.corners) continue;
      const int w = c.size.width(), h = c.size.height();
      const int xs[2] = {0, w - 1}, ys[2] = {0, h - 1};
      std::string corners;
      for (int y : ys)
        for (int x : xs) corners += Colour(out, x, y);
      EXPECT_EQ(corners, c.corners);
      // Every row holds the same two colours, split in the middle: no row is
      // shifted against another.
      for (int y = 0; y < h; ++y) {
        if (std::abs(y - h / 2) <= 1) continue;  // the rows where the colours blend
        ASSERT_EQ(Colour(out, w / 4, y), Colour(out, w / 4, y < h / 2 ? 0 : h - 1)) << "row " << y;
        ASSERT_EQ(Colour(out, w - 1 - w / 4, y), Colour(out, w - 1, y < h / 2 ? 0 : h - 1)) << "row " << y;
      }
    }
  // An image the window still holds is left as it is: the next goes elsewhere.
  ASSERT_TRUE(scaler.Convert(frame, QRectF(0, 0, 1, 1), QSize(215, 176), false, false, out));
  const QImage held = out;
  ASSERT_TRUE(scaler.Convert(frame, QRectF(0, 0, 1, 1), QSize(215, 176), true, false, out));
  EXPECT_NE(held.constBits(), out.constBits());
  EXPECT_EQ(Colour(held, 0, 0), 'r');
  EXPECT_EQ(Colour(out, 0, 0), 'g');
  av_frame_free(&frame);
}

}  // namespace
