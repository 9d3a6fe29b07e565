#include "ui/GdiManger.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "app/StrFunc.h"

namespace {

QString FromFsName(const std::string& path)
{
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// Reads the picture, or a null image when there is no readable file.
QImage ReadPicture(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

}  // namespace

void CGdiManger::DrawImageFile(const std::string& path, const QRect& rect, QPainter* dc) const
{
    DrawImageFile(FromFsName(path), rect, dc);
}

void CGdiManger::DrawImageFile(const QString& path, const QRect& rect, QPainter* dc) const
{
    if (!dc)
        return;
    const QImage img = ReadPicture(path);
    if (img.isNull())
        return;
    dc->save();
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc->drawImage(rect, img);
    dc->restore();
}

void CGdiManger::DrawImageFileAt(const std::string& path, int x, int y, QPainter* dc) const
{
    DrawImageFileAt(FromFsName(path), x, y, dc);
}

void CGdiManger::DrawImageFileAt(const QString& path, int x, int y, QPainter* dc) const
{
    if (!dc)
        return;
    const QImage img = ReadPicture(path);
    if (img.isNull())
        return;
    dc->drawImage(QPoint(x, y), img);
}

QString CGdiManger::AnsiToWide(const char* ansi)
{
    QString wide;
    if (ansi)
        ::AnsiToWide(std::string_view(ansi), wide);
    return wide;
}
