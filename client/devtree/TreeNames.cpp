#include "devtree/TreeNames.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QTreeWidget>

namespace devtree {

namespace {

// Shows an item's whole name over it when the column cut it.
class WholeNameTip : public QObject {
 public:
  explicit WholeNameTip(QTreeWidget* tree) : QObject(tree), tree_(tree) {}

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() != QEvent::ToolTip || obj != tree_->viewport()) return false;
    const QPoint at = static_cast<QHelpEvent*>(ev)->pos();
    QTreeWidgetItem* item = tree_->itemAt(at);
    const QRect rect = item ? tree_->visualItemRect(item) : QRect();
    const QString text = item ? item->text(0) : QString();
    // The text's room: the item's rectangle less its icon and margins.
    const int room = rect.width() - tree_->iconSize().width() - 8;
    if (item && !text.isEmpty() && tree_->fontMetrics().horizontalAdvance(text) > room)
      QToolTip::showText(static_cast<QHelpEvent*>(ev)->globalPos(), text, tree_->viewport(), rect);
    else
      QToolTip::hideText();
    return true;
  }

 private:
  QTreeWidget* tree_;
};

}  // namespace

void KeepNamesApart(QTreeWidget* tree) {
  if (!tree) return;
  tree->setTextElideMode(Qt::ElideMiddle);
  tree->viewport()->installEventFilter(new WholeNameTip(tree));
}

}  // namespace devtree
