/*
 * Builds the skin font and supplies the box title, taken from a registered source function if
 * there is one and otherwise converted from g_strTitle on each call.
 */
#include "ui/UiCommon.h"

#include <mutex>

#include "app/AppSettings.h"
#include "app/StrFunc.h"

namespace ui {

namespace {
std::mutex g_titleMutex;
std::function<QString()>& TitleSource()
{
    static std::function<QString()> source;
    return source;
}
}  // namespace

QFont SkinFont(int pointTenths)
{
    QFont f(QString::fromLatin1(kSkinFontFamily));
    f.setPointSizeF(pointTenths / 10.0);
    return f;
}

QString UiTitle()
{
    std::function<QString()> source;
    {
        // The source is copied under the lock but called after its release, so it may itself call
        // SetUiTitleSource without deadlocking.
        std::lock_guard<std::mutex> lock(g_titleMutex);
        source = TitleSource();
    }
    if (source)
        return source();
    QString title;
    AnsiToWide(g_strTitle, title);
    return title;
}

void SetUiTitleSource(std::function<QString()> source)
{
    std::lock_guard<std::mutex> lock(g_titleMutex);
    TitleSource() = std::move(source);
}

}  // namespace ui
