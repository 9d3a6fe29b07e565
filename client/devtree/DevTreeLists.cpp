// The user, role, record-strategy, flat device, screen-tour and map trees.
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstring>
#include <functional>

#include "app/DeviceLabel.h"
#include "app/DeviceRegistry.h"
#include "app/StrFunc.h"
#include "devtree/DevTree.h"
#include "platform/StringTable.h"

namespace {

// The kind goes in UserRole and the name in the role after it. QByteArray copies the bytes, so the
// item stays valid after the record that supplied the name is gone.
void SetNameKey(QTreeWidgetItem* item, TreeItemKind kind, const char* name) {
  item->setData(0, Qt::UserRole, static_cast<int>(kind));
  item->setData(0, Qt::UserRole + 1, QByteArray(name));
}

// The text is converted to a QString first, so case is ignored by character and not by byte.
bool SameTextNoCase(const QTreeWidgetItem* it, const char* text) {
  QString w;
  AnsiToWide(text, w);
  return it->text(0).compare(w, Qt::CaseInsensitive) == 0;
}

void ExpandAllTop(QTreeWidget* tree) {
  tree->expandAll();
  if (QTreeWidgetItem* root = TreeRoot(tree)) tree->scrollToItem(root, QAbstractItemView::PositionAtTop);
}

}  // namespace

// Groups form the first level and each group's users the second, matched by exact GroupName. A
// user whose group is not in the list gets no item.
int CDevTree::BuildUserTree(QTreeWidget* tree) {
  if (!tree) return 0;
  tree->clear();
  QTreeWidgetItem* root = InsertItem(tree, nullptr, LoadStr(322), kImgRoot);
  // With both lists empty the tree is left with its root alone.
  if (g_lstUserInfo.empty() && g_lstUserGroupInfo.empty()) return 0;
  for (const USER_GROUP_INFO& g : g_lstUserGroupInfo) {
    QTreeWidgetItem* gi = InsertItem(tree, root, std::string(g.GroupName), kImgFolder);
    SetNameKey(gi, TreeItemKind::UserGroup, g.GroupName);
    for (const USER_INFO& u : g_lstUserInfo)
      if (std::strcmp(u.GroupName, g.GroupName) == 0)
        SetNameKey(InsertItem(tree, gi, std::string(u.UserName), kImgRoot), TreeItemKind::User, u.UserName);
  }
  ExpandAllTop(tree);
  return 0;
}

int CDevTree::BuildRoleTree(QTreeWidget* tree) {
  if (!tree) return 0;
  tree->clear();
  QTreeWidgetItem* root = InsertItem(tree, nullptr, LoadStr(323), kImgRoot);
  if (g_lstRoleInfo.empty()) return 0;
  for (const ROLE_INFO& r : g_lstRoleInfo)
    SetNameKey(InsertItem(tree, root, std::string(r.RoleName), kImgRoot), TreeItemKind::Role, r.RoleName);
  ExpandAllTop(tree);
  return 0;
}

// Each scheme holds its own device records, which serve here only as keys. Label, picture and item
// key come from the matching record in g_lstDevInfo, so a scheme's device that has left that list
// gets no item.
int CDevTree::BuildRecordSchemeTree(QTreeWidget* tree) {
  if (!tree) return 0;
  tree->clear();
  QTreeWidgetItem* root = InsertItem(tree, nullptr, LoadStr(327), kImgRoot);
  if (g_lstRecSchemeInfo.empty()) return 0;
  for (const REC_SCHEME_INFO* s : g_lstRecSchemeInfo) {
    if (!s) continue;
    QTreeWidgetItem* si = InsertItem(tree, root, std::string(s->SchemeName), kImgFolder);
    for (const DEV_INFO& c : s->lstDevInfo) {
      for (const DEV_INFO& d : g_lstDevInfo) {
        if (std::strcmp(d.DevName, c.DevName) != 0 || std::strcmp(d.DevId, c.DevId) != 0) continue;
        // Channel 0 of a recorder is passed over and the search goes on, as a later record may
        // have the same name and id.
        if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0) continue;
        SetTreeItemDev(InsertItem(tree, si, DeviceLabel(d), DevStateIcon(d)), d);
        // One item per scheme entry, even if the list holds its key twice.
        break;
      }
    }
    SetNameKey(si, TreeItemKind::Scheme, s->SchemeName);
  }
  ExpandAllTop(tree);
  return 0;
}

int CDevTree::BuildDeviceList(QTreeWidget* tree) {
  if (!tree) return 0;
  tree->clear();
  QTreeWidgetItem* root = InsertItem(tree, nullptr, LoadStr(324), kImgRoot);
  if (g_lstDevInfo.empty()) return 0;
  for (const DEV_INFO& d : g_lstDevInfo) {
    if (d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_MULTI_DECODER) continue;
    if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0) continue;
    SetTreeItemDev(InsertItem(tree, root, DeviceLabel(d), DevStateIcon(d)), d);
  }
  ExpandAllTop(tree);
  return 0;
}

