#include "ui/GdipButton.h"
#include "ui/DoubleClickAsPress.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "app/StrFunc.h"

namespace {

// Colour matrix of the hover look: each channel x 1.05 + 0.05; alpha kept.
QImage Brighten(const QImage& src)
{
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            auto f = [](int c) { return std::clamp(static_cast<int>(c * 1.05 + 0.05 * 255 + 0.5), 0, 255); };
            line[x] = qRgba(f(qRed(p)), f(qGreen(p)), f(qBlue(p)), qAlpha(p));
        }
    }
    return img;
}

// The disabled look: the luminance 0.3 R + 0.59 G + 0.11 B, washed half way
// to white, so that a face that is grey already still stands apart from its
// normal look; alpha kept.
QImage Grey(const QImage& src)
{
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            const double l = 0.3 * qRed(p) + 0.59 * qGreen(p) + 0.11 * qBlue(p);
            const int w = std::clamp(static_cast<int>(0.5 * l + 0.5 * 255 + 0.5), 0, 255);
            line[x] = qRgba(w, w, w, qAlpha(p));
        }
    }
    return img;
}

// The caption of a disabled button, whatever its own colour: the grey of
// disabled text, still readable on a washed face.
constexpr COLORREF kDisabledCaptionColor = RGB(109, 109, 109);

// A captioned face narrower than its button (a longer caption, another
// language) is widened to the button: its rounded ends are kept and the
// plain middle is stretched.
QImage Widen(const QImage& src, int width)
{
    if (src.width() >= width || src.width() < 3)
        return src;
    const int end = std::min(6, (src.width() - 1) / 2);
    QImage out(width, src.height(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, end, src.height()), src, QRect(0, 0, end, src.height()));
    p.drawImage(QRect(end, 0, width - 2 * end, src.height()), src,
                QRect(end, 0, src.width() - 2 * end, src.height()));
    p.drawImage(QRect(width - end, 0, end, src.height()), src, QRect(src.width() - end, 0, end, src.height()));
    return out;
}

// Set while a parent renders itself for a background copy: a page that asks
// its buttons for copies from its own painting must not start another render.
thread_local bool t_capturing = false;

}  // namespace

CGdipButton::CGdipButton(QWidget* parent) : QPushButton(parent)
{
    // The button paints every pixel itself from the prepared looks.
    setAttribute(Qt::WA_Hover, true);
    setFlat(true);
}

CGdipButton::~CGdipButton() = default;

bool CGdipButton::LoadNormalImage(UINT id, const char* type)
{
    if (picture_) {
        picture_.reset();
        for (QImage& l : looks_)
            l = QImage();
        looksReady_ = false;
        currentLook_ = None;
    }
    picture_ = std::make_unique<CGdiPlusBitmapResource>();
    const bool ok = picture_->LoadFromResource(id, type) != FALSE;
    update();
    return ok;
}

void CGdipButton::SetButtonText(const QString& text)
{
    caption_ = text;
    hasCaption_ = true;
}

void CGdipButton::SetButtonTextA(std::string_view gbk)
{
    QString wide;
    AnsiToWide(gbk, wide);
    SetButtonText(wide);
}

void CGdipButton::SetCaptionColor(COLORREF color)
{
    captionColor_ = color;
    fixedColor_ = color == kHighlightColor;
}

void CGdipButton::SetTooltip(const QString& text, BOOL activate)
{
    std::string ansi;
    WideToAnsi(text, ansi);
    SetTooltipA(ansi, activate);
}

void CGdipButton::SetTooltipA(std::string_view gbk, BOOL activate)
{
    if (gbk.empty())
        return;
    QString wide;
    AnsiToWide(gbk, wide);
    tooltip_ = wide;
    tooltipActive_ = activate != FALSE;
    ApplyTooltip();
}

void CGdipButton::ApplyTooltip()
{
    setToolTip(tooltipActive_ ? tooltip_ : QString());
    setToolTipDuration(10000);
}

