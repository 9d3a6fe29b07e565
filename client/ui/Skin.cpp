#include "ui/Skin.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "SkinResources.h"
#include "ui/UiCommon.h"

namespace ui {

void ApplyClientSkin(QApplication& app)
{
    skin::InitSkinResources();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    QPalette pal;
    const QColor window(0x23, 0x28, 0x30), windowText(0xE3, 0xE7, 0xEC);
    const QColor base(0xF4, 0xF6, 0xF8), text(0x1B, 0x1F, 0x25);
    const QColor accent = ToQColor(kHighlightColor);
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::WindowText, windowText);
    // Lists and edit fields stay light: pages colour their rows black and red.
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::AlternateBase, QColor(0xE6, 0xEA, 0xEE));
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Button, QColor(0xD5, 0xDB, 0xE1));
    pal.setColor(QPalette::ButtonText, text);
    pal.setColor(QPalette::Light, QColor(0x5A, 0x64, 0x70));
    pal.setColor(QPalette::Midlight, QColor(0x48, 0x51, 0x5C));
    pal.setColor(QPalette::Mid, QColor(0x3A, 0x42, 0x4D));
    pal.setColor(QPalette::Dark, QColor(0x15, 0x18, 0x1D));
    pal.setColor(QPalette::Shadow, Qt::black);
    pal.setColor(QPalette::Highlight, accent);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xF8, 0xE8));
    pal.setColor(QPalette::ToolTipText, text);
    pal.setColor(QPalette::Link, accent);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7A, 0x84, 0x90));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8A, 0x92, 0x9C));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8A, 0x92, 0x9C));
    app.setPalette(pal);
    // Trees draw their expand arrows in the window text colour, which is
    // light for the dark frame: on a tree's light background they take the
    // dark text colour instead.
    QPalette tree = pal;
    tree.setColor(QPalette::WindowText, text);
    app.setPalette(tree, "QTreeView");
    // Menus write their entries in the light window text on the dark window
    // colour; the style fills a menu with its base colour, so that is dark too.
    QPalette menu = pal;
    menu.setColor(QPalette::Base, window);
    menu.setColor(QPalette::Text, windowText);
    menu.setColor(QPalette::ButtonText, windowText);
    app.setPalette(menu, "QMenu");
    app.setFont(SkinFont(90));
}

}  // namespace ui
