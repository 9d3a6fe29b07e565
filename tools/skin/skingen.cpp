// Draws the client's skin: the PNG button pictures (built into the executable
// as Qt resources) and the page pictures of the "Images" folder (installed
// beside the executable). Everything is drawn with QPainter from the tables
// below, so the skin is reproducible from source.
//
//   qj_skingen <resource-out-dir> <images-out-dir>
//
// writes <resource-out-dir>/png/<id>.png, <resource-out-dir>/skin.qrc and the
// page pictures into <images-out-dir>.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QRadialGradient>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One palette for the whole skin: a calm dark console with light controls
// and the orange highlight that the captions use (COLORREF 0x2171F7).
const QColor kPageTop(0x2A, 0x30, 0x38);
const QColor kPageBottom(0x1B, 0x1F, 0x25);
const QColor kPanel(0x23, 0x28, 0x30);
const QColor kLine(0x3A, 0x42, 0x4D);
// A COLORREF holds its bytes as blue, green, red from the top, so 0x2171F7 is red F7, green 71,
// blue 21 here.
const QColor kAccent(0xF7, 0x71, 0x21);
// The far end of the slider thumb's gradient, which starts at kAccent.
const QColor kAccentDark(0xB4, 0x52, 0x16);
const QColor kGlyph(0xDA, 0xE0, 0xE7);
const QColor kGreen(0x4C, 0xC2, 0x6E);
const QColor kFaceTop(0xE6, 0xEA, 0xEE);
const QColor kFaceBottom(0xB3, 0xBC, 0xC6);
const QColor kFaceBorder(0x7C, 0x87, 0x93);
const QColor kTabTop(0xA9, 0xB3, 0xBE);
const QColor kTabBottom(0x86, 0x91, 0x9D);
// The selected page's tab is lighter than the others and also gets an accent strip in TabFace.
const QColor kTabSelTop(0xF4, 0xF6, 0xF8);
const QColor kTabSelBottom(0xD9, 0xDE, 0xE4);

// A new QImage holds whatever was in memory, so without the fill the parts no drawing reaches,
// such as the corners outside a rounded face, would show noise.
QImage NewImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

void Antialias(QPainter& p) { p.setRenderHint(QPainter::Antialiasing, true); }

// A light rounded face that black captions read well on.
QImage CaptionFace(int w, int h, bool marked)
{
    QImage img = NewImage(w, h);
    QPainter p(&img);
    Antialias(p);
    // A pen 1 wide lies half on each side of its path. The half-pixel inset makes the border fill
    // whole pixels: at w = 80 the path runs from 0.5 to 79.5 and the outer columns 0 and 79 are
    // fully covered.
    QRectF r(0.5, 0.5, w - 1.0, h - 1.0);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, kFaceTop);
    g.setColorAt(1, kFaceBottom);
    p.setPen(QPen(kFaceBorder, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 4, 4);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1));
    // A translucent white line on row 1, directly inside the border, starting and ending where the
    // corner rounding does.
    p.drawLine(QPointF(4, 1.5), QPointF(w - 4, 1.5));
    if (marked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        // The mark of a selected button, near the bottom edge: at h = 24 it covers y from 20 to
        // 22.5, inside the border.
        p.drawRoundedRect(QRectF(3, h - 4, w - 6, 2.5), 1, 1);
    }
    return img;
}

// The dark rounded tile of an icon button.
void IconTile(QPainter& p, int w, int h, bool round)
{
    // The same half-pixel inset as in CaptionFace. With round set, a tile whose sides differ
    // becomes an ellipse, so round tiles need equal sides to be circles.
    QRectF r(0.5, 0.5, w - 1.0, h - 1.0);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0x3A, 0x42, 0x4E));
    g.setColorAt(1, QColor(0x27, 0x2D, 0x36));
    p.setPen(QPen(QColor(0x55, 0x5F, 0x6C), 1));
    p.setBrush(g);
    if (round)
        p.drawEllipse(r);
    else
        p.drawRoundedRect(r, 3, 3);
}

using Glyph = std::function<void(QPainter&, QRectF, QColor)>;

// Round caps reach half the pen width past a line's ends, so strokes drawn to the edge of a
// glyph's rectangle spill a little over it; the inset of each icon leaves room for that.
QPen GlyphPen(QColor c, double width = 1.6)
{
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Layout glyph: a grid of cells, some merged into one big cell at the top
// left. Dense grids are drawn as small filled cells with gaps, which reads
// better than a mesh of lines at this size.
Glyph Grid(int cols, int rows, int bigSpan = 1)
{
    // Captures by value because the returned function outlives this call's parameters. Grid(3, 3,
    // 2) draws one big cell over four small ones and the five left, six panes; Grid(4, 4, 3) gives
    // 1 + 7 = 8.
    return [=](QPainter& p, QRectF r, QColor c) {
        const double cw = r.width() / cols, ch = r.height() / rows;
        // From six columns on, bigSpan has no effect. With 8 columns in a 22 pixel button and an
        // inset of 3, a cell is 16 / 8 = 2 wide, of which 1.2 is filled and 0.8 is gap.
        if (cols >= 6) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x)
                    p.drawRect(QRectF(r.left() + x * cw, r.top() + y * ch, cw - 0.8, ch - 0.8));
            return;
        }
        p.setPen(GlyphPen(c, 1.0));
        p.setBrush(Qt::NoBrush);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                // Leaves out the cells that the big one covers, except (0, 0), which draws it.
                if (bigSpan > 1 && x < bigSpan && y < bigSpan && (x || y))
                    continue;
                const int span = (bigSpan > 1 && x == 0 && y == 0) ? bigSpan : 1;
                p.drawRect(QRectF(r.left() + x * cw, r.top() + y * ch, cw * span, ch * span));
            }
    };
}

// Two big panes over eight small ones.
void TenPanes(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.0));
    p.setBrush(Qt::NoBrush);
    // Laid out on a 4 by 4 grid: the two big panes take 2 by 2 cells each in the upper half, and
    // the lower half holds 4 by 2 single cells.
    const double cw = r.width() / 4, ch = r.height() / 4;
    p.drawRect(QRectF(r.left(), r.top(), 2 * cw, 2 * ch));
    p.drawRect(QRectF(r.left() + 2 * cw, r.top(), 2 * cw, 2 * ch));
    for (int y = 2; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            p.drawRect(QRectF(r.left() + x * cw, r.top() + y * ch, cw, ch));
}

void Arrow(QPainter& p, QPointF from, QPointF to, QColor c, double head = 3.5)
{
    p.setPen(GlyphPen(c));
    p.drawLine(from, to);
    // The line's direction in radians. The two strokes of the head go back from the tip at 0.6
    // radians, about 34 degrees, to either side of it. Works for any direction, as atan2 takes
    // both signs.
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const double s = 0.6;
    p.drawLine(to, to - QPointF(head * std::cos(a - s), head * std::sin(a - s)));
    p.drawLine(to, to - QPointF(head * std::cos(a + s), head * std::sin(a + s)));
}

// (dx, dy) is the direction with y growing downwards, so (0, -1) points up. It should have length
// 1, as its length scales the whole triangle; the diagonals therefore use 0.707 for both parts.
Glyph DirArrow(double dx, double dy)
{
    return [=](QPainter& p, QRectF r, QColor c) {
        const QPointF m = r.center();
        // Sizes come from the width alone, so r should be square. For a 15 pixel button with an
        // inset of 2, r is 11 wide and k is 4.62: the tip lies 4.62 from the centre and the base
        // 2.77 behind it.
        const double k = r.width() * 0.42;
        QPainterPath tri;
        const QPointF tip = m + QPointF(dx * k, dy * k);
        const QPointF back = m - QPointF(dx * k * 0.6, dy * k * 0.6);
        // The direction turned by 90 degrees, used to spread the base evenly to both sides: for
        // (1, 0) it is (0, 0.7k), for (0, -1) it is (0.7k, 0).
        const QPointF side(-dy * k * 0.7, dx * k * 0.7);
        tri.moveTo(tip);
        tri.lineTo(back + side);
        tri.lineTo(back - side);
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(tri);
    };
}

