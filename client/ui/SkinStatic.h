// A static text on a very light green background (the time ruler's labels).
#pragma once

#include <QLabel>

class CSkinStatic : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* e) override;
};
