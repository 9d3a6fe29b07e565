/*
 * Covers the screen with a picture and draws status lines over it. SetStatusText stores a line and
 * forces a paint while a flag is set; paintEvent uses that flag to choose between drawing the
 * stored lines and dropping them.
 */
#include "ui/SplashDlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include "app/StrFunc.h"
#include "ui/UiCommon.h"

CSplashDlg::CSplashDlg(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setFont(ui::SkinFont(90));
    setAutoFillBackground(true);
}

QString CSplashDlg::PicturePath()
{
    return QString::fromUtf8((GetResourceDir() + "Images/Splash.png").c_str());
}

void CSplashDlg::OnInitDialog(QSize screen)
{
    if (screen.isEmpty()) {
        if (QScreen* s = QGuiApplication::primaryScreen())
            screen = s->geometry().size();
    }
    setGeometry(QRect(QPoint(0, 0), screen));
    setWindowTitle(ui::UiTitle());
}

void CSplashDlg::SetStatusText(const QString& text)
{
    status_ << text;
    statusPaint_ = true;
    // For a visible window repaint() paints before it returns. With update() the paint would come
    // after the flag is reset and would discard the text.
    repaint();
    statusPaint_ = false;
}

void CSplashDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawer_.DrawImageFile(PicturePath(), rect(), &p);
    if (!statusPaint_) {
        status_.clear();
        return;
    }
    p.setFont(ui::SkinFont(120));
    p.setPen(ui::ToQColor(RGB(247, 113, 33)));
    // The stored lines share one rectangle, so two texts with no plain repaint between them are
    // drawn over each other.
    for (const QString& s : status_)
        p.drawText(StatusRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
}

void CSplashDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