// k is half the length of a stroke, measured from the middle m; a minus is the plus without its
// upright.
void PlusMinus(QPainter& p, QPointF m, double k, bool plus, QColor c)
{
    p.setPen(GlyphPen(c, 1.8));
    p.drawLine(m - QPointF(k, 0), m + QPointF(k, 0));
    if (plus)
        p.drawLine(m - QPointF(0, k), m + QPointF(0, k));
}

Glyph Magnifier(int sign)   // 0 plain, 1 plus, -1 minus
{
    return [=](QPainter& p, QRectF r, QColor c) {
        // The lens takes 62 percent of the width at the top left and leaves the rest for the
        // handle.
        const double d = r.width() * 0.62;
        QRectF lens(r.left(), r.top(), d, d);
        p.setPen(GlyphPen(c, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(lens);
        // 0.36 d along both axes is about 0.51 d from the centre, barely outside the lens radius
        // of 0.5 d, so the handle starts at the rim and does not cross the glass.
        p.drawLine(lens.center() + QPointF(d * 0.36, d * 0.36), r.bottomRight());
        if (sign)
            PlusMinus(p, lens.center(), d * 0.22, sign > 0, c);
    };
}

// Holds its own copy of base, so a temporary such as Solid(Iris) can be passed. Unlike in
// Magnifier, a sign of 0 is not plain here: anything not above 0 draws a minus.
Glyph Labelled(Glyph base, int sign)   // a small +/- in the corner (iris, focus, zoom)
{
    return [=](QPainter& p, QRectF r, QColor c) {
        // The base glyph shrinks to the top left 70 percent. The sign is centred 15 percent in
        // from the bottom right corner with arms of 14 percent, which ends them inside r, and it
        // is orange whatever colour c is.
        base(p, r.adjusted(0, 0, -r.width() * 0.3, -r.height() * 0.3), c);
        PlusMinus(p, QPointF(r.right() - r.width() * 0.15, r.bottom() - r.height() * 0.15), r.width() * 0.14,
                  sign > 0, kAccent);
    };
}

void Iris(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    const QPointF m = r.center();
    // Six blades, one each 60 degrees. A blade starts near the centre at angle a and ends on the
    // rim one radian further round; this offset makes them slant like a shutter instead of
    // standing as spokes.
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3;
        p.drawLine(m + QPointF(std::cos(a), std::sin(a)) * r.width() * 0.18,
                   m + QPointF(std::cos(a + 1.0), std::sin(a + 1.0)) * r.width() * 0.5);
    }
}

void Focus(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    // Each corner gets two strokes of this length pointing inwards, which is why the signs below
    // differ from corner to corner. The lengths use the width for both directions.
    const double k = r.width() * 0.3;
    p.drawLine(r.topLeft(), r.topLeft() + QPointF(k, 0));
    p.drawLine(r.topLeft(), r.topLeft() + QPointF(0, k));
    p.drawLine(r.topRight(), r.topRight() - QPointF(k, 0));
    p.drawLine(r.topRight(), r.topRight() + QPointF(0, k));
    p.drawLine(r.bottomLeft(), r.bottomLeft() + QPointF(k, 0));
    p.drawLine(r.bottomLeft(), r.bottomLeft() - QPointF(0, k));
    p.drawLine(r.bottomRight(), r.bottomRight() - QPointF(k, 0));
    p.drawLine(r.bottomRight(), r.bottomRight() - QPointF(0, k));
    p.drawEllipse(r.center(), r.width() * 0.14, r.width() * 0.14);
}

// Wraps the plain magnifier in an ordinary function, the form that Solid accepts.
void Zoom(QPainter& p, QRectF r, QColor c) { Magnifier(0)(p, r, c); }

void Pointer(QPainter& p, QRectF r, QColor c)
{
    QPainterPath a;
    // The outline starts at the tip, goes down the left side, round the tail and out to the
    // right-hand corner; closing the path draws the long slanted edge back to the tip.
    a.moveTo(r.left() + r.width() * 0.2, r.top());
    a.lineTo(r.left() + r.width() * 0.2, r.bottom() - r.height() * 0.15);
    a.lineTo(r.left() + r.width() * 0.42, r.bottom() - r.height() * 0.35);
    a.lineTo(r.left() + r.width() * 0.62, r.bottom());
    a.lineTo(r.left() + r.width() * 0.74, r.bottom() - r.height() * 0.08);
    a.lineTo(r.left() + r.width() * 0.55, r.bottom() - r.height() * 0.42);
    a.lineTo(r.right() - r.width() * 0.1, r.bottom() - r.height() * 0.45);
    a.closeSubpath();
    p.setPen(GlyphPen(c, 1.0));
    p.setBrush(c);
    p.drawPath(a);
}

void Move(QPainter& p, QRectF r, QColor c)
{
    const QPointF m = r.center();
    // The arrows start at the centre and end on the edges of a square r; the vertical ones use the
    // width too.
    const double k = r.width() * 0.5;
    Arrow(p, m, m + QPointF(0, -k), c, 3);
    Arrow(p, m, m + QPointF(0, k), c, 3);
    Arrow(p, m, m + QPointF(-k, 0), c, 3);
    Arrow(p, m, m + QPointF(k, 0), c, 3);
}

void FullScreen(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c));
    const double k = r.width() * 0.35;
    for (QPointF corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
        // Both signs point from the corner towards the middle: a left corner draws to the right
        // (+1) and a right one to the left (-1), and likewise for top and bottom.
        const double sx = corner.x() < r.center().x() ? 1 : -1;
        const double sy = corner.y() < r.center().y() ? 1 : -1;
        p.drawLine(corner, corner + QPointF(sx * k, 0));
        p.drawLine(corner, corner + QPointF(0, sy * k));
    }
}

void Fill(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    const QPointF m = r.center();
    // Stops two pixels short of the corner in both directions, so that the arrow head does not run
    // into the frame.
    Arrow(p, m, r.topLeft() + QPointF(2, 2), c, 3);
    Arrow(p, m, r.bottomRight() - QPointF(2, 2), c, 3);
}

void Stream(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r.left(), r.top(), r.width() * 0.75, r.height() * 0.7));
    // The small filled pane is drawn second and hides the corner of the outlined one beneath it;
    // the overlap runs from 50 to 75 percent across and 45 to 70 percent down.
    p.setBrush(c);
    p.drawRect(QRectF(r.left() + r.width() * 0.5, r.top() + r.height() * 0.45, r.width() * 0.5, r.height() * 0.55));
}

void Monitor(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    QRectF screen(r.left(), r.top(), r.width(), r.height() * 0.75);
    p.drawRect(screen);
    // drawLine with four numbers takes ints and cuts off fractions. In a 22 pixel button with an
    // inset of 4, the screen's bottom of 14.5 becomes 14 and its middle of 9.25 becomes 9. The
    // foot below uses points and keeps fractions.
    p.drawLine(screen.center().x(), screen.top(), screen.center().x(), screen.bottom());
    p.drawLine(screen.left(), screen.center().y(), screen.right(), screen.center().y());
    p.drawLine(QPointF(r.center().x() - 3, r.bottom()), QPointF(r.center().x() + 3, r.bottom()));
}

