/*
 * Renders the synthetic camera picture in software and builds the caption that goes with it.
 * DrawSimView first works out one entry per column and one per row, then combines the two for each
 * pixel, so the hashing and rounding run width + height times instead of width x height. The
 * crosshair and bars come last because they overwrite scene pixels. No state is kept between
 * calls: the same position and size give the same picture, which lets OnNeedData reuse its last
 * one while the camera stands still. The caption holds the clock, so it is made separately for
 * every frame.
 */
#include "SimScene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <vector>

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb kBuildingColours[] = {
    {178, 84, 64}, {196, 170, 92}, {120, 128, 140}, {92, 120, 170}, {160, 100, 150},
    {210, 140, 60}, {90, 150, 120}, {200, 200, 190}, {140, 70, 90},  {110, 100, 80},
};
constexpr double kSectorWidth = 15.0;  // one building per 15 degrees of pan
constexpr int kSectors = 24;

// A fixed pseudo-random number per sector, so the skyline is the same every run.
std::uint32_t Hash(std::uint32_t v) {
  // Zero passes through all these steps unchanged, which is why the caller hashes sector + 1.
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

double Frac(double v) { return v - std::floor(v); }

Rgb Shade(Rgb c, int percent) {
  // The product is computed as int, so it cannot overflow a byte: 178 at 45 percent is 8010 / 100
  // = 80. A percent above 100 could wrap in the cast.
  return {static_cast<std::uint8_t>(c.r * percent / 100), static_cast<std::uint8_t>(c.g * percent / 100),
          static_cast<std::uint8_t>(c.b * percent / 100)};
}

void Put(std::uint8_t* px, Rgb c) {
  px[0] = c.b;
  px[1] = c.g;
  px[2] = c.r;
  px[3] = 255;
}

// What one column of the view crosses: pan is the same for the whole column.
struct Column {
  bool building = false;
  double roof = 0;  // tilt of the building's top
  Rgb colour{};
  bool windowCol = false;
  bool gridLine = false;
  bool groundShade = false;
};

// What one row crosses: tilt is the same for the whole row.
struct Row {
  double tilt = 0;
  bool outside = false;  // beyond the zenith or the nadir
  Rgb sky{};
  Rgb ground{};
  bool windowRow = false;
  bool gridLine = false;
};

}  // namespace

