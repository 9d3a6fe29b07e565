// Off-screen drawing: paint into an image covering a rectangle of the target
// and copy it onto the target in one piece when the object ends, so that a
// control builds its look without flicker. Drawing uses the target's
// coordinates. On a printer the object draws straight onto the target.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

#include <memory>

class CMemDC {
public:
    // An empty rect covers the target's clip box (its whole device when it
    // has no clip). With copyFirst the target's pixels are
    // copied in first, where the target's device can be read (an image or a
    // pixmap); otherwise the buffer starts transparent.
    CMemDC(QPainter* target, const QRect& rect = QRect(), bool copyFirst = false);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    QPainter* operator->() { return dc_; }
    QPainter* Painter() { return dc_; }
    const QRect& Rect() const { return rect_; }
    bool IsMemoryMode() const { return memory_; }

private:
    QPainter* target_;
    QRect rect_;
    bool memory_;
    QImage image_;
    std::unique_ptr<QPainter> own_;
    QPainter* dc_;
};