void Camera(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    QRectF body(r.left(), r.top() + r.height() * 0.22, r.width(), r.height() * 0.7);
    p.drawRoundedRect(body, 2, 2);
    // The hump spans from 8 to 22 percent of the height, and 22 percent is where the body begins,
    // so the two touch. Changing one needs the other changed too.
    p.drawRect(QRectF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.08, r.width() * 0.35, r.height() * 0.14));
    p.drawEllipse(body.center(), body.height() * 0.3, body.height() * 0.3);
}

void SidePanel(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    p.setBrush(c);
    p.drawRect(QRectF(r.left(), r.top(), r.width() * 0.3, r.height()));
}

void Microphone(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    const double w = r.width() * 0.4;
    QRectF cap(r.center().x() - w / 2, r.top(), w, r.height() * 0.6);
    // A corner radius of half the width turns both ends into half circles.
    p.drawRoundedRect(cap, w / 2, w / 2);
    QRectF arc(r.left() + r.width() * 0.15, r.top() + r.height() * 0.2, r.width() * 0.7, r.height() * 0.55);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 180 degrees and going on for 180 passes six o'clock, which gives the lower half, the
    // holder under the capsule.
    p.drawArc(arc, 180 * 16, 180 * 16);
    p.drawLine(QPointF(r.center().x(), arc.bottom()), QPointF(r.center().x(), r.bottom()));
}

// The cone is the same for both states and fills the left 55 percent; waves decides whether the
// rest shows sound arcs or a cross.
void Speaker(QPainter& p, QRectF r, QColor c, bool waves)
{
    QPainterPath s;
    s.moveTo(r.left(), r.top() + r.height() * 0.35);
    s.lineTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.35);
    s.lineTo(r.left() + r.width() * 0.55, r.top());
    s.lineTo(r.left() + r.width() * 0.55, r.bottom());
    s.lineTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.65);
    s.lineTo(r.left(), r.top() + r.height() * 0.65);
    s.closeSubpath();
    p.setPen(GlyphPen(c, 1.0));
    p.setBrush(c);
    p.drawPath(s);
    p.setBrush(Qt::NoBrush);
    if (waves) {
        p.setPen(GlyphPen(c, 1.3));
        // From -60 degrees over 120, so the arc lies evenly about three o'clock and bulges away
        // from the cone. This one reaches 75 percent of the width, the next one the full width.
        p.drawArc(QRectF(r.left() + r.width() * 0.35, r.top() + r.height() * 0.25, r.width() * 0.4, r.height() * 0.5),
                  -60 * 16, 120 * 16);
        p.drawArc(QRectF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.05, r.width() * 0.7, r.height() * 0.9),
                  -60 * 16, 120 * 16);
    } else {
        p.setPen(GlyphPen(c, 1.3));
        p.drawLine(QPointF(r.left() + r.width() * 0.7, r.top() + r.height() * 0.35),
                   QPointF(r.right(), r.top() + r.height() * 0.65));
        p.drawLine(QPointF(r.left() + r.width() * 0.7, r.top() + r.height() * 0.65),
                   QPointF(r.right(), r.top() + r.height() * 0.35));
    }
}

void Broadcast(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.3));
    p.setBrush(c);
    // The mast's top, shared by the dot, both legs and the arcs, so that all of them move together
    // if it is changed.
    const QPointF m(r.center().x(), r.top() + r.height() * 0.4);
    p.drawEllipse(m, 1.6, 1.6);
    p.drawLine(m, QPointF(r.left() + r.width() * 0.25, r.bottom()));
    p.drawLine(m, QPointF(r.right() - r.width() * 0.25, r.bottom()));
    p.setBrush(Qt::NoBrush);
    // Centred on straight up: 30 + 120 / 2 = 90 degrees, and 35 + 110 / 2 = 90 for the outer arc.
    // The radii are fixed pixels, not parts of r. In a 22 pixel button with an inset of 4 the
    // outer arc tops out at 9.6 - 8.5 = 1.1, beyond r but still on the tile.
    p.drawArc(QRectF(m.x() - 5, m.y() - 5, 10, 10), 30 * 16, 120 * 16);
    p.drawArc(QRectF(m.x() - 8.5, m.y() - 8.5, 17, 17), 35 * 16, 110 * 16);
}

void RecordDot(QPainter& p, QRectF r, QColor c, bool filled)
{
    p.setPen(GlyphPen(c, 1.5));
    p.setBrush(filled ? QBrush(c) : Qt::NoBrush);
    p.drawEllipse(r.center(), r.width() * 0.42, r.width() * 0.42);
    // The idle form is a ring with a small dot in it; the filled form needs no second ellipse
    // because it would not show.
    if (!filled) {
        p.setBrush(c);
        p.drawEllipse(r.center(), r.width() * 0.18, r.width() * 0.18);
    }
}

void CircularArrow(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    QRectF a = r.adjusted(1, 1, -1, -1);
    // Runs from 60 degrees anticlockwise over 270 to 330, which leaves a gap of 90 degrees on the
    // right side for the head.
    p.drawArc(a, 60 * 16, 270 * 16);
    // The point of the arc at 60 degrees, where the head sits. The y part is subtracted because
    // angles count upwards while pixels count downwards. The angle must match the start given to
    // drawArc.
    const QPointF end(a.center().x() + a.width() / 2 * std::cos(M_PI / 3),
                      a.center().y() - a.height() / 2 * std::sin(M_PI / 3));
    QPainterPath head;
    // Offsets in fixed pixels: the head keeps its size, which fits because the icons using it give
    // an r of 14 or 15 pixels.
    head.moveTo(end + QPointF(3.5, -1.5));
    head.lineTo(end + QPointF(-1.0, -3.5));
    head.lineTo(end + QPointF(0.5, 2.5));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(head);
}

void Bell(QPainter& p, QRectF r, QColor c)
{
    QPainterPath b;
    // The left and right halves mirror each other: each quadTo takes a control point and then an
    // end point, from the left rim up to the top centre and down to the right rim. Closing the
    // path draws the flat lower rim.
    b.moveTo(r.left() + r.width() * 0.1, r.top() + r.height() * 0.78);
    b.quadTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.6, r.left() + r.width() * 0.22,
             r.top() + r.height() * 0.4);
    b.quadTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.08, r.center().x(), r.top() + r.height() * 0.08);
    b.quadTo(r.right() - r.width() * 0.25, r.top() + r.height() * 0.08, r.right() - r.width() * 0.22,
             r.top() + r.height() * 0.4);
    b.quadTo(r.right() - r.width() * 0.22, r.top() + r.height() * 0.6, r.right() - r.width() * 0.1,
             r.top() + r.height() * 0.78);
    b.closeSubpath();
    p.setPen(GlyphPen(c, 1.2));
    p.setBrush(c);
    p.drawPath(b);
    p.drawEllipse(QPointF(r.center().x(), r.bottom() - r.height() * 0.08), 1.6, 1.6);
}

void Padlock(QPainter& p, QRectF r, QColor c, bool closed)
{
    p.setPen(GlyphPen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    // Only the upper half of this ellipse is drawn, so the shackle's feet are at half its height,
    // 35 percent of r, a little above the body. The open lock shows the same arc moved right and
    // 1.5 pixels up.
    QRectF shackle(r.left() + r.width() * 0.22, r.top(), r.width() * 0.56, r.height() * 0.7);
    if (closed)
        p.drawArc(shackle, 0, 180 * 16);
    else
        p.drawArc(shackle.translated(r.width() * 0.18, -1.5), 0, 180 * 16);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(r.left() + r.width() * 0.1, r.top() + r.height() * 0.42, r.width() * 0.8, r.height() * 0.58),
                      1.5, 1.5);
}

