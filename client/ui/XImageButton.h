// The page bar's button: a picture file stretched over the button (read on
// every paint) and a centred caption in a fixed 11 pt font. One look only.
// A double click counts as two clicks.
#pragma once

#include <QPushButton>

#include <string>

#include "ui/GdiManger.h"
#include "ui/UiCommon.h"

class CXImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit CXImageButton(QWidget* parent = nullptr);

    // type is not used (the page bar passes "PNG"). Repaints.
    BOOL SetImageFile(const std::string& path, const char* type = "PNG");
    // Neither requests a repaint; the page bar invalidates afterwards.
    void SetCaption(const QString& caption);
    void SetCaptionColor(COLORREF color);
    void ApplyCaption() {}

    const std::string& ImageFile() const { return path_; }
    COLORREF CaptionColor() const { return color_; }
    QString Caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    CGdiManger drawer_;
    std::string path_;
    bool hasCaption_ = false;
    QString caption_;
    COLORREF color_ = 0;
};
