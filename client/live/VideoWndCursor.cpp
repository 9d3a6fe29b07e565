/*
 * Turns cursor files into Qt cursors and picks one for a mouse mode. LoadCursorFile reads header
 * fields through Le and copies the first image's pixels into a QImage; a file that fails a check
 * yields the caller's fallback shape. PaneModeCursor holds its four cursors in a function-local
 * static, so the files are read at its first call and a file replaced later is not noticed.
 */
#include "live/VideoWndCursor.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <cstdint>

#include "app/StrFunc.h"
#include "components/render/IRender.h"

namespace {

// Builds a little-endian number from the highest byte down: bytes 20 01 (hex) give 0x0120. The
// cast to uint8_t keeps bytes above 0x7F from sign-extending. The caller keeps at + n within b.
std::uint32_t Le(const QByteArray& b, int at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

}  // namespace

QCursor LoadCursorFile(const std::string& path, Qt::CursorShape fallback) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return QCursor(fallback);
  const QByteArray b = f.read(1 << 20);
  // Cursor directory with one entry: hot spot and a 32-bit DIB.
  if (b.size() < 6 + 16 + 40 || Le(b, 0, 2) != 0 || Le(b, 2, 2) != 2 || Le(b, 4, 2) < 1) return QCursor(fallback);
  const int hotX = static_cast<int>(Le(b, 10, 2));
  const int hotY = static_cast<int>(Le(b, 12, 2));
  const std::uint32_t size = Le(b, 14, 4), offset = Le(b, 18, 4);
  if (offset > static_cast<std::uint32_t>(b.size()) || size > static_cast<std::uint32_t>(b.size()) - offset)
    return QCursor(fallback);
  const int at = static_cast<int>(offset);
  const int w = static_cast<int>(Le(b, at + 4, 4));
  // The stored height counts the colour rows plus the mask rows, so 64 means a picture 32 high.
  const int h = static_cast<int>(Le(b, at + 8, 4)) / 2;
  const int bits = static_cast<int>(Le(b, at + 14, 2));
  const int header = static_cast<int>(Le(b, at, 4));
  if (bits != 32 || w <= 0 || h <= 0 || w > 256 || h > 256 || header < 40) return QCursor(fallback);
  // Summed in 64 bits because header comes from the file and could overflow an int. A 32 x 32
  // picture at offset 22 with a 40-byte header needs 22 + 40 + 4096 = 4158 bytes.
  const qint64 pixels = static_cast<qint64>(at) + header + static_cast<qint64>(w) * h * 4;
  if (pixels > b.size()) return QCursor(fallback);
  QImage img(w, h, QImage::Format_ARGB32);
  const char* src = b.constData() + at + header;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(h - 1 - y));  // bottom-up rows
    for (int x = 0; x < w; ++x) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(src + (y * w + x) * 4);
      // Pixels are stored blue, green, red, alpha.
      row[x] = qRgba(p[2], p[1], p[0], p[3]);
    }
  }
  return QCursor(QPixmap::fromImage(img), hotX, hotY);
}

QCursor PaneModeCursor(int mouseMode) {
  // The order must match the indices in the switch below.
  static const QCursor cursors[4] = {
      LoadCursorFile(GetResourceDir() + "Images/aero_arrow.cur", Qt::ArrowCursor),
      LoadCursorFile(GetResourceDir() + "Images/big.cur", Qt::CrossCursor),
      LoadCursorFile(GetResourceDir() + "Images/small.cur", Qt::CrossCursor),
      LoadCursorFile(GetResourceDir() + "Images/hand.cur", Qt::OpenHandCursor),
  };
  switch (mouseMode) {
    case kMouseModeZoomIn: return cursors[1];
    case kMouseModeZoomOut: return cursors[2];
    case kMouseModeMove: return cursors[3];
    default: return cursors[0];
  }
}
