/*
 * Shows a Markdown manual in a non-modal dialog filled by one text browser. Open() checks the
 * file, loads it, and then titles, sizes and centres the window; showing it is left to the caller.
 */
#include "mainwnd/ManualWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

ManualWindow::ManualWindow(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this))
{
    setModal(false);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
}

bool ManualWindow::Open(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The first heading names the manual.
    const QString title = QString::fromUtf8(file.readLine()).remove(QChar('#')).trimmed();
    // Loading from a URL instead of text gives the browser a base for the relative picture paths.
    browser_->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
    if (browser_->document()->isEmpty())
        return false;
    browser_->document()->setDocumentMargin(16);
    setWindowTitle(title);
    // Wide enough for the pictures of the pages, inside the screen.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // On a free area of 1920 x 1040 this gives 1100 x 936; on the 1024 x 768 fallback, 921 x 691.
    resize(std::min(1100, room.width() * 9 / 10), room.height() * 9 / 10);
    // Must follow the resize, as rect() has to be the new size.
    move(room.center() - rect().center());
    return true;
}

QString ManualWindow::Source() const
{
    return browser_->source().toLocalFile();
}