void StopSquare(QPainter& p, QRectF r, QColor c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15), 1.5, 1.5);
}

void StopAll(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    // Two squares of 70 percent each, the second moved by 30 percent and filled, so it covers the
    // part of the outline where they overlap.
    p.drawRect(r.adjusted(0, 0, -r.width() * 0.3, -r.height() * 0.3));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(r.adjusted(r.width() * 0.3, r.height() * 0.3, 0, 0));
}

void Clock(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    // The hands point to twelve and three, the minute hand being the longer one.
    p.drawLine(r.center(), r.center() + QPointF(0, -r.height() * 0.32));
    p.drawLine(r.center(), r.center() + QPointF(r.width() * 0.25, 0));
}

void Cross(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.6));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void Minimise(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.8));
    p.drawLine(QPointF(r.left(), r.bottom()), r.bottomRight());
}

void Gear(QPainter& p, QRectF r, QColor c)
{
    p.setPen(GlyphPen(c, 1.8));
    const QPointF m = r.center();
    // Taken from the height, the shorter side here: the 26 by 17 button with an inset of 3 gives
    // an r of 20 by 11 and R = 5.5, so the gear stays round and fits.
    const double R = r.height() * 0.5;
    // Eight teeth, 45 degrees apart, from 0.55 R to R. They begin just outside the ring of 0.5 R
    // drawn afterwards.
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(m + QPointF(std::cos(a), std::sin(a)) * R * 0.55, m + QPointF(std::cos(a), std::sin(a)) * R);
    }
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(m, R * 0.5, R * 0.5);
}

void Play(QPainter& p, QRectF r, QColor c) { DirArrow(1, 0)(p, r, c); }

// Makes the step from function to Glyph visible in the table. A bare function converts by itself
// too, as the Microphone, Bell and Broadcast rows do.
Glyph Solid(void (*f)(QPainter&, QRectF, QColor)) { return [f](QPainter& p, QRectF r, QColor c) { f(p, r, c); }; }

enum class Tile { Square, Round, None };

// One button picture. The id names both the file and its resource alias, so it must be unique
// within the icon and face tables together; a repeated one would overwrite the first picture.
struct IconSpec {
    int id;
    int w, h;
    Tile tile;
    Glyph glyph;
    // Passed to the glyph, which may use other colours as well: Labelled draws its sign in the
    // accent colour and the separator ignores this one.
    QColor colour;
    // Must be below half of the smaller side, or the rectangle left for the glyph is empty or
    // turned inside out.
    double inset;   // glyph margin in pixels
};

QImage Icon(const IconSpec& s)
{
    QImage img = NewImage(s.w, s.h);
    QPainter p(&img);
    Antialias(p);
    // The tile goes first because the glyph is painted over it; with None the background stays
    // transparent.
    if (s.tile != Tile::None)
        IconTile(p, s.w, s.h, s.tile == Tile::Round);
    // A 26 by 17 button with an inset of 5 leaves 16 by 7, so a glyph may get a rectangle that is
    // not square.
    QRectF r(s.inset, s.inset, s.w - 2 * s.inset, s.h - 2 * s.inset);
    s.glyph(p, r, s.colour);
    return img;
}

std::vector<IconSpec> IconTable()
{
    using T = Tile;
    const QColor g = kGlyph, a = kAccent;
    // Glyph has room for a painter, a rectangle and a colour only. These lambdas fix the extra
    // argument of the functions that draw two states.
    auto speakerOn = [](QPainter& p, QRectF r, QColor c) { Speaker(p, r, c, true); };
    auto speakerOff = [](QPainter& p, QRectF r, QColor c) { Speaker(p, r, c, false); };
    auto recIdle = [](QPainter& p, QRectF r, QColor c) { RecordDot(p, r, c, false); };
    auto recBusy = [](QPainter& p, QRectF r, QColor c) { RecordDot(p, r, c, true); };
    auto lockOpen = [](QPainter& p, QRectF r, QColor c) { Padlock(p, r, c, false); };
    auto lockShut = [](QPainter& p, QRectF r, QColor c) { Padlock(p, r, c, true); };
    auto plus = [](QPainter& p, QRectF r, QColor c) { PlusMinus(p, r.center(), r.width() * 0.4, true, c); };
    auto minus = [](QPainter& p, QRectF r, QColor c) { PlusMinus(p, r.center(), r.width() * 0.4, false, c); };
    // A dark line with a lighter one to its right, which looks like a groove. In the 7 pixel wide
    // picture with an inset of 1 the centre is 3.5, so the lines fill columns 3 and 4 exactly.
    auto separator = [](QPainter& p, QRectF r, QColor) {
        p.setPen(QPen(kLine, 1));
        p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
        p.setPen(QPen(QColor(0x4A, 0x54, 0x60), 1));
        p.drawLine(QPointF(r.center().x() + 1, r.top()), QPointF(r.center().x() + 1, r.bottom()));
    };
    // Columns: id, width, height, tile, glyph, colour, inset. Many buttons with two states use two
    // rows with the same glyph, light for one state and accent for the other, such as 177 and 211,
    // or 230 and 229. The order of the rows decides only the order in the resource file.
    return {
        // Window caption buttons of the main window.
        {150, 26, 17, T::Square, Solid(Cross), g, 5},
        {151, 26, 17, T::Square, Solid(Gear), g, 3},
        {152, 26, 17, T::Square, Solid(Minimise), g, 4},
        // Video toolbar: mouse tools, view, media, layouts.
        {294, 22, 22, T::Square, Solid(Pointer), g, 4},
        {293, 22, 22, T::Square, Solid(Move), g, 4},
        {292, 22, 22, T::Square, Magnifier(1), g, 4},
        {295, 22, 22, T::Square, Magnifier(-1), g, 4},
        {188, 22, 22, T::Square, Solid(FullScreen), g, 5},
        {187, 22, 22, T::Square, Solid(Stream), g, 5},
        {239, 22, 22, T::Square, Solid(Monitor), g, 4},
        {175, 22, 22, T::Square, Solid(Camera), g, 4},
        {1409, 22, 22, T::Square, Solid(SidePanel), g, 5},
        {177, 22, 22, T::Square, Microphone, g, 5},
        {211, 22, 22, T::Square, Microphone, a, 5},
        {176, 22, 22, T::Square, speakerOff, g, 5},
        {212, 22, 22, T::Square, speakerOn, a, 5},
        {967, 22, 22, T::Square, Broadcast, g, 4},
        {968, 22, 22, T::Square, Broadcast, a, 4},
        {276, 22, 22, T::Square, recIdle, g, 4},
        {275, 22, 22, T::Square, recBusy, a, 4},
        {240, 22, 22, T::Square, Solid(CircularArrow), kGreen, 4},
        {238, 22, 22, T::Square, Solid(CircularArrow), a, 4},
        {230, 22, 22, T::Square, Bell, g, 4},
        {229, 22, 22, T::Square, Bell, a, 4},
        {232, 22, 22, T::Square, Solid(Fill), g, 5},
        {233, 22, 22, T::Square, Solid(Fill), a, 5},
        {280, 22, 22, T::Square, lockOpen, g, 5},
        {279, 22, 22, T::Square, lockShut, a, 5},
        {178, 22, 22, T::Square, Solid(StopSquare), g, 5},
        {208, 22, 22, T::Square, Solid(StopAll), g, 5},
        {330, 22, 22, T::Square, Solid(Clock), a, 4},
        {331, 22, 22, T::Square, Solid(Clock), g, 4},
        {343, 7, 22, T::None, separator, g, 1},
        {179, 22, 22, T::Square, Grid(1, 1), g, 5},
        {1408, 22, 22, T::Square, Grid(2, 1), g, 5},
        {180, 22, 22, T::Square, Grid(2, 2), g, 5},
        {181, 22, 22, T::Square, Grid(3, 3, 2), g, 5},
        {182, 22, 22, T::Square, Grid(4, 4, 3), g, 5},
        {183, 22, 22, T::Square, Grid(3, 3), g, 5},
        {328, 22, 22, T::Square, Solid(TenPanes), g, 5},
        {325, 22, 22, T::Square, Grid(4, 4, 2), g, 5},   // 13 panes: one big and twelve small
        {184, 22, 22, T::Square, Grid(4, 4), g, 4},
        {185, 22, 22, T::Square, Grid(5, 5), g, 4},
        {186, 22, 22, T::Square, Grid(6, 6), g, 3},
        {326, 22, 22, T::Square, Grid(7, 7), g, 3},
        {327, 22, 22, T::Square, Grid(8, 8), g, 3},
        // PTZ panel.
        {160, 15, 15, T::Round, DirArrow(0, -1), g, 2},
        {157, 15, 15, T::Round, DirArrow(0, 1), g, 2},
        {158, 15, 15, T::Round, DirArrow(-1, 0), g, 2},
        {159, 15, 15, T::Round, DirArrow(1, 0), g, 2},
        {348, 15, 15, T::Round, DirArrow(-0.707, -0.707), g, 2},
        {350, 15, 15, T::Round, DirArrow(0.707, -0.707), g, 2},
        {351, 15, 15, T::Round, DirArrow(-0.707, 0.707), g, 2},
        {352, 15, 15, T::Round, DirArrow(0.707, 0.707), g, 2},
        {353, 31, 31, T::Round, Solid(CircularArrow), a, 8},
        {166, 22, 22, T::Square, Labelled(Solid(Iris), 1), g, 3},
        {167, 22, 22, T::Square, Labelled(Solid(Iris), -1), g, 3},
        {170, 22, 22, T::Square, Labelled(Solid(Focus), 1), g, 3},
        {165, 22, 22, T::Square, Labelled(Solid(Focus), -1), g, 3},
        {168, 22, 22, T::Square, Labelled(Solid(Zoom), 1), g, 3},
        {169, 22, 22, T::Square, Labelled(Solid(Zoom), -1), g, 3},
        {174, 23, 23, T::Square, plus, g, 6},
        {173, 23, 23, T::Square, Solid(Play), a, 5},
        {171, 23, 23, T::Square, minus, g, 6},
        // Device list pane search.
        {172, 20, 20, T::Square, Magnifier(0), g, 4},
    };
}

