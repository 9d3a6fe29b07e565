// A drop-down list for a place narrower than its longest entry (the PTZ
// panel in the left column): the closed box shows the chosen entry cut
// with an ellipsis and the whole entry as its tooltip; the open list shows
// every entry whole (it is as wide as its entries).
#pragma once

#include <QComboBox>

class CElideCombo : public QComboBox {
    Q_OBJECT
public:
    explicit CElideCombo(QWidget* parent = nullptr);
    // The text the closed box draws.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};
