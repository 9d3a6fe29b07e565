/*
 * Maps each device name to the tree items that carry it. The object hangs on the tree as a named
 * child, which is how Of finds it again. Model signals only raise m_stale; the walk runs in the
 * next Find, so a thousand insertions in a row cost one rebuild.
 */
#include "devtree/DevItemIndex.h"

#include <QAbstractItemModel>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <functional>

#include "devtree/DevTree.h"
#include "devtree/DevTreeRoles.h"

namespace {

constexpr const char* kIndexName = "qj-device-item-index";

void Walk(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& fn) {
  fn(item);
  for (int i = 0; i < item->childCount(); ++i) Walk(item->child(i), fn);
}

}  // namespace

DevItemIndex* DevItemIndex::Of(QTreeWidget* tree) {
  if (auto* found = tree->findChild<DevItemIndex*>(QLatin1String(kIndexName), Qt::FindDirectChildrenOnly))
    return found;
  return new DevItemIndex(tree);
}

DevItemIndex::DevItemIndex(QTreeWidget* tree) : QObject(tree), m_tree(tree) {
  setObjectName(QLatin1String(kIndexName));
  QAbstractItemModel* model = tree->model();
  const auto stale = [this] { m_stale = true; };
  connect(model, &QAbstractItemModel::rowsInserted, this, stale);
  // Raised before the rows go, so the item pointers in the map are already distrusted when the
  // items are deleted.
  connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, stale);
  connect(model, &QAbstractItemModel::rowsMoved, this, stale);
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, stale);
  connect(model, &QAbstractItemModel::modelReset, this, stale);
  connect(model, &QAbstractItemModel::layoutChanged, this, stale);
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            // Qt passes an empty role list when any role may have changed, so that counts as a key
            // change too.
            if (roles.isEmpty() || roles.contains(devtree::kRoleKind) || roles.contains(devtree::kRoleKey1) ||
                roles.contains(devtree::kRoleKey2))
              m_stale = true;
          });
}

void DevItemIndex::Rebuild() {
  m_byName.clear();
  m_stale = false;
  QTreeWidgetItem* root = TreeRoot(m_tree);
  if (!root) return;
  Walk(root, [this](QTreeWidgetItem* item) {
    if (TreeItemKindOf(item) != TreeItemKind::Device) return;
    m_byName[item->data(0, devtree::kRoleKey2).toByteArray().toStdString()].push_back(item);
  });
}

const std::vector<QTreeWidgetItem*>& DevItemIndex::Find(const char* devName) {
  static const std::vector<QTreeWidgetItem*> kNone;
  if (m_stale) Rebuild();
  const auto it = m_byName.find(devName ? devName : "");
  // The vector belongs to the map or to kNone; callers may read it until the next Find that
  // rebuilds.
  return it == m_byName.end() ? kNone : it->second;
}
