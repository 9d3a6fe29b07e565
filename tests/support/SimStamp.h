#pragma once
// Reads the recording time a simulated device writes on its recorded
// pictures back from a decoded picture, glyph by glyph ("?" where none fits).
extern "C" {
#include <libavutil/frame.h>
}

#include <string>

#include "SimRecordMedia.h"

namespace testsupport {

inline std::string ReadSimStamp(const AVFrame* f) {
  const int s = f->width >= 640 ? 3 : 2;
  const std::string chars = "0123456789-: ";
  std::string out;
  for (int i = 0; i < 19; ++i) {
    char best = '?';
    for (char c : chars) {
      const std::uint8_t* rows = SimStampGlyph(c);
      bool match = true;
      for (int r = 0; r < 7 && match; ++r)
        for (int col = 0; col < 5 && match; ++col) {
          const int x = 4 * s + s + (i * 6 + col) * s + s / 2, y = 4 * s + s + r * s + s / 2;
          const bool lit = f->data[0][y * f->linesize[0] + x] > 128;
          const bool want = rows && (rows[r] & (0x10 >> col));
          match = lit == want;
        }
      if (match) {
        best = c;
        break;
      }
    }
    out += best;
  }
  return out;
}

}  // namespace testsupport
