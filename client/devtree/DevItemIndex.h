// The device items of one tree control by device name, kept with the tree so
// that an alarm mark finds its items without walking thousands of others.
//
// The index listens to the tree's model: any item added, removed, moved or
// given another key (and a cleared tree) makes it stale, and the next look-up
// rebuilds it with one walk. Pictures, texts and check marks do not touch it.
#pragma once

#include <QObject>

#include <string>
#include <unordered_map>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

class DevItemIndex : public QObject {
 public:
  // The tree's index, made on first use and destroyed with the tree.
  static DevItemIndex* Of(QTreeWidget* tree);

  // The device items under the tree's root whose key holds this name (GBK);
  // empty when none.
  const std::vector<QTreeWidgetItem*>& Find(const char* devName);

 private:
  explicit DevItemIndex(QTreeWidget* tree);
  void Rebuild();

  QTreeWidget* m_tree;
  bool m_stale = true;
  std::unordered_map<std::string, std::vector<QTreeWidgetItem*>> m_byName;
};
