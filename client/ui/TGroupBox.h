// A group box drawn by hand: the caption (" text ") set into the top line,
// left, right or centred; flat or etched; embossed when disabled.
#pragma once

#include <QGroupBox>

namespace ui {

struct GroupCaption {
    int left = 0;
    int right = 0;
    int lineY = 0;   // the frame's top line
};

// rect: the box in its own coordinates; cx, cy: the caption's extent;
// alignBits: the style's alignment bits (0x300: 0x200 right, 0x300 centre,
// else left).
GroupCaption GroupBoxCaptionGeometry(const QRect& rect, int cx, int cy, unsigned alignBits);

}  // namespace ui

class CTGroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

    // The caption as drawn, with a blank on each side.
    QString CaptionText() const { return QStringLiteral(" %1 ").arg(title()); }
    ui::GroupCaption CaptionGeometry() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    unsigned AlignBits() const;
};
