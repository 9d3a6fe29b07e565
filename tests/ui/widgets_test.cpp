// Skin buttons, picture button, slider, splash window and the skin files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/StrFunc.h"
#include "support/Contrast.h"
#include "ui/GdiManger.h"
#include "ui/GdiPlusBitmap.h"
#include "ui/GdipButton.h"
#include "ui/MemDC.h"
#include "ui/SkinSlider.h"
#include "ui/SplashDlg.h"
#include "ui/Skin.h"
#include "ui/XImageButton.h"

#include <QTreeWidget>

#include <algorithm>

namespace {

QString ImagesDir() { return QString::fromUtf8((GetAppDir() + "Images/").c_str()); }

// Press, release, double click, release: what the system delivers for a
// double click.
int ClicksOfDoubleClick(QAbstractButton& b)
{
    int clicks = 0;
    QObject::connect(&b, &QAbstractButton::clicked, [&] { ++clicks; });
    const QPointF at(b.width() / 2.0, b.height() / 2.0);
    const QPointF global = b.mapToGlobal(at);
    auto send = [&](QEvent::Type t, Qt::MouseButtons held) {
        QMouseEvent e(t, at, at, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&b, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    return clicks;
}

void Enter(QWidget& w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w.mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(&w, &e);
}

void Leave(QWidget& w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(&w, &e);
}

// A parent with a two-colour background, so looks show what they blend with.
class Page : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(10, 20, 30));
        p.fillRect(QRect(0, 0, width(), 20), QColor(200, 0, 0));
    }
};

}  // namespace

TEST(Skin, EveryButtonPictureIsBuiltIn)
{
    // The pictures the pages load by id.
    const UINT ids[] = {131, 150, 151, 152, 155, 156, 161, 162, 165, 166, 167, 168, 169, 170, 171, 172, 173,
                        174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190,
                        208, 211, 212, 229, 230, 232, 233, 238, 239, 240, 275, 276, 279, 280, 292, 293, 294,
                        295, 325, 326, 327, 328, 329, 330, 331, 343, 348, 350, 351, 352, 353, 157, 158, 159,
                        160, 967, 968, 1408, 1409};
    for (UINT id : ids) {
        CGdiPlusBitmapResource r;
        ASSERT_TRUE(r.LoadFromResource(id, "PNG")) << id;
        ASSERT_NE(r.Bitmap(), nullptr);
        EXPECT_FALSE(r.Bitmap()->isNull()) << id;
        EXPECT_TRUE(r.Bitmap()->hasAlphaChannel()) << id;
    }
    CGdiPlusBitmapResource r;
    EXPECT_FALSE(r.LoadFromResource(4242, "PNG"));
    EXPECT_EQ(r.Bitmap(), nullptr);
    // A second load frees the first picture; a failed one leaves nothing.
    EXPECT_TRUE(r.LoadFromResource(131, "PNG"));
    EXPECT_FALSE(r.LoadFromResource(131, "BMP"));
    EXPECT_EQ(r.Bitmap(), nullptr);
}

// The expand arrows of a tree stand out from its light background.
TEST(Skin, TreeExpandArrowsAreVisible)
{
    ui::ApplyClientSkin(*qApp);
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.resize(200, 100);
    auto* group = new QTreeWidgetItem(&tree, QStringList{"Default"});
    new QTreeWidgetItem(group, QStringList{"camera"});
    tree.show();
    QCoreApplication::processEvents();
    const QImage shot = tree.viewport()->grab().toImage();
    const QRect row = tree.visualItemRect(group);
    const int base = qGray(tree.palette().color(QPalette::Base).rgb());
    int darkest = 255;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = 0; x < tree.indentation(); ++x)
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    EXPECT_LT(darkest, base - 100);  // the arrow, not a faint trace
}