// A caption button's empty face. It shares the id space with IconSpec, and marked adds the accent
// bar at the bottom.
struct FaceSpec {
    int id;
    int w, h;
    bool marked;
};

// Caption buttons: the text is drawn by the button over these faces.
const FaceSpec kFaces[] = {
    {131, 80, 26, false},   // login dialog
    {161, 219, 23, false},  // main window: PTZ panel
    {162, 219, 23, false},  // main window: alarm list
    {155, 72, 24, true},    // device list view, selected
    {156, 72, 24, false},   // device list view
    {189, 60, 24, false},   // small page buttons
    {190, 80, 28, false},   // page buttons, tool bars
    {329, 160, 28, false},  // the same, wide (long translations)
};

// ---- "Images" pictures -------------------------------------------------

QImage PageBackground(int w, int h)
{
    // No alpha and no first fill are needed here, since the gradient covers the whole picture.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, kPageTop);
    g.setColorAt(1, kPageBottom);
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 10), 1));
    // A white line of alpha 10 out of 255 on each fourth row lightens it by about 4 percent, a
    // faint scan-line texture over the gradient.
    for (int y = 0; y < h; y += 4)
        p.drawLine(0, y, w, y);
    return img;
}

QImage MainBackground(int w, int h)
{
    QImage img = PageBackground(w, h);
    QPainter p(&img);
    // Title band along the top with the page bar's base line under it.
    QLinearGradient band(0, 0, 0, 70);
    // The band is 70 pixels high whatever h is, and its gradient ends there. The accent line below
    // fills rows 70 and 71, so a change of the band's height has to be made in all three places.
    band.setColorAt(0, QColor(0x33, 0x3A, 0x44));
    band.setColorAt(1, QColor(0x22, 0x27, 0x2E));
    p.fillRect(QRect(0, 0, w, 70), band);
    p.fillRect(QRect(0, 70, w, 2), kAccent);
    return img;
}

QImage PanelBackground(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    // Runs from left to right, unlike the page's gradient, so its shading does not change down a
    // tall panel.
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, QColor(0x26, 0x2C, 0x34));
    g.setColorAt(1, QColor(0x20, 0x25, 0x2C));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(kLine, 1));
    // An outline 1 wide covers one pixel more than the size given, so w - 1 and h - 1 put its
    // right and bottom lines on the last column and row.
    p.drawRect(0, 0, w - 1, h - 1);
    return img;
}

QImage Toolbar(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0x30, 0x37, 0x41));
    g.setColorAt(1, QColor(0x1E, 0x23, 0x2A));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(kLine, 1));
    // A single line on the top row parts the bar from what is above it.
    p.drawLine(0, 0, w, 0);
    return img;
}

// Abstract lens motif shared by the splash picture and the login banners.
void Lens(QPainter& p, QPointF c, double r)
{
    // Stays on after the return, as it is the caller's painter: what Splash and LoginBanner draw
    // later is smoothed too.
    Antialias(p);
    // From the largest ring to the smallest, each painted over the one before. The alphas rise
    // inwards, from 70 to 170 for the rings' lines and from 40 to 120 for their centres, and the
    // glow fades to nothing at each rim.
    for (int i = 5; i >= 1; --i) {
        QRadialGradient g(c, r * i / 5.0);
        g.setColorAt(0, QColor(0x3A, 0x44, 0x52, 40 + 20 * (5 - i)));
        g.setColorAt(1, QColor(0x10, 0x13, 0x18, 0));
        p.setPen(QPen(QColor(0x55, 0x61, 0x70, 70 + 25 * (5 - i)), 1.2));
        p.setBrush(g);
        p.drawEllipse(c, r * i / 5.0, r * i / 5.0);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(c, r * 0.08, r * 0.08);
    p.setBrush(QColor(255, 255, 255, 160));
    // A small white glint, up and left of the middle of the orange dot and still inside it.
    p.drawEllipse(c + QPointF(-r * 0.05, -r * 0.05), r * 0.025, r * 0.025);
}

QImage Splash(int w, int h)
{
    QImage img = PageBackground(w, h);
    QPainter p(&img);
    // At 1920 by 1080 the lens is centred on (960, 486) with a radius of 237.6, and the accent bar
    // below runs from x = 576 to 1344 at y = 842.4. Both scale with the size, except for the bar's
    // height of 3.
    Lens(p, QPointF(w * 0.5, h * 0.45), h * 0.22);
    p.fillRect(QRectF(w * 0.3, h * 0.78, w * 0.4, 3), kAccent);
    return img;
}

// Login banner: the picture is stretched over the whole login dialog. Each
// language gets its own file; they differ only in the band marker position so
// that a wrong choice is visible when testing.
QImage LoginBanner(int w, int h, int variant, bool verify)
{
    // The band ends above the first row of the dialog's controls.
    constexpr double kBand = 0.24;
    QImage img = PageBackground(w, h);
    QPainter p(&img);
    // At the 320 pixels used in main the band is 76.8 high.
    QLinearGradient band(0, 0, 0, h * kBand);
    band.setColorAt(0, QColor(0x35, 0x3D, 0x48));
    band.setColorAt(1, QColor(0x24, 0x29, 0x31));
    p.fillRect(QRectF(0, 0, w, h * kBand), band);
    // Centred at half the band's height, with a radius of 0.09 h against the band's half of 0.12
    // h, so the lens never leaves the band.
    Lens(p, QPointF(w * 0.12, h * 0.12), h * 0.09);
    // The line's colour is the one thing that verify changes.
    p.fillRect(QRectF(0, h * kBand, w, 2), verify ? kGreen : kAccent);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    // Draws variant + 1 small squares from the right edge leftwards, 8 pixels apart: variant 0 has
    // one at x = w - 14, variant 4 has five, the last at w - 46. They sit just above the line that
    // ends the band.
    for (int i = 0; i <= variant; ++i)
        p.drawRect(QRectF(w - 14 - i * 8, h * kBand - 8, 5, 5));
    return img;
}

// Page bar pieces: ends and separators 29 wide, page buttons 136, height 34
// (stretched to 31 for pieces that are not selected).
enum TabLook { Plain, Selected };

// The gradient follows the top and bottom of r, so pieces and buttons of equal height shade alike
// and join without a visible seam.
void TabFace(QPainter& p, QRectF r, TabLook look)
{
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0, look == Selected ? kTabSelTop : kTabTop);
    g.setColorAt(1, look == Selected ? kTabSelBottom : kTabBottom);
    p.fillRect(r, g);
    if (look == Selected)
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 3), kAccent);
    else
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), QColor(255, 255, 255, 90));
}

