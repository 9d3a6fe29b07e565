// The skinned push button: a PNG picture of the program's resources, blended
// over a copy of the parent's pixels under the button, rendered once into four
// looks (normal, pressed, hover, disabled); a paint copies one look and draws
// the caption over it. The caption turns to the highlight colour while the
// pointer is over the button, and is grey while the button is disabled (by
// its type or by the window manager). A double click counts as two clicks.
#pragma once

#include <QImage>
#include <QPushButton>

#include <memory>
#include <string_view>

#include "ui/GdiPlusBitmap.h"
#include "ui/UiCommon.h"

class CGdipButton : public QPushButton {
    Q_OBJECT
public:
    enum Look { None, Normal, Pressed, Hover, Disabled };

    explicit CGdipButton(QWidget* parent = nullptr);
    ~CGdipButton() override;

    // Replaces the picture (type: every caller passes "PNG"); the looks are
    // rendered again at the next paint against the background copy, which
    // stays. False when the resource is missing: the button then shows only
    // its caption.
    bool LoadNormalImage(UINT id, const char* type);
    // Neither requests a repaint.
    void SetButtonText(const QString& text);
    void SetButtonTextA(std::string_view gbk);
    // 0x2171F7 (the highlight) is fixed: it stays on leave.
    void SetCaptionColor(COLORREF color);
    // An empty text leaves an earlier tooltip in place.
    void SetTooltip(const QString& text, BOOL activate = TRUE);
    void SetTooltipA(std::string_view gbk, BOOL activate = TRUE);
    // Copies the parent's pixels under the button. parentPixels is what the
    // parent has painted so far, in its own client coordinates: a page that
    // repaints its picture paints into an image, hands it to its buttons and
    // then draws it.
    void CaptureBackground(const QImage& parentPixels);
    // The same, having the parent paint itself (not its children) now. Does
    // nothing while a parent is already painting itself for a copy.
    void CaptureBackground();
    // 0 standard, 2 disabled (the washed grey look); the window's enabled
    // state plays no part in the look, only in the caption's colour.
    void SetButtonType(int type);

    COLORREF CaptionColor() const { return captionColor_; }
    QString Caption() const { return caption_; }
    bool IsHovered() const { return hover_; }
    bool LooksReady() const { return looksReady_; }
    bool HasBackground() const { return !background_.isNull(); }
    Look CurrentLook() const { return currentLook_; }
    // A rendered look (null before rendering); for inspection.
    QImage LookImage(Look look) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void RenderLooks();
    void OnMouseHover();
    void OnMouseLeave();
    void ApplyTooltip();

    bool looksReady_ = false;
    bool disabledMark_ = false;
    bool hover_ = false;
    bool fixedColor_ = false;
    std::unique_ptr<CGdiPlusBitmapResource> picture_;
    QString caption_;
    COLORREF captionColor_ = 0;
    bool hasCaption_ = false;
    QString tooltip_;
    bool tooltipActive_ = false;
    QImage background_;
    QImage looks_[4];   // normal, pressed, hover, disabled
    Look currentLook_ = None;
};