TEST(Skin, ImagesFolderBesideTheExecutable)
{
    const char* files[] = {"Splash.png", "bar.bmp", "Pagebk.jpg", "Pagebk.png", "Maindlgbk.png", "Ptzbk.png",
                           "DevlistBk.png", "VideoTablebk.png", "Login_ch.jpg", "Login_en.jpg", "Login_tc.jpg",
                           "Login_rus.jpg", "Login_tk.jpg", "LoginOut.jpg", "tab1.png", "tab2.png", "tab3.png",
                           "tab4.png", "tab5.png", "tab6.png", "tab7.png", "tab8.png", "tab9.png"};
    for (const char* f : files) {
        QImage img(ImagesDir() + f);
        EXPECT_FALSE(img.isNull()) << f;
    }
    // The slider reads columns 0, 13 and 23..31.
    QImage bar(ImagesDir() + "bar.bmp");
    EXPECT_GE(bar.width(), 32);
}

TEST(GdiManger, StretchesAndSkipsMissingFiles)
{
    QImage canvas(100, 50, QImage::Format_ARGB32);
    canvas.fill(Qt::green);
    {
        QPainter p(&canvas);
        CGdiManger g;
        g.DrawImageFile(std::string("/nonexistent/x.png"), QRect(0, 0, 100, 50), &p);
        g.DrawImageFile(ImagesDir() + "tab2.png", QRect(0, 0, 10, 10), nullptr);
    }
    EXPECT_EQ(canvas.pixelColor(50, 25), QColor(Qt::green));

    // A 2x1 picture stretched over 100x50: the left half takes the first pixel.
    QDir tmp(QString::fromUtf8(std::getenv("QJ_TEST_BINARY_DIR") ? std::getenv("QJ_TEST_BINARY_DIR") : "."));
    const QString pic = tmp.filePath("ui_test_two_pixels.png");
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixelColor(0, 0, Qt::red);
    two.setPixelColor(1, 0, Qt::blue);
    ASSERT_TRUE(two.save(pic));
    {
        QPainter p(&canvas);
        CGdiManger().DrawImageFile(pic, QRect(0, 0, 100, 50), &p);
        CGdiManger().DrawImageFileAt(pic, 0, 49, &p);
    }
    EXPECT_EQ(canvas.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(95, 45), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(1, 49), QColor(Qt::blue));   // natural size at (0, 49)

    // A picture replaced on disk shows at the next paint, though drawn pictures are kept.
    two.setPixelColor(0, 0, Qt::blue);
    two.setPixelColor(1, 0, Qt::red);
    ASSERT_TRUE(two.save(pic));
    {
        QFile f(pic);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    }
    {
        QPainter p(&canvas);
        CGdiManger().DrawImageFile(pic, QRect(0, 0, 100, 50), &p);
    }
    EXPECT_EQ(canvas.pixelColor(5, 5), QColor(Qt::blue));
    QFile::remove(pic);
}

TEST(MemDC, CopiesOnceAtTheEnd)
{
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter p(&target);
    {
        CMemDC mem(&p, QRect(10, 10, 20, 20), true);
        EXPECT_TRUE(mem.IsMemoryMode());
        mem->fillRect(QRect(10, 10, 5, 5), Qt::black);   // target coordinates
        EXPECT_EQ(target.pixelColor(12, 12), QColor(Qt::white));   // not yet
    }
    p.end();
    EXPECT_EQ(target.pixelColor(12, 12), QColor(Qt::black));
    EXPECT_EQ(target.pixelColor(20, 20), QColor(Qt::white));   // copied in first, copied back
    EXPECT_EQ(target.pixelColor(5, 5), QColor(Qt::white));
}

TEST(GdipButton, DoubleClickGivesTwoClicks)
{
    CGdipButton b;
    b.resize(80, 26);
    b.show();
    EXPECT_EQ(ClicksOfDoubleClick(b), 2);
}

