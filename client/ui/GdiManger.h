// Draws picture files (PNG, JPG, BMP ...) for the skinned pages: stretched
// into a rectangle or at natural size. A decoded picture is reused while its
// file keeps its modification time and size, so a page still shows a
// replaced picture at its next paint; a missing file draws nothing.
#pragma once

#include <QRect>
#include <QString>

#include <string>

class QPainter;

class CGdiManger {
public:
    // Paths are file-system names (UTF-8); nothing is drawn without a painter.
    void DrawImageFile(const std::string& path, const QRect& rect, QPainter* dc) const;
    void DrawImageFile(const QString& path, const QRect& rect, QPainter* dc) const;
    void DrawImageFileAt(const std::string& path, int x, int y, QPainter* dc) const;
    void DrawImageFileAt(const QString& path, int x, int y, QPainter* dc) const;

    // GBK text to widget text (the e-map page converts its names with it).
    static QString AnsiToWide(const char* ansi);
};
