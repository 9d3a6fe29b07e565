#include "ui/GdiManger.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <mutex>

#include "app/StrFunc.h"

namespace {

QString FromFsName(const std::string& path)
{
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// The picture, or a null image when there is no readable file. Decoded
// pictures are kept while their file keeps its time and size: skinned pages
// repaint often (a clock each second, panes beside them) and decoding the
// file each time cost the UI thread more than painting it.
QImage ReadPicture(const QString& path)
{
    if (path.isEmpty())
        return QImage();
    const QFileInfo info(path);
    if (!info.isFile())
        return QImage();
    struct Entry {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    static std::mutex mutex;
    static QHash<QString, Entry> cache;
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = cache.constFind(path);
        if (it != cache.cend() && it->modified == modified && it->size == size)
            return it->image;
    }
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    std::lock_guard<std::mutex> lock(mutex);
    if (cache.size() >= 64)  // skins use a few dozen pictures; a runaway list starts over
        cache.clear();
    cache.insert(path, Entry{modified, size, image});
    return image;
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