TEST(GdipButton, CaptionColourOnHoverAndLeave)
{
    CGdipButton b;
    b.resize(80, 26);
    b.SetButtonText("OK");
    b.SetCaptionColor(RGB(255, 0, 0));
    Enter(b);
    EXPECT_TRUE(b.IsHovered());
    EXPECT_EQ(b.CaptionColor(), kHighlightColor);
    Leave(b);
    EXPECT_FALSE(b.IsHovered());
    EXPECT_EQ(b.CaptionColor(), 0u);   // black, not the red it had

    b.SetCaptionColor(kHighlightColor);
    Enter(b);
    Leave(b);
    EXPECT_EQ(b.CaptionColor(), kHighlightColor);   // the highlight is fixed
}

TEST(GdipButton, LooksBlendWithTheParentBackground)
{
    Page page;
    page.resize(200, 100);
    CGdipButton b(&page);
    b.setGeometry(10, 10, 30, 30);
    page.show();
    ASSERT_TRUE(b.LoadNormalImage(176, "PNG"));   // 22x22 icon with transparent corners
    EXPECT_FALSE(b.LooksReady());
    b.grab();   // paints
    ASSERT_TRUE(b.LooksReady());
    EXPECT_EQ(b.CurrentLook(), CGdipButton::Normal);

    const QImage normal = b.LookImage(CGdipButton::Normal);
    const QImage pressed = b.LookImage(CGdipButton::Pressed);
    const QImage hover = b.LookImage(CGdipButton::Hover);
    const QImage grey = b.LookImage(CGdipButton::Disabled);
    // Outside the picture the parent shows: red band above y 20, dark below.
    EXPECT_EQ(normal.pixelColor(28, 2), QColor(200, 0, 0));
    EXPECT_EQ(normal.pixelColor(28, 25), QColor(10, 20, 30));
    // Pressed: the picture moves one pixel right and down.
    EXPECT_EQ(pressed.pixelColor(12, 12), normal.pixelColor(11, 11));
    // Hover is brighter, disabled is grey.
    const QColor n = normal.pixelColor(11, 11), h = hover.pixelColor(11, 11), d = grey.pixelColor(11, 11);
    EXPECT_GT(h.red() + h.green() + h.blue(), n.red() + n.green() + n.blue());
    EXPECT_EQ(d.red(), d.green());
    EXPECT_EQ(d.green(), d.blue());

    // A second picture keeps the background copy.
    ASSERT_TRUE(b.LoadNormalImage(177, "PNG"));
    EXPECT_FALSE(b.LooksReady());
    EXPECT_TRUE(b.HasBackground());
    b.grab();
    EXPECT_EQ(b.LookImage(CGdipButton::Normal).pixelColor(28, 2), QColor(200, 0, 0));

    // A page that captures its own painting replaces the copy.
    QImage painted(200, 100, QImage::Format_ARGB32_Premultiplied);
    painted.fill(QColor(0, 200, 0));
    b.CaptureBackground(painted);
    b.LoadNormalImage(177, "PNG");
    b.grab();
    EXPECT_EQ(b.LookImage(CGdipButton::Normal).pixelColor(28, 2), QColor(0, 200, 0));
}

// Only the type greys the face; a button disabled by the window manager
// keeps its face and greys its caption alone.
TEST(GdipButton, OnlyTheButtonTypeGreysIt)
{
    Page page;
    page.resize(100, 60);
    CGdipButton b(&page);
    b.setGeometry(0, 0, 80, 28);
    page.show();
    b.LoadNormalImage(190, "PNG");   // the configuration tool bar's face
    b.SetButtonText("Device");
    const QRect caption = b.rect().adjusted(4, 4, -4, -4);   // inside the rounded border
    const double enabled = contrast::TextContrast(b.grab().toImage(), caption);
    b.setEnabled(false);
    const double disabled = contrast::TextContrast(b.grab().toImage(), caption);
    EXPECT_EQ(b.CurrentLook(), CGdipButton::Normal);
    EXPECT_LT(disabled * 2, enabled);
    b.SetButtonType(2);
    b.grab();
    EXPECT_EQ(b.CurrentLook(), CGdipButton::Disabled);
    b.SetButtonType(0);
    b.grab();
    EXPECT_EQ(b.CurrentLook(), CGdipButton::Normal);
}

