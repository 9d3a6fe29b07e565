// A page whose own content is not built yet: a plain panel that paints its
// background and its name, so that the main window can already create,
// place, show and hide it. The pages derive from it until they get their own
// content.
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