void DrawSimView(const SimPtzPosition& pos, int width, int height, std::uint8_t* bgrx, int stride) {
  if (width <= 0 || height <= 0) return;
  // A zoom below 1 counts as 1, which also keeps the division below away from zero. Zoom 4 gives a
  // 15 degree wide view.
  const double zoom = pos.zoom < 1 ? 1 : pos.zoom;
  const double hfov = kSimFieldOfView / zoom;
  const double degPerPx = hfov / width;  // square pixels: the same step vertically
  const double halfPx = degPerPx / 2;

  std::vector<Column> cols(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    double pan = pos.pan + (x + 0.5 - width / 2.0) * degPerPx;
    // Frac wraps views that cross the panorama's edge: pan 190 becomes 370 / 360, fraction 0.028,
    // so 10 degrees.
    pan = Frac((pan + 180.0) / 360.0) * 360.0;  // 0..360 from the left edge of the panorama
    Column& c = cols[static_cast<std::size_t>(x)];
    const int sector = static_cast<int>(pan / kSectorWidth) % kSectors;
    const double local = pan - sector * kSectorWidth;
    const std::uint32_t h = Hash(static_cast<std::uint32_t>(sector) + 1);
    // Buildings are 11 degrees wide, which leaves a 4 degree gap between neighbours.
    c.building = local >= 2.0 && local < 13.0;
    c.roof = 8.0 + h % 30;
    // The shift matters: 30 is a multiple of the 10 colours, so with the unshifted hash a roof
    // height would always bring the same colour.
    c.colour = kBuildingColours[(h >> 8) % std::size(kBuildingColours)];
    c.windowCol = Frac(local) >= 0.3 && Frac(local) < 0.7;
    // Distance in degrees to the nearest multiple of 10 (pan 187 gives 3). Comparing it with half
    // a pixel keeps the line at most one column wide at any zoom.
    const double toLine = std::fabs(pan / 10.0 - std::round(pan / 10.0)) * 10.0;
    c.gridLine = toLine < halfPx;
    c.groundShade = (static_cast<int>(pan / 5.0) & 1) != 0;
  }

  std::vector<Row> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    Row& r = rows[static_cast<std::size_t>(y)];
    // Rows count downwards while tilt grows upwards, hence the subtraction.
    r.tilt = pos.tilt - (y + 0.5 - height / 2.0) * degPerPx;
    r.outside = r.tilt > 90.0 || r.tilt < -90.0;
    const double up = r.tilt > 0 ? r.tilt / 90.0 : 0;
    r.sky = {static_cast<std::uint8_t>(150 - 120 * up), static_cast<std::uint8_t>(200 - 140 * up),
             static_cast<std::uint8_t>(250 - 90 * up)};
    // Bands are 5 degrees high: tilt -7 gives floor(1.4) = 1, an odd and darker band. With
    // groundShade this makes a checkerboard.
    const int band = static_cast<int>(std::floor(-r.tilt / 5.0));
    r.ground = (band & 1) ? Rgb{70, 110, 50} : Rgb{90, 130, 60};
    r.windowRow = Frac(r.tilt) >= 0.35 && Frac(r.tilt) < 0.8;
    const double toLine = std::fabs(r.tilt / 10.0 - std::round(r.tilt / 10.0)) * 10.0;
    r.gridLine = toLine < halfPx;
  }

  const Rgb grid{235, 235, 235};
  for (int y = 0; y < height; ++y) {
    const Row& r = rows[static_cast<std::size_t>(y)];
    std::uint8_t* px = bgrx + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, px += 4) {
      const Column& c = cols[static_cast<std::size_t>(x)];
      Rgb colour;
      if (r.outside) {
        colour = {16, 16, 24};
      } else if (r.tilt >= 0) {
        if (c.building && r.tilt < c.roof)
          colour = c.windowCol && r.windowRow ? Shade(c.colour, 45) : c.colour;
        else
          colour = r.sky;
      } else {
        colour = c.groundShade ? Shade(r.ground, 85) : r.ground;
      }
      // Applied after the scene colour so that the grid runs over sky, buildings and ground alike.
      if ((c.gridLine || r.gridLine) && !r.outside) colour = grid;
      Put(px, colour);
    }
  }

  // Where the window stands: a crosshair in the middle, a pan marker on a bar
  // along the bottom edge and a tilt marker on a bar along the right edge.
  const Rgb mark{255, 220, 0};
  const Rgb bar{40, 40, 40};
  const int arm = std::max(4, width / 40);
  const int cx = width / 2, cy = height / 2;
  for (int d = -arm; d <= arm; ++d) {
    // The bounds checks matter for tiny frames, where the minimum arm of 4 can reach past the
    // edge.
    if (cx + d >= 0 && cx + d < width) Put(bgrx + static_cast<std::ptrdiff_t>(cy) * stride + (cx + d) * 4, mark);
    if (cy + d >= 0 && cy + d < height) Put(bgrx + static_cast<std::ptrdiff_t>(cy + d) * stride + cx * 4, mark);
  }
  const int thick = std::max(3, height / 72);
  // Pan -180 maps to column 0, pan 0 to the middle and pan 180 to the last column.
  const int panAt = static_cast<int>((pos.pan + 180.0) / 360.0 * (width - 1));
  for (int y = height - thick; y < height; ++y)
    for (int x = 0; x < width; ++x)
      Put(bgrx + static_cast<std::ptrdiff_t>(y) * stride + x * 4, std::abs(x - panAt) <= thick ? mark : bar);
  // The bottom bar owns the corner, so this scale ends above it; tilt 90 is the top row.
  const int tiltAt = static_cast<int>((90.0 - pos.tilt) / 180.0 * (height - thick - 1));
  for (int y = 0; y < height - thick; ++y)
    for (int x = width - thick; x < width; ++x)
      Put(bgrx + static_cast<std::ptrdiff_t>(y) * stride + x * 4, std::abs(y - tiltAt) <= thick ? mark : bar);
}

std::string SimOverlayText(const std::string& deviceName, int channel, int stream,
                           std::chrono::system_clock::time_point now, const SimPtzPosition& pos) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  // The reentrant form is needed because pipelines build their captions on separate threads.
  localtime_r(&t, &tm);
  char clock[32];
  std::strftime(clock, sizeof clock, "%Y-%m-%d %H:%M:%S", &tm);
  char ptz[96];
  std::snprintf(ptz, sizeof ptz, "PTZ pan %+.1f tilt %+.1f zoom %.1fx", pos.pan, pos.tilt, pos.zoom);
  return deviceName + "  CH" + std::to_string(channel) + (stream ? " sub" : " main") + "\n" + clock + "\n" + ptz;
}