TEST(GdipButton, MissingPictureShowsCaptionOnly)
{
    CGdipButton b;
    b.resize(60, 20);
    EXPECT_FALSE(b.LoadNormalImage(4242, "PNG"));
    b.SetButtonText("Go");
    b.grab();
    EXPECT_FALSE(b.LooksReady());
}

TEST(GdipButton, EmptyTooltipKeepsTheEarlierOne)
{
    CGdipButton b;
    b.SetTooltip("Stop", TRUE);
    EXPECT_EQ(b.toolTip(), "Stop");
    b.SetTooltip("", TRUE);
    EXPECT_EQ(b.toolTip(), "Stop");
    b.SetTooltipA("Capture", FALSE);
    EXPECT_TRUE(b.toolTip().isEmpty());   // deactivated
}

TEST(XImageButton, DoubleClickGivesTwoClicksAndPaintsItsPicture)
{
    CXImageButton b;
    b.resize(136, 34);
    b.show();
    EXPECT_EQ(ClicksOfDoubleClick(b), 2);

    b.SetImageFile((GetAppDir() + "Images/tab2.png"));
    b.SetCaption("Video View");
    b.SetCaptionColor(kHighlightColor);
    const QImage shot = b.grab().toImage();
    // The selected tab picture is light with an orange band on top.
    const QColor top = shot.pixelColor(2, 1), body = shot.pixelColor(2, 20);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 100);
    EXPECT_GT(body.blue(), 180);
    EXPECT_EQ(b.CaptionColor(), kHighlightColor);
}

TEST(SkinSlider, ThumbChangesRepaintOnlyOnChange)
{
    CSkinSlider s;
    ASSERT_TRUE(s.HasPicture());
    s.resize(300, 20);
    s.show();
    QApplication::processEvents();
    const int before = s.PaintCount();
    s.ShowThumb(TRUE);   // already shown
    EXPECT_EQ(s.PaintCount(), before);
    s.ShowThumb(FALSE);
    EXPECT_EQ(s.PaintCount(), before + 1);
    EXPECT_FALSE(s.IsThumbShown());

    // Without the thumb the thumb columns of the picture do not show.
    const QImage shot = s.grab().toImage();
    const QRect thumb = s.ThumbRect();
    const QImage bar(ImagesDir() + "bar.bmp");
    EXPECT_NE(shot.pixelColor(thumb.center()), bar.pixelColor(27, bar.height() / 2));
    s.ShowThumb(TRUE);
    const QImage withThumb = s.grab().toImage();
    EXPECT_EQ(withThumb.pixelColor(thumb.center()), bar.pixelColor(27, bar.height() / 2));
}

TEST(Splash, CoversTheScreenAndIgnoresEscAndEnter)
{
    CSplashDlg splash;
    splash.OnInitDialog(QSize(1920, 1080));
    EXPECT_EQ(splash.geometry(), QRect(0, 0, 1920, 1080));
    splash.show();
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent k(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&splash, &k);
    }
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.result(), 0);
}

namespace {
// Counts the status line's orange pixels in what the window shows now.
int OrangePixels(QWidget& w)
{
    const QImage shown = w.screen()->grabWindow(w.winId()).toImage();
    int n = 0;
    const QRect r = CSplashDlg::StatusRect();
    for (int y = r.top(); y <= r.bottom() && y < shown.height(); ++y)
        for (int x = r.left(); x <= r.right() && x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            n += (c.red() > 200 && c.green() > 80 && c.green() < 150 && c.blue() < 80) ? 1 : 0;
        }
    return n;
}
}  // namespace

