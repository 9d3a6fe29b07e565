// The picture that follows the pointer while an item is dragged: a small
// frameless window above every other, that takes no input and no focus, so
// that what lies under the pointer stays what a drop finds there.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace ui {

class DragImage : public QWidget {
public:
    // hotSpot: the point of the picture that sits under the pointer.
    DragImage(const QPixmap& picture, QPoint hotSpot);

    // A tree row's picture as the tree draws it: its icon and its text on
    // the tree's background.
    static QPixmap ItemPicture(const QTreeWidget& tree, const QTreeWidgetItem& item);

    // Shows the picture with its hot spot at the pointer's screen position.
    void MoveTo(QPoint global);
    const QPixmap& Picture() const { return picture_; }
    QPoint HotSpot() const { return hotSpot_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap picture_;
    QPoint hotSpot_;
};

}  // namespace ui