void CGdipButton::CaptureBackground(const QImage& parentPixels)
{
    if (parentPixels.isNull())
        return;
    background_ = parentPixels.copy(geometry()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (background_.size() != size()) {
        // Parts of the button outside the parent's picture stay transparent.
        QImage full(size(), QImage::Format_ARGB32_Premultiplied);
        full.fill(Qt::transparent);
        QPainter p(&full);
        p.drawImage(0, 0, background_);
        background_ = full;
    }
}

void CGdipButton::CaptureBackground()
{
    QWidget* parent = parentWidget();
    if (!parent || t_capturing || width() <= 0 || height() <= 0)
        return;
    t_capturing = true;
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // The parent's own painting only: the button and its siblings are left out.
    parent->render(&img, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    background_ = img;
    t_capturing = false;
}

void CGdipButton::SetButtonType(int type)
{
    if (type == 2)
        disabledMark_ = true;
    else if (type == 0)
        disabledMark_ = false;
    update();
}

QImage CGdipButton::LookImage(Look look) const
{
    if (look < Normal || look > Disabled)
        return QImage();
    return looks_[look - Normal];
}

void CGdipButton::RenderLooks()
{
    if (looksReady_ || !picture_ || !picture_->Bitmap())
        return;
    if (background_.isNull() || background_.size() != size())
        CaptureBackground();
    // The parent's painting may have reloaded (or failed to reload) the picture.
    if (looksReady_ || !picture_ || !picture_->Bitmap())
        return;
    const QImage pic = hasCaption_ ? Widen(*picture_->Bitmap(), width()) : *picture_->Bitmap();
    const QImage hoverPic = Brighten(pic);
    const QImage greyPic = Grey(pic);
    auto build = [&](const QImage& face, QPoint at) {
        QImage look(size(), QImage::Format_ARGB32_Premultiplied);
        look.fill(Qt::transparent);
        QPainter p(&look);
        if (!background_.isNull())
            p.drawImage(0, 0, background_);
        p.drawImage(at, face);
        return look;
    };
    looks_[0] = build(pic, QPoint(0, 0));
    looks_[1] = build(pic, QPoint(1, 1));
    looks_[2] = build(hoverPic, QPoint(0, 0));
    looks_[3] = build(greyPic, QPoint(0, 0));
    if (currentLook_ == None)
        currentLook_ = Normal;
    looksReady_ = true;
}

void CGdipButton::paintEvent(QPaintEvent*)
{
    RenderLooks();
    Look look = Normal;
    if (disabledMark_)
        look = Disabled;
    else if (isDown())
        look = Pressed;
    else if (hover_)
        look = Hover;
    QPainter p(this);
    if (looksReady_) {
        currentLook_ = look;
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, looks_[look - Normal]);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (hasCaption_) {
        // A button disabled by its type or by the window manager shows it in
        // its caption; only the type changes the face.
        const bool off = disabledMark_ || !isEnabled();
        p.setFont(font());
        p.setPen(ui::ToQColor(off ? kDisabledCaptionColor : captionColor_));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
    }
}

void CGdipButton::resizeEvent(QResizeEvent* e)
{
    // The looks are as wide as the button: a page that sizes the button to
    // its caption gets them again at the next paint.
    if (e->oldSize() != e->size())
        looksReady_ = false;
    QPushButton::resizeEvent(e);
}

void CGdipButton::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!ui::ForwardDoubleClickAsPress(e, [this](QMouseEvent* press) { mousePressEvent(press); }))
        QPushButton::mouseDoubleClickEvent(e);
}

void CGdipButton::enterEvent(QEnterEvent* e)
{
    QPushButton::enterEvent(e);
    OnMouseHover();
}

void CGdipButton::leaveEvent(QEvent* e)
{
    QPushButton::leaveEvent(e);
    OnMouseLeave();
}

void CGdipButton::OnMouseHover()
{
    // A disabled window hears nothing of the pointer.
    if (!isEnabled())
        return;
    if (!fixedColor_)
        captionColor_ = kHighlightColor;
    hover_ = true;
    update();
    if (!tooltip_.isEmpty())
        ApplyTooltip();
}

void CGdipButton::OnMouseLeave()
{
    if (!fixedColor_)
        captionColor_ = 0;
    hover_ = false;
    update();
}
