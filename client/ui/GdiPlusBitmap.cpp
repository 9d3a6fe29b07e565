/*
 * Loads a picture from the compiled-in resources into bitmap_. Both overloads release the held
 * picture first and then share LoadResource, so a failed load leaves nothing held.
 */
#include "ui/GdiPlusBitmap.h"

#include <QFile>
#include <QImageReader>

#include "SkinResources.h"

namespace {

std::unique_ptr<QImage> LoadResource(const QString& name, const char* type)
{
    skin::InitSkinResources();
    if (!type || !*type || name.isEmpty())
        return nullptr;
    const QString path = QStringLiteral(":/%1/%2").arg(QString::fromLatin1(type), name);
    QFile f(path);
    if (!f.exists() || f.size() == 0)
        return nullptr;
    QImageReader reader(path);
    reader.setAutoTransform(false);
    auto img = std::make_unique<QImage>(reader.read());
    if (img->isNull())
        return nullptr;
    return img;
}

}  // namespace

// Id 0x1008F finds the same resource as 143, since the higher bits are masked off.
BOOL CGdiPlusBitmapResource::LoadFromResource(UINT id, const char* type)
{
    FreeBuffer();
    // Integer resource names are 16 bits wide.
    bitmap_ = LoadResource(QString::number(id & 0xFFFFu), type);
    return bitmap_ ? TRUE : FALSE;
}

BOOL CGdiPlusBitmapResource::LoadFromResource(const char* name, const char* type)
{
    FreeBuffer();
    // A null name becomes an empty one, which LoadResource refuses.
    bitmap_ = LoadResource(name ? QString::fromLatin1(name) : QString(), type);
    return bitmap_ ? TRUE : FALSE;
}
