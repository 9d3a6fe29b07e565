// The full-screen picture ("Images/Splash.png") that covers the desktop from
// start-up until the main window closes, with one status line drawn over it
// after the login. Esc and Enter do not close it.
#pragma once

#include <QDialog>
#include <QStringList>

#include "ui/GdiManger.h"

class CSplashDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSplashDlg(QWidget* parent = nullptr);

    // Covers the screen from (0, 0); an empty size takes the primary screen's.
    void OnInitDialog(QSize screen = QSize());
    // Draws the text over what the window shows now; a later repaint shows
    // the picture alone again.
    void SetStatusText(const QString& text);

    static QString PicturePath();
    static constexpr QRect StatusRect() { return QRect(QPoint(5, 10), QPoint(199, 34)); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    CGdiManger drawer_;
    QStringList status_;        // status lines drawn since the last plain repaint
    bool statusPaint_ = false;  // the current paint comes from SetStatusText
};
