/*
 * Redirects drawing into an image and copies it onto the target in the destructor. dc_ is the
 * image's painter in memory mode and the target's otherwise. The target painter must therefore
 * outlive this object and still be active when it ends.
 */
#include "ui/MemDC.h"

#include <QPaintDevice>
#include <QPixmap>

CMemDC::CMemDC(QPainter* target, const QRect& rect, bool copyFirst)
    : target_(target), rect_(rect), memory_(false), dc_(target)
{
    if (!target_ || !target_->device())
        return;
    QPaintDevice* dev = target_->device();
    memory_ = dev->devType() != QInternal::Printer;
    if (!memory_)
        return;
    if (rect_.isEmpty()) {
        rect_ = target_->hasClipping() ? target_->clipBoundingRect().toAlignedRect()
                                       : QRect(0, 0, dev->width(), dev->height());
    }
    image_ = QImage(rect_.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    if (copyFirst) {
        // The target's pixels at the rectangle, in device coordinates.
        const QRect devRect = target_->transform().mapRect(rect_);
        if (dev->devType() == QInternal::Image)
            image_ = static_cast<QImage*>(dev)->copy(devRect).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        else if (dev->devType() == QInternal::Pixmap)
            image_ = static_cast<QPixmap*>(dev)->copy(devRect).toImage().convertToFormat(
                QImage::Format_ARGB32_Premultiplied);
    }
    own_ = std::make_unique<QPainter>(&image_);
    // With a rectangle starting at (30, 20), drawing at (30, 20) lands on image pixel (0, 0).
    own_->translate(-rect_.topLeft());
    dc_ = own_.get();
}

CMemDC::~CMemDC()
{
    if (!memory_)
        return;
    // The image's painter must end before the image is drawn.
    own_.reset();
    target_->save();
    target_->setCompositionMode(QPainter::CompositionMode_Source);
    target_->drawImage(rect_.topLeft(), image_);
    target_->restore();
}
