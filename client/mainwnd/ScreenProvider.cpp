/*
 * Lists the desktop's screens through Qt and hands out the provider in use, which is the built-in
 * Qt one until SetScreenProvider() installs another.
 */
#include "mainwnd/ScreenProvider.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
ScreenProvider* g_provider = nullptr;
}

std::vector<ScreenGeometry> QtScreenProvider::Screens() const
{
    std::vector<ScreenGeometry> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens()) {
        ScreenGeometry g;
        g.name = s->name().toStdString();
        g.monitor = RECT::FromQRect(s->geometry());
        g.work = RECT::FromQRect(s->availableGeometry());
        g.primary = (s == primary);
        out.push_back(g);
    }
    return out;
}

ScreenProvider& CurrentScreenProvider()
{
    static QtScreenProvider qt;
    return g_provider ? *g_provider : qt;
}

void SetScreenProvider(ScreenProvider* provider)
{
    // Only the pointer is kept: the caller owns the provider and must reset it before destroying
    // it.
    g_provider = provider;
}