// A piece stands between two buttons and continues the look of each in its own half. An end flag
// leaves that half without a face, so the look given for it is ignored. At most one flag may be
// set, since the filling below handles a single side.
QImage TabPiece(int w, int h, TabLook left, TabLook right, bool endLeft, bool endRight)
{
    QImage img = NewImage(w, h);
    QPainter p(&img);
    Antialias(p);
    // A width of 29 gives 14.5. The second half takes w - mid, so the two always add up to w.
    const double mid = w / 2.0;
    if (!endLeft)
        TabFace(p, QRectF(0, 0, mid, h), left);
    if (!endRight)
        TabFace(p, QRectF(mid, 0, w - mid, h), right);
    // The slanted edge where two faces (or a face and the bar's end) meet.
    QPainterPath edge;
    // Leans to the right going up: for 29 by 34 it runs from (9.5, 34) to (19.5, 0).
    edge.moveTo(mid - 5, h);
    edge.lineTo(mid + 5, 0);
    p.setPen(QPen(QColor(0x5A, 0x64, 0x70), 2));
    p.drawPath(edge);
    // Done last, over the face and the edge line, so the bar's own colour ends along the same
    // slant. The two inner corners must match the end points of the edge above.
    if (endLeft || endRight) {
        QPainterPath end;
        if (endLeft) {
            end.moveTo(0, 0);
            end.lineTo(mid + 5, 0);
            end.lineTo(mid - 5, h);
            end.lineTo(0, h);
        } else {
            end.moveTo(w, 0);
            end.lineTo(mid + 5, 0);
            end.lineTo(mid - 5, h);
            end.lineTo(w, h);
        }
        end.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kPanel);
        p.drawPath(end);
    }
    return img;
}

QImage TabButton(int w, int h, TabLook look)
{
    QImage img = NewImage(w, h);
    QPainter p(&img);
    // The rectangle lies on whole pixels, so no smoothing is needed, and the face fills the
    // picture completely.
    TabFace(p, QRectF(0, 0, w, h), look);
    return img;
}

QImage SliderBar()
{
    // Column 0: margin, column 13: channel and background, columns 23..31: thumb.
    const int w = 32, h = 16;
    QImage img(w, h, QImage::Format_RGB32);
    // The columns between the three samples are never drawn on and keep this colour.
    img.fill(kPanel);
    QPainter p(&img);
    for (int y = 0; y < h; ++y) {
        img.setPixelColor(0, y, kPanel);
        // Rows 6 to 9 of 16 are the channel, four pixels in the middle; the rows above and below
        // are its background.
        const bool channel = y >= 6 && y <= 9;
        img.setPixelColor(13, y, channel ? QColor(0x55, 0x60, 0x6D) : QColor(0x2C, 0x32, 0x3B));
    }
    // Ends at 32, the right edge of column 31, so the gradient spans exactly the nine columns of
    // the thumb. The top and bottom rows stay panel coloured.
    QLinearGradient g(23, 0, 32, 0);
    g.setColorAt(0, kAccent);
    g.setColorAt(1, kAccentDark);
    p.fillRect(QRect(23, 1, 9, h - 2), g);
    p.setPen(QPen(QColor(0xFF, 0xB0, 0x80), 1));
    p.drawLine(24, 1, 24, h - 2);
    return img;
}

