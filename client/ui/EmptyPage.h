// A plain page panel that paints its background and, where its owner draws
// nothing over it, its name: the base of the configuration frame and the
// system settings page, which the main window creates, places, shows and
// hides like any page.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class CEmptyPage : public QWidget {
public:
    CEmptyPage(const QString& name, QColor background, QWidget* parent = nullptr);

    const QString& PageName() const { return name_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString name_;
    QColor background_;
};