// Builds a tree of what is online: recorders and video servers as nodes with their channels below,
// cameras directly under the root, then the platform servers.
void CDevTree::BuildTourDevTree(QTreeWidget* tree) {
  if (!tree) return;
  tree->clear();
  QTreeWidgetItem* root = InsertItem(tree, nullptr, LoadStr(324), kImgRoot);
  if (g_lstDevInfo.empty() && g_lstDevGroupInfo.empty()) return;
  std::string lastNode;
  QTreeWidgetItem* node = nullptr;
  for (const DEV_INFO& d : g_lstDevInfo) {
    // Recorder records pass in any state, so an offline recorder still gets its node; its channels
    // are tested for Online further down. A video server with no online channel gets no node.
    if (d.Online != 1 && d.DevType != DEV_TYPE_NVR) continue;
    if (d.DevType == DEV_TYPE_NVR || d.DevType == DEV_TYPE_DVS) {
      // A new node starts when DevId changes, so the records of one device must be adjacent in the
      // list; split runs would give it two nodes.
      if (lastNode != d.DevId) {
        lastNode = d.DevId;
        // A recorder by its name; a video server by its id, which its
        // channels' names begin with.
        node = InsertItem(tree, root, d.DevType == DEV_TYPE_NVR ? DeviceNameOf(d) : std::string(d.DevId), kImgRoot);
        SetTreeItemDev(node, d);
      }
      // lastNode starts empty, so a leading record with an empty DevId makes no node and has
      // nothing to hang under.
      if (!node) continue;
      if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel > 0 && d.Online != 0)
        SetTreeItemDev(InsertItem(tree, node, std::string(d.DevName), DevStateIcon(d)), d);
      else if (d.DevType == DEV_TYPE_DVS) {
        // Keeps the last seven characters, counted in GBK characters so that no double-byte one is
        // cut. For 10 characters, the byte length of the first 3 is skipped and 7 remain.
        const int count = GbkCharCount(d.DevName);
        const std::string last7 = count <= 7 ? std::string(d.DevName)
                                             : std::string(d.DevName + GbkLeft(d.DevName, count - 7).size());
        SetTreeItemDev(InsertItem(tree, node, last7, DevStateIcon(d)), d);
      }
    } else if (d.DevType == DEV_TYPE_IPC) {
      SetTreeItemDev(InsertItem(tree, root, std::string(d.DevName), DevStateIcon(d)), d);
    }
  }
  if (!g_lstVssInfo.empty()) {
    // IsPlatformItem recognises platform items by an ancestor with this very text.
    QTreeWidgetItem* vss = InsertItem(tree, root, QStringLiteral("VSS"), kImgFolder);
    for (const VSS_INFO& s : g_lstVssInfo) {
      QTreeWidgetItem* si = InsertItem(tree, vss, std::string(s.DevName), kImgFolder);
      if (si) BuildVssSubTree(s.pDevList, tree, si, 0, false);
    }
  }
  ExpandAllTop(tree);
}

// Depth-first search below the root, where the first match wins. The root itself is never
// compared; it is the answer for a null text or no match, so callers cannot tell those apart. An
// empty tree gives null.
QTreeWidgetItem* CDevTree::FindItemByText(QTreeWidget* tree, const char* text) {
  QTreeWidgetItem* root = TreeRoot(tree);
  if (!root || !text) return root;
  root->setExpanded(true);
  QTreeWidgetItem* found = nullptr;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
    for (int i = 0; i < it->childCount() && !found; ++i) {
      if (SameTextNoCase(it->child(i), text)) found = it->child(i);
      else walk(it->child(i));
    }
  };
  walk(root);
  return found ? found : root;
}

int CDevTree::BuildMapTree(QTreeWidget* tree, const std::vector<MapTreeEntry>& maps) {
  if (!tree) return 0;
  tree->clear();
  InsertItem(tree, nullptr, LoadStr(329), kImgRoot);
  // Parents are looked up among the items already made, so a map must come after its parent in the
  // list; otherwise it lands under the root.
  for (const MapTreeEntry& m : maps) InsertItem(tree, FindItemByText(tree, m.parent.c_str()), m.name, kImgRoot);
  tree->expandAll();
  return 0;
}

int CDevTree::AddMapItem(QTreeWidget* tree, const char* name, const char* parent) {
  QTreeWidgetItem* root = TreeRoot(tree);
  if (!root || !name) return 0;
  QTreeWidgetItem* under = root;
  if (parent) {
    under = FindItemByText(tree, parent);
    // Getting the root back means the named parent was not found, and nothing is added. A null
    // parent is the way to add directly under the root.
    if (under == root) return 0;
  }
  QTreeWidgetItem* it = InsertItem(tree, under, std::string(name), kImgRoot);
  under->setExpanded(true);
  root->setExpanded(true);
  tree->scrollToItem(it, QAbstractItemView::PositionAtTop);
  tree->setCurrentItem(it);
  return 0;
}

int CDevTree::SetMapAlarmIcon(QTreeWidget* tree, const std::vector<MapDevEntry>& placed, const DEV_INFO& dev, int,
                              int bAlarm) {
  if (!tree) return 0;
  const int channel = DeviceRegistry::ChannelOf(dev);
  for (const MapDevEntry& p : placed) {
    // With an id, both id and channel must match and the name is ignored: a placement on channel 2
    // does not answer for channel 3 of the same device.
    const bool of = p.devId.empty() ? p.dev == dev.DevName : p.devId == dev.DevId && p.channel == channel;
    // Clearing the alarm restores kImgRoot, the picture BuildMapTree and AddMapItem give a map.
    // The loop goes on, as the channel may be placed on several maps.
    if (of) SetTreeItemImage(FindItemByText(tree, p.map.c_str()), bAlarm ? kImgAlarm : kImgRoot);
  }
  return 0;
}