// The device trees' image strip: twelve 16x16 pictures side by side plus one
// ignored column, 24 bits, magenta (255, 0, 255) as the transparent colour.
// 0 recorder rack, 1 linked boxes, 2 grey camera, 3 blue camera, 4/5/6 blue
// camera with the left/right/both reels red, 7 red camera, 8/9/10 red camera
// with the left/right/both reels red, 11 yellow bell.
QImage DeviceTreeStrip()
{
    // 12 * 16 + 1 = 193.
    QImage img(193, 16, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    QPainter p(&img);
    // No antialiasing: blended edges would tint the transparent colour.
    const QColor dark(0x3A, 0x42, 0x4D);
    // In these helpers x is the left edge of a cell. A drawing must stay within x to x + 15, or it
    // would show up in the neighbouring picture.
    auto rack = [&](int x) {
        // Two units, rows 3 to 7 and 9 to 13, each with a darker front and a small green light.
        for (int i = 0; i < 2; ++i) {
            p.fillRect(QRect(x + 1, 3 + i * 6, 14, 5), QColor(0x5C, 0x67, 0x74));
            p.fillRect(QRect(x + 2, 4 + i * 6, 12, 3), QColor(0x2B, 0x31, 0x3A));
            p.fillRect(QRect(x + 11, 5 + i * 6, 2, 1), QColor(0x4C, 0xC2, 0x6E));
        }
    };
    auto boxes = [&](int x) {
        const QColor box(0x4A, 0x7F, 0xC1);
        p.setPen(dark);
        // The links go first, so that the boxes drawn afterwards cover their ends.
        p.drawLine(x + 4, 5, x + 4, 12);
        p.drawLine(x + 4, 12, x + 10, 12);
        p.drawLine(x + 4, 5, x + 10, 5);
        for (QPoint at : {QPoint(x + 1, 2), QPoint(x + 9, 3), QPoint(x + 9, 10)}) {
            p.fillRect(QRect(at, QSize(6, 5)), box);
            p.setPen(dark);
            // One less than the filled size, since the outline adds a pixel: a 5 by 4 rectangle
            // draws over 6 by 5 pixels and frames the box exactly.
            p.drawRect(QRect(at, QSize(5, 4)));
        }
    };
    auto camera = [&](int x, QColor body, bool leftReel, bool rightReel) {
        const QColor reelIdle(0x8A, 0x94, 0xA0), reelRec(0xE0, 0x30, 0x30);
        p.setPen(dark);
        // Each reel turns red on its own, so four pictures per body colour are possible; grey uses
        // just the one with both idle.
        p.setBrush(leftReel ? reelRec : reelIdle);
        p.drawEllipse(QRect(x + 2, 1, 5, 5));
        p.setBrush(rightReel ? reelRec : reelIdle);
        p.drawEllipse(QRect(x + 8, 1, 5, 5));
        p.setBrush(body);
        p.drawRect(QRect(x + 1, 7, 10, 6));
        // The lens widens away from the body and ends on x + 15, the last column of the cell.
        QPolygon lens({QPoint(x + 11, 9), QPoint(x + 15, 7), QPoint(x + 15, 13), QPoint(x + 11, 11)});
        p.drawPolygon(lens);
        // The painter is shared by all the helpers, so the brush is put back for whichever draws
        // next.
        p.setBrush(Qt::NoBrush);
    };
    auto bell = [&](int x) {
        p.setPen(QColor(0x9A, 0x70, 0x00));
        p.setBrush(QColor(0xF5, 0xC5, 0x18));
        QPolygon b({QPoint(x + 8, 1), QPoint(x + 11, 3), QPoint(x + 12, 9), QPoint(x + 14, 12), QPoint(x + 2, 12),
                    QPoint(x + 4, 9), QPoint(x + 5, 3)});
        p.drawPolygon(b);
        p.drawEllipse(QRect(x + 6, 12, 3, 3));
        p.setBrush(Qt::NoBrush);
    };
    const QColor grey(0x9A, 0xA3, 0xAD), blue(0x3C, 0x7D, 0xD9), red(0xD9, 0x3A, 0x2E);
    // A picture's number is its x divided by 16: 80 is picture 5, the blue camera with the right
    // reel red, and 176 is picture 11. Moving one changes its number for whoever looks it up.
    rack(0);
    boxes(16);
    camera(32, grey, false, false);
    camera(48, blue, false, false);
    camera(64, blue, true, false);
    camera(80, blue, false, true);
    camera(96, blue, true, true);
    camera(112, red, false, false);
    camera(128, red, true, false);
    camera(144, red, false, true);
    camera(160, red, true, true);
    bell(176);
    return img;
}


// ---- Pane cursors ("Images/*.cur") -----------------------------------------

// A cursor file: one 32 x 32 picture with its hot spot, as a 32-bit DIB
// (colour rows bottom-up, then the 1-bit mask, all transparent by alpha).
bool SaveCursor(const QImage& picture, int hotX, int hotY, const QString& path)
{
    // Gives four bytes a pixel with colours not multiplied by alpha, which the QRgb cast below and
    // the cursor's alpha both rely on.
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    // A mask row has one bit a pixel and is padded to a multiple of 32 bits: a width of 32 takes 4
    // bytes, 33 would take 8.
    const int maskRow = ((w + 31) / 32) * 4;
    // Header, colour and mask together: for 32 by 32 it is 40 + 4096 + 128 = 4264 bytes. The
    // directory entry repeats this number, so it has to match what is appended below.
    const quint32 dibSize = 40 + w * h * 4 + maskRow * h;
    QByteArray out;
    // The format is little-endian. Writing byte by byte keeps the result the same on any host.
    auto put16 = [&](quint32 v) { out.append(char(v & 0xFF)); out.append(char((v >> 8) & 0xFF)); };
    auto put32 = [&](quint32 v) { put16(v & 0xFFFF); put16(v >> 16); };
    put16(0); put16(2); put16(1);                      // directory: cursor, one entry
    // Width and height have one byte each here, so a side of more than 256 cannot be stored, and
    // 256 itself is written as 0. The two zeros are the palette size and a reserved byte.
    out.append(char(w)); out.append(char(h)); out.append(char(0)); out.append(char(0));
    // In a cursor's entry these two fields hold the hot spot, where an icon has planes and bit
    // depth. The picture starts at byte 22, after the 6 byte header and this single 16 byte entry.
    put16(hotX); put16(hotY); put32(dibSize); put32(6 + 16);
    // The height counts the colour rows and the mask rows, so it is doubled: 64 for a picture 32
    // high.
    put32(40); put32(w); put32(h * 2); put16(1); put16(32); put32(0); put32(w * h * 4);
    put32(0); put32(0); put32(0); put32(0);
    // A positive height means that the bottom row is stored first.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Stored as blue, green, red, alpha.
            out.append(char(qBlue(row[x]))); out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x]))); out.append(char(qAlpha(row[x])));
        }
    }
    // Zero bits leave each pixel to the colour data and its alpha.
    out.append(QByteArray(maskRow * h, '\0'));
    QFile f(path);
    // A short write, for example on a full disk, counts as a failure as well.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size()) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The hot spots given to SaveCursor in main are pixel positions on this canvas, so a drawing that
// moves needs its hot spot moved along.
QImage CursorCanvas()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// Magnifier with a plus (zoom in) or a minus (zoom out); hot spot at the lens centre.
QImage MagnifierCursor(bool plus)
{
    QImage img = CursorCanvas();
    QPainter p(&img);
    Antialias(p);
    // A black stroke 5 wide under a white one 3 wide leaves a dark edge of one pixel, which keeps
    // the handle visible on bright and dark video alike.
    p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 18), QPointF(28, 28));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 18), QPointF(27, 27));
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(255, 255, 255, 220));
    // Drawn after the handle, whose start at (18, 18) is about 8.5 from the centre and so lies
    // under the lens of radius 9. The centre (12, 12) is the hot spot.
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
    if (plus)
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
    return img;
}

// Four-way move arrows; hot spot at the centre.
QImage MoveCursor()
{
    QImage img = CursorCanvas();
    QPainter p(&img);
    Antialias(p);
    QPainterPath path;
    const QPointF c(16, 16);
    for (int i = 0; i < 4; ++i) {
        QPainterPath arm;
        // One arm pointing up, built around the origin so that it can be turned about its foot.
        arm.moveTo(0, -14);
        arm.lineTo(5, -8);
        arm.lineTo(1.5, -8);
        arm.lineTo(1.5, 0);
        arm.lineTo(-1.5, 0);
        arm.lineTo(-1.5, -8);
        arm.lineTo(-5, -8);
        arm.closeSubpath();
        QTransform t;
        // Qt applies the step added last first, so a point is turned about the origin and then
        // moved to the centre. The tip (0, -14) lands on (16, 2), and after a turn of 90 degrees
        // on (30, 16).
        t.translate(c.x(), c.y());
        t.rotate(90 * i);
        path.addPath(t.map(arm));
    }
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    // Merges the four arms into one outline; without it their borders would be drawn across each
    // other in the middle.
    p.drawPath(path.simplified());
    return img;
}

// Plain arrow pointer; hot spot at its tip.
QImage ArrowCursor()
{
    QImage img = CursorCanvas();
    QPainter p(&img);
    Antialias(p);
    // The first point is the tip, which is also the hot spot given in main. The 7 in the call
    // below must equal the number of points.
    const QPointF pts[] = {{1, 1}, {1, 22}, {6.5, 17}, {10.5, 26}, {14, 24.5}, {10, 16}, {17, 16}};
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPolygon(pts, 7);
    return img;
}

// Without a format Qt goes by the file name's ending, and a quality of -1 takes its default. The
// message names the path, so the caller needs to keep only the result.
bool Save(const QImage& img, const QString& path, const char* format = nullptr, int quality = -1)
{
    if (!img.save(path, format, quality)) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

// ---- E-map icons ("MapData/*.png") ------------------------------------------
// 28 x 28, drawn with their corner 14 pixels up and left of the placed point.

QImage MapPointIcon()
{
    QImage img = NewImage(28, 28);
    QPainter p(&img);
    Antialias(p);
    p.setPen(QPen(QColor(20, 60, 140), 2));
    p.setBrush(QColor(60, 130, 230, 220));
    // Centred on (14, 14), which lands on the placed point because the icon's corner is put 14
    // pixels up and left of it.
    p.drawEllipse(QRectF(4, 4, 20, 20));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(10, 10, 8, 8));
    return img;
}