TEST(Splash, StatusLineIsNotPartOfThePicture)
{
    CSplashDlg splash;
    splash.OnInitDialog(QSize(640, 360));
    splash.show();
    QApplication::processEvents();
    EXPECT_EQ(OrangePixels(splash), 0);
    splash.SetStatusText("Login...");
    EXPECT_GT(OrangePixels(splash), 10);
    splash.repaint();   // uncovered: the picture alone
    EXPECT_EQ(OrangePixels(splash), 0);
}

TEST(GdipButton, PressedLookWhileDown)
{
    Page page;
    page.resize(100, 60);
    CGdipButton b(&page);
    b.setGeometry(0, 0, 30, 30);
    page.show();
    b.LoadNormalImage(178, "PNG");
    b.setDown(true);
    b.grab();
    EXPECT_EQ(b.CurrentLook(), CGdipButton::Pressed);
    b.setDown(false);
    Enter(b);
    b.grab();
    EXPECT_EQ(b.CurrentLook(), CGdipButton::Hover);
}

namespace {
// A page that, like the main window, has every button copy its background
// again and reload its picture each time it paints.
class RecapturingPage : public Page {
public:
    std::vector<CGdipButton*> buttons;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        ++paints;
        Page::paintEvent(e);
        for (CGdipButton* b : buttons) {
            b->CaptureBackground();
            b->LoadNormalImage(150, "PNG");
        }
    }
};
}  // namespace

TEST(GdipButton, PagesRecapturingFromTheirPaintStayBounded)
{
    RecapturingPage page;
    page.resize(300, 60);
    for (int i = 0; i < 6; ++i) {
        auto* b = new CGdipButton(&page);
        b->setGeometry(10 + i * 40, 10, 30, 20);   // larger than the 26x17 picture
        page.buttons.push_back(b);
    }
    page.show();
    page.paints = 0;
    const QImage shot = page.grab().toImage();
    // One paint for the page, one for each button's own copy at most.
    EXPECT_LE(page.paints, 1 + static_cast<int>(page.buttons.size()));
    for (CGdipButton* b : page.buttons) {
        EXPECT_TRUE(b->HasBackground());
        EXPECT_EQ(b->LookImage(CGdipButton::Normal).pixelColor(28, 2), QColor(200, 0, 0));
    }
}

TEST(Skin, DeviceTreeImageStrip)
{
    CGdiPlusBitmapResource r;
    ASSERT_TRUE(r.LoadFromResource(143, "BITMAP"));
    const QImage& strip = *r.Bitmap();
    EXPECT_EQ(strip.size(), QSize(193, 16));
    EXPECT_EQ(strip.depth(), 32);   // read back as RGB32 from a 24-bit file
    const QColor magenta(255, 0, 255);
    EXPECT_EQ(strip.pixelColor(192, 8), magenta);
    // Twelve pictures, each with drawn pixels and a transparent surround.
    for (int i = 0; i < 12; ++i) {
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                drawn += strip.pixelColor(i * 16 + x, y) != magenta ? 1 : 0;
        EXPECT_GT(drawn, 20) << i;
        EXPECT_LT(drawn, 250) << i;
    }
    // Watched cameras differ from on-line ones, recording reels from idle ones.
    EXPECT_NE(strip.copy(3 * 16, 0, 16, 16), strip.copy(7 * 16, 0, 16, 16));
    EXPECT_NE(strip.copy(3 * 16, 0, 16, 16), strip.copy(6 * 16, 0, 16, 16));
}

TEST(MemDC, EmptyRectCoversTheClipBox)
{
    QImage target(30, 30, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter p(&target);
    p.setClipRect(QRect(5, 5, 10, 10));
    {
        CMemDC mem(&p, QRect(), false);
        EXPECT_EQ(mem.Rect(), QRect(5, 5, 10, 10));
        mem->fillRect(QRect(0, 0, 30, 30), Qt::black);
    }
    p.end();
    EXPECT_EQ(target.pixelColor(7, 7), QColor(Qt::black));
    EXPECT_EQ(target.pixelColor(20, 20), QColor(Qt::white));
}
