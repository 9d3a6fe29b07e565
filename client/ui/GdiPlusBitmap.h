// A held picture, and one loaded from the program's own resources,
// ":/<type>/<id>": the skin buttons' pictures (type "PNG") and the device
// trees' image strip (type "BITMAP", id 143).
#pragma once

#include <QImage>

#include <memory>

#include "platform/WinTypes.h"

class CGdiPlusBitmap {
public:
    CGdiPlusBitmap() = default;
    virtual ~CGdiPlusBitmap() = default;
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

    void FreeBitmap() { bitmap_.reset(); }
    // The held picture, or nullptr.
    const QImage* Bitmap() const { return bitmap_.get(); }

protected:
    std::unique_ptr<QImage> bitmap_;
};

class CGdiPlusBitmapResource : public CGdiPlusBitmap {
public:
    // Frees anything held, then loads resource id of the type ("PNG").
    // FALSE, holding nothing, when there is no such resource or it does not
    // decode.
    BOOL LoadFromResource(UINT id, const char* type);
    BOOL LoadFromResource(const char* name, const char* type);
    void FreeBuffer() { FreeBitmap(); }
};