QImage MapCameraIcon(bool alarm)
{
    QImage img = NewImage(28, 28);
    QPainter p(&img);
    Antialias(p);
    const QColor body = alarm ? QColor(220, 30, 30) : QColor(40, 120, 60);
    // The red halo fills the whole icon and goes first, so that the camera stands on top of it;
    // the camera's own shape is the same in both states.
    if (alarm) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 60, 60, 110));
        p.drawEllipse(QRectF(0, 0, 28, 28));
    }
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(4, 9, 15, 11), 2, 2);
    QPolygonF lens;
    // Starts on the body's right edge at x = 19 and widens to x = 25.
    lens << QPointF(19, 12) << QPointF(25, 9) << QPointF(25, 21) << QPointF(19, 18);
    p.drawPolygon(lens);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(8, 12, 5, 5));
    return img;
}

int main(int argc, char** argv)
{
    // Offscreen so that the generator runs on build machines without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Reads the platform setting when it is constructed, so the line above must come first. It
    // also takes the options Qt knows out of argc, which is why the arguments are counted after
    // it.
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <resource-out-dir> <images-out-dir>\n", argv[0]);
        return 2;
    }
    const QString resDir = QString::fromLocal8Bit(argv[1]);
    const QString imgDir = QString::fromLocal8Bit(argv[2]);
    // mkpath makes missing parents too and succeeds when the folder is already there.
    if (!QDir().mkpath(resDir + "/png") || !QDir().mkpath(imgDir)) {
        std::fprintf(stderr, "skingen: cannot create the output folders\n");
        return 1;
    }

    bool ok = true;
    QStringList entries;
    auto button = [&](int id, const QImage& img) {
        const QString name = QString("png/%1.png").arg(id);
        // Save stands before && ok throughout, so after one failure the remaining pictures are
        // still written and each failure gets its message.
        ok = Save(img, resDir + "/" + name, "PNG") && ok;
        // The alias is the bare id, which under the prefix below gives the name ":/PNG/150" for
        // png/150.png.
        entries << QString("    <file alias=\"%1\">%2</file>").arg(id).arg(name);
    };
    for (const IconSpec& s : IconTable())
        button(s.id, Icon(s));
    for (const FaceSpec& f : kFaces)
        button(f.id, CaptionFace(f.w, f.h, f.marked));

    QDir().mkpath(resDir + "/bmp");
    // 24 bits without alpha, and BMP without loss: the magenta must come back exactly, which a
    // JPEG could not promise.
    ok = Save(DeviceTreeStrip().convertToFormat(QImage::Format_RGB888), resDir + "/bmp/143.bmp", "BMP") && ok;

    // Written under a temporary name first, so a run that stops midway does not leave half a list
    // under the real one.
    QFile qrc(resDir + "/skin.qrc.tmp");
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "skingen: cannot write skin.qrc\n");
        return 1;
    }
    {
        // The stream holds text back until it is destroyed. Its own block makes that happen before
        // the file is closed below.
        QTextStream out(&qrc);
        out << "<!DOCTYPE RCC><RCC version=\"1.0\">\n  <qresource prefix=\"/PNG\">\n";
        for (const QString& e : entries)
            out << e << "\n";
        out << "  </qresource>\n  <qresource prefix=\"/BITMAP\">\n"
            << "    <file alias=\"143\">bmp/143.bmp</file>\n  </qresource>\n</RCC>\n";
    }
    qrc.close();
    // QFile::rename refuses to replace an existing file, so the old one has to go first; there may
    // be none, hence the unchecked result.
    QFile::remove(resDir + "/skin.qrc");
    ok = QFile::rename(resDir + "/skin.qrc.tmp", resDir + "/skin.qrc") && ok;

    const QString I = imgDir + "/";
    ok = Save(Splash(1920, 1080), I + "Splash.png", "PNG") && ok;
    ok = Save(PageBackground(1280, 800), I + "Pagebk.jpg", "JPG", 92) && ok;
    ok = Save(PageBackground(1280, 800), I + "Pagebk.png", "PNG") && ok;
    ok = Save(MainBackground(1920, 1080), I + "Maindlgbk.png", "PNG") && ok;
    ok = Save(PanelBackground(240, 320), I + "Ptzbk.png", "PNG") && ok;
    ok = Save(PanelBackground(240, 720), I + "DevlistBk.png", "PNG") && ok;
    ok = Save(Toolbar(1100, 40), I + "VideoTablebk.png", "PNG") && ok;
    // The position in this list is the variant given to LoginBanner, so Login_ch.jpg has one
    // marker square and Login_tk.jpg five. The loop's limit must follow the list's length.
    const char* banners[] = {"Login_ch.jpg", "Login_en.jpg", "Login_tc.jpg", "Login_rus.jpg", "Login_tk.jpg"};
    for (int i = 0; i < 5; ++i)
        ok = Save(LoginBanner(460, 320, i, false), I + banners[i], "JPG", 92) && ok;
    ok = Save(LoginBanner(460, 320, 0, true), I + "LoginOut.jpg", "JPG", 92) && ok;
    ok = Save(SliderBar(), I + "bar.bmp", "BMP") && ok;
    // The video pane's mouse tools.
    ok = SaveCursor(MagnifierCursor(true), 12, 12, I + "big.cur") && ok;
    ok = SaveCursor(MagnifierCursor(false), 12, 12, I + "small.cur") && ok;
    ok = SaveCursor(MoveCursor(), 16, 16, I + "hand.cur") && ok;
    ok = SaveCursor(ArrowCursor(), 1, 1, I + "aero_arrow.cur") && ok;

    // Page bar: see the page bar's image table for where each piece goes.
    ok = Save(TabPiece(29, 34, Plain, Selected, true, false), I + "tab1.png", "PNG") && ok;   // left end, live selected
    // In the piece calls the first look is for the left half and the second for the right: tab3
    // with Selected, Plain stands to the right of the selected button, tab7 to its left.
    ok = Save(TabButton(136, 34, Selected), I + "tab2.png", "PNG") && ok;                     // selected page
    ok = Save(TabPiece(29, 34, Selected, Plain, false, false), I + "tab3.png", "PNG") && ok;  // right of selected
    ok = Save(TabButton(136, 34, Plain), I + "tab4.png", "PNG") && ok;                        // other pages
    ok = Save(TabPiece(29, 34, Plain, Plain, false, false), I + "tab5.png", "PNG") && ok;     // other separators
    ok = Save(TabPiece(29, 34, Plain, Plain, false, true), I + "tab6.png", "PNG") && ok;      // right end
    ok = Save(TabPiece(29, 34, Plain, Selected, false, false), I + "tab7.png", "PNG") && ok;  // left of selected
    ok = Save(TabPiece(29, 34, Plain, Plain, true, false), I + "tab8.png", "PNG") && ok;      // left end
    ok = Save(TabPiece(29, 34, Selected, Plain, false, true), I + "tab9.png", "PNG") && ok;   // right end, map selected
    // The e-map's hotspot and device icons, in the map data folder beside
    // the executables.
    const QString M = imgDir + "/../MapData/";
    QDir().mkpath(M);
    ok = Save(MapPointIcon(), M + "Point.png", "PNG") && ok;
    ok = Save(MapCameraIcon(false), M + "camera.png", "PNG") && ok;
    ok = Save(MapCameraIcon(true), M + "camera_alarm.png", "PNG") && ok;
    // A single failed picture makes the exit code 1, so that a build calling this tool can notice
    // it.
    return ok ? 0 : 1;
}
