// The contrast of a text with what lies behind it, measured on the pixels:
// the ratio of relative luminances, as for web text (4.5 is the usual floor
// for body text; anti-aliased small text stays below its colours' full
// ratio, so tests ask for 3.0).
#pragma once

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <map>

namespace contrast {

inline double Channel(int c)
{
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline double Luminance(QRgb p)
{
    return 0.2126 * Channel(qRed(p)) + 0.7152 * Channel(qGreen(p)) + 0.0722 * Channel(qBlue(p));
}

// The background is the most common colour of the area; the text the pixel
// farthest from it in luminance. Returns their contrast ratio.
inline double TextContrast(const QImage& img, const QRect& area)
{
    std::map<QRgb, int> count;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++count[img.pixel(x, y) | 0xFF000000u];
    if (count.empty())
        return 0;
    const QRgb back =
        std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    const double lb = Luminance(back);
    double best = 1.0;
    for (const auto& [rgb, n] : count) {
        const double l = Luminance(rgb);
        best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
    }
    return best;
}

}  // namespace contrast
