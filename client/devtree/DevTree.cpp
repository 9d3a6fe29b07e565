/*
 * Builds the device tree from the global device, group and platform server lists, and later
 * changes its pictures without rebuilding it. Items hold no pointers to records: each carries a
 * kind and text keys in its data roles, and a look-up compares those with the lists as they are
 * now. The two builders clear the tree and fill it by group or by on-line state, with the platform
 * servers in a "VSS" folder that must stay the last child of the root. SyncVssServer replaces one
 * server's folder, and the refresh and alarm methods touch only the pictures of leaves.
 */
#include "devtree/DevTree.h"

#include <QImage>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "app/ChannelNumber.h"
#include "app/Log.h"
#include "app/PageGlobals.h"
#include "app/StrFunc.h"
#include "devtree/DevItemIndex.h"
#include "devtree/DevTreeRoles.h"
#include "platform/StringTable.h"
#include "SkinResources.h"

namespace {

using devtree::kRoleImage;
using devtree::kRoleIndex;
using devtree::kRoleKey1;
using devtree::kRoleKey2;
using devtree::kRoleKey3;
using devtree::kRoleKind;

// A sub-server nesting deeper than this comes from a broken peer answer.
constexpr int kMaxVssDepth = 32;

QString Wide(const char* gbk) {
  if (!gbk) return QString();
  // Most names are plain ASCII, the same bytes in GBK: a child's thousands
  // of items need no converter each.
  const char* p = gbk;
  while (*p && static_cast<unsigned char>(*p) < 0x80) ++p;
  if (!*p) return QString::fromLatin1(gbk, p - gbk);
  QString w;
  AnsiToWide(gbk, w);
  return w;
}

// A video server channel's leaf. The device file and the LAN search name a
// channel after its device, "<device>-Stream1" to "-Stream5" (the channel
// labels, strings 588 to 592), and the leaf shows the label; a name of any
// other form (a cloud channel's own name) is shown whole.
constexpr UINT kStrFirstChannelLabel = 588;
constexpr int kChannelLabels = 5;

// Cuts at the last dash, so dashes inside the device's own name do no harm: "Gate-2-Stream3" gives
// "Stream3" when that is one of the labels. A dash in first place leaves no device name before it,
// and the name stays whole. Only the shown text is shortened; the item's key keeps the full name.
std::string ChannelLeafName(const char* devName) {
  const std::string name(devName ? devName : "");
  const std::size_t dash = name.rfind('-');
  if (dash != std::string::npos && dash > 0) {
    const std::string label = name.substr(dash + 1);
    for (int k = 0; k < kChannelLabels; ++k) {
      std::string text;
      WideToAnsi(LoadStr(kStrFirstChannelLabel + k), text);
      // A label missing from the string table is passed over; otherwise a name ending in a dash
      // would match it and give a leaf without text.
      if (!text.empty() && label == text) return label;
    }
  }
  return name;
}

QByteArray Bytes(const char* s) { return QByteArray(s); }

// Page 4 shows the channels whatever the switch says.
bool ShowChannels() { return g_bShowChannels != 0 || g_nCurPage == 4; }

// Writes all five roles each time, so an item given a new key keeps nothing of its former one. The
// look-ups test the kind first, because the same role holds different things for different kinds:
// kRoleKey1 is a device id, a node or a group name.
void SetKey(QTreeWidgetItem* item, TreeItemKind kind, const char* k1, const char* k2 = "", const char* k3 = "",
            int index = 0) {
  item->setData(0, kRoleKind, static_cast<int>(kind));
  item->setData(0, kRoleKey1, Bytes(k1));
  item->setData(0, kRoleKey2, Bytes(k2));
  item->setData(0, kRoleKey3, Bytes(k3));
  item->setData(0, kRoleIndex, index);
}

std::string Key(const QTreeWidgetItem* item, int role) { return item->data(0, role).toByteArray().toStdString(); }

// Calls fn for every item below start that has no children, which includes an empty folder, so
// callbacks must check the kind. A false from fn ends the pass over the current parent's children;
// the outer levels go on. fn must not add or remove items, since the loops count by position.
void LeafWalk(QTreeWidgetItem* start, const std::function<bool(QTreeWidgetItem*)>& fn) {
  if (!start) return;
  for (int i = 0; i < start->childCount(); ++i) {
    QTreeWidgetItem* c = start->child(i);
    if (c->childCount() > 0) {
      LeafWalk(c, fn);
    } else if (!fn(c)) {
      return;
    }
  }
}

// The "VSS" folder: the last item under the root (after the groups, or the
// on-line and off-line folders), one without a key.
QTreeWidgetItem* VssFolderOf(QTreeWidgetItem* root) {
  if (!root || root->childCount() == 0) return nullptr;
  QTreeWidgetItem* last = root->child(root->childCount() - 1);
  // Both tests are needed: a device group that a user called "VSS" has the same text, but SetKey
  // gave it the kind Group.
  return last->text(0) == QLatin1String("VSS") && TreeItemKindOf(last) == TreeItemKind::None ? last : nullptr;
}

QTreeWidgetItem* FindVssNode(QTreeWidget* tree) { return VssFolderOf(TreeRoot(tree)); }

std::uintptr_t ServerOf(const QTreeWidgetItem* folder) {
  return static_cast<std::uintptr_t>(folder->data(0, devtree::kRoleServer).toULongLong());
}

}  // namespace

// The on-line test comes first, so watching or recording flags left on a device that is off line
// do not show.
int DevStateIcon(const DEV_INFO& d) {
  if (d.Online != 1) return kImgOffline;
  if (d.Watching == 1 && d.Recording == 1) return kImgWatchedRecording;
  if (d.Watching == 1) return kImgWatched;
  if (d.Recording == 1) return kImgRecording;
  return kImgOnline;
}

// The -1 for an unknown state is a value callers rely on: the builders make no leaf for it, and
// SetTreeItemImage ignores it, so an existing leaf keeps its picture.
int VssStateIcon(int state) {
  switch (state) {
    case 0: return kImgOffline;
    case 1: return kImgOnline;
    case 2: return kImgWatched;
    case 3: return kImgRecording;
    case 4: return kImgWatchedRecording;
    default: return -1;
  }
}

TreeItemKind TreeItemKindOf(const QTreeWidgetItem* item) {
  if (!item) return TreeItemKind::None;
  // An item that was never given a key has no such role and reads as 0; VssFolderOf counts on that
  // being None.
  return static_cast<TreeItemKind>(item->data(0, kRoleKind).toInt());
}

// The id alone is not enough, as the channels of one recorder share it and differ by name. Each
// call scans the list; a caller with many items uses DevRecordIndex. The result points into
// g_lstDevInfo and is good until that record is erased.
DEV_INFO* TreeItemDev(const QTreeWidgetItem* item) {
  if (TreeItemKindOf(item) != TreeItemKind::Device) return nullptr;
  const std::string id = Key(item, kRoleKey1), name = Key(item, kRoleKey2);
  for (DEV_INFO& d : g_lstDevInfo)
    if (id == d.DevId && name == d.DevName) return &d;
  return nullptr;
}

namespace {

std::string IndexKey(const std::string& devId, const std::string& devName) {
  std::string k;
  k.reserve(devId.size() + 1 + devName.size());
  k += devId;
  // A zero byte cannot occur inside either C string, so the id "ab" with the name "c" and the id
  // "a" with the name "bc" give different keys.
  k += '\0';
  k += devName;
  return k;
}

}  // namespace

// Holds pointers to the list's own records: build it, use it and drop it before a record is
// erased. Records added afterwards are not found. emplace keeps the first of two equal keys, the
// same record TreeItemDev would return.
DevRecordIndex::DevRecordIndex(std::list<DEV_INFO>& devices) {
  m_byKey.reserve(devices.size());
  for (DEV_INFO& d : devices) m_byKey.emplace(IndexKey(d.DevId, d.DevName), &d);
}

DEV_INFO* DevRecordIndex::Find(const QTreeWidgetItem* item) const {
  if (TreeItemKindOf(item) != TreeItemKind::Device) return nullptr;
  const auto it = m_byKey.find(IndexKey(Key(item, kRoleKey1), Key(item, kRoleKey2)));
  return it == m_byKey.end() ? nullptr : it->second;
}

// All four fields must agree, because names and addresses repeat between servers and recorders. A
// server whose pDevList is null is passed over, and a null result means that the item has left the
// lists since the tree was built.
VSS_KEPT_ITEM* TreeItemVss(const QTreeWidgetItem* item) {
  if (TreeItemKindOf(item) != TreeItemKind::Vss) return nullptr;
  const std::string mac = Key(item, kRoleKey1), addr = Key(item, kRoleKey2), name = Key(item, kRoleKey3);
  const int index = item->data(0, kRoleIndex).toInt();
  for (VSS_INFO& s : g_lstVssInfo) {
    if (!s.pDevList) continue;
    for (VSS_KEPT_ITEM& k : *s.pDevList)
      if (k.Item.nIndex == index && mac == k.Item.szNodeMac && addr == k.Item.szAddress && name == k.Item.szName)
        return &k;
  }
  return nullptr;
}

DEV_GROUP_INFO* TreeItemGroup(const QTreeWidgetItem* item) {
  if (TreeItemKindOf(item) != TreeItemKind::Group) return nullptr;
  const std::string name = Key(item, kRoleKey1);
  for (DEV_GROUP_INFO& g : g_lstDevGroupInfo)
    if (name == g.GroupName) return &g;
  return nullptr;
}

REC_SCHEME_INFO* TreeItemScheme(const QTreeWidgetItem* item) {
  if (TreeItemKindOf(item) != TreeItemKind::Scheme) return nullptr;
  const std::string name = Key(item, kRoleKey1);
  for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
    if (s && name == s->SchemeName) return s;
  return nullptr;
}

int TreeItemImage(const QTreeWidgetItem* item) { return item ? item->data(0, kRoleImage).toInt() : -1; }

std::string TreeItemText(const QTreeWidgetItem* item) {
  std::string s;
  if (item) WideToAnsi(item->text(0), s);
  return s;
}

void SetTreeItemImage(QTreeWidgetItem* item, int image) {
  // Rejects the -1 of an unknown state as well as indices past the strip; the item then keeps the
  // picture it has.
  if (!item || image < 0 || image >= kDevTreeImageCount) return;
  // An unchanged picture is not set again: each set repaints the item.
  const QVariant old = item->data(0, kRoleImage);
  // An item without a picture also reads as 0, so isValid is needed: without it, the first setting
  // of picture 0 would be taken for no change and the icon would stay empty.
  if (old.isValid() && old.toInt() == image) return;
  item->setData(0, kRoleImage, image);
  item->setIcon(0, GetDevTree()->Image(image));
}

QTreeWidgetItem* TreeRoot(QTreeWidget* tree) {
  return tree && tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
}

void SetTreeItemDev(QTreeWidgetItem* item, const DEV_INFO& dev) {
  SetKey(item, TreeItemKind::Device, dev.DevId, dev.DevName);
}

void SetTreeItemVss(QTreeWidgetItem* item, const VSS_DEV_ITEM& v) {
  SetKey(item, TreeItemKind::Vss, v.szNodeMac, v.szAddress, v.szName, v.nIndex);
}

// Writes one line per item, parents before children, with two spaces for each level: text, picture
// number in square brackets, kind and keys in braces, and a star when the item has children and is
// open. Collapsed items are followed as well, unlike in VisibleItems.
std::string DumpTree(QTreeWidget* tree) {
  std::string out;
  if (!tree) return out;
  std::function<void(QTreeWidgetItem*, int)> dump = [&](QTreeWidgetItem* it, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += TreeItemText(it);
    out += " [" + std::to_string(TreeItemImage(it)) + "]";
    switch (TreeItemKindOf(it)) {
      case TreeItemKind::Device: out += " {dev " + Key(it, kRoleKey1) + "/" + Key(it, kRoleKey2) + "}"; break;
      case TreeItemKind::Vss:
        out += " {vss " + Key(it, kRoleKey1) + "/" + Key(it, kRoleKey2) + "/" + Key(it, kRoleKey3) + "}";
        break;
      case TreeItemKind::Group: out += " {group " + Key(it, kRoleKey1) + "}"; break;
      case TreeItemKind::Scheme: out += " {scheme " + Key(it, kRoleKey1) + "}"; break;
      case TreeItemKind::UserGroup: out += " {usergroup " + Key(it, kRoleKey1) + "}"; break;
      case TreeItemKind::User: out += " {user " + Key(it, kRoleKey1) + "}"; break;
      case TreeItemKind::Role: out += " {role " + Key(it, kRoleKey1) + "}"; break;
      case TreeItemKind::None: break;
    }
    if (it->childCount() > 0 && it->isExpanded()) out += " *";
    out += "\n";
    for (int i = 0; i < it->childCount(); ++i) dump(it->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) dump(tree->topLevelItem(i), 0);
  return out;
}

// Visible means that every ancestor is expanded, not that the item is scrolled into view. The
// order is that of the screen from top to bottom, which SearchTree uses to find the next item.
std::vector<QTreeWidgetItem*> VisibleItems(QTreeWidget* tree) {
  std::vector<QTreeWidgetItem*> v;
  if (!tree) return v;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
    v.push_back(it);
    if (!it->isExpanded()) return;
    for (int i = 0; i < it->childCount(); ++i) walk(it->child(i));
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
  return v;
}

bool IsPlatformItem(const QTreeWidgetItem* item) {
  // Starts at the parent, so the "VSS" folder itself is not a platform item, while everything
  // beneath it is.
  for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
    if (p->text(0) == QLatin1String("VSS")) return true;
  return false;
}

CDevTree* GetDevTree() {
  static CDevTree* tree = new CDevTree;  // lives as long as the process
  return tree;
}

// Cuts one strip into tiles of 16 by 16 pixels: picture 2 starts at x = 32. If the strip cannot be
// loaded, gray tiles take its place, so m_ImageList has kDevTreeImageCount entries either way and
// the clamped index in Image stays within it.
CDevTree::CDevTree() {
  skin::InitSkinResources();
  QImage strip(QStringLiteral(":/BITMAP/143"));
  for (int i = 0; i < kDevTreeImageCount; ++i) {
    QImage tile = strip.isNull() ? QImage(16, 16, QImage::Format_RGB888) : strip.copy(i * 16, 0, 16, 16);
    if (strip.isNull()) tile.fill(Qt::gray);
    QPixmap pm = QPixmap::fromImage(tile);
    // Magenta marks the background of the strip; the mask makes those pixels transparent.
    pm.setMask(pm.createMaskFromColor(QColor(255, 0, 255)));
    m_ImageList.emplace_back(pm);
  }
}

const QIcon& CDevTree::Image(int index) const {
  return m_ImageList[static_cast<std::size_t>(std::clamp(index, 0, kDevTreeImageCount - 1))];
}

// The tree is used only when there is no parent, to make a top-level item. With a parent the new
// item joins it wherever it is, even in a folder not yet in any tree, which MakeVssServerFolder
// depends on. Qt's parent item then owns it.
QTreeWidgetItem* CDevTree::InsertItem(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text, int image) {
  QTreeWidgetItem* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
  it->setText(0, text);
  SetTreeItemImage(it, image);
  return it;
}

QTreeWidgetItem* CDevTree::InsertItem(QTreeWidget* tree, QTreeWidgetItem* parent, const std::string& gbkText,
                                      int image) {
  return InsertItem(tree, parent, Wide(gbkText.c_str()), image);
}

void CDevTree::ExpandAll(QTreeWidget* tree) {
  tree->expandAll();
  if (QTreeWidgetItem* root = TreeRoot(tree)) tree->scrollToItem(root, QAbstractItemView::PositionAtTop);
}

int CDevTree::InitDevTree(QTreeWidget* tree, int bFlag) {
  if (!tree) return 0;
  tree->clear();
  QTreeWidgetItem* root = InsertItem(tree, nullptr, LoadStr(324), kImgRoot);
  if (g_lstDevInfo.empty() && g_lstDevGroupInfo.empty()) {
    WriteLog(6, "CDevTree::InitDevTree(): g_lstDevInfo.size() == 0 && g_lstDevGroupInfo.size() == 0, init dev tree "
                "refused.");
    return 0;
  }
  std::string lastNode;
  QTreeWidgetItem* node = nullptr;
  // Decides whether types other than NVR, DVS and IPC are shown. Cameras always are, and recorders
  // follow their own rules below.
  const bool others = bFlag || (g_nCurPage == 3 && (g_nCfgPage == 0 || g_nCfgPage == 3 || g_nCfgPage == 4)) ||
                      g_nCurPage == 4;
  // Makes one pass over all devices for each group, so items stand in group order and then in list
  // order. A device whose GroupName matches no group gets no item.
  for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo) {
    QTreeWidgetItem* gi = InsertItem(tree, root, std::string(g.GroupName), kImgFolder);
    SetKey(gi, TreeItemKind::Group, g.GroupName);
    for (const DEV_INFO& d : g_lstDevInfo) {
      if (std::strcmp(d.GroupName, g.GroupName) != 0) continue;
      if (d.DevType == DEV_TYPE_NVR || d.DevType == DEV_TYPE_DVS) {
        // A new node starts whenever the id differs from the one before, so the records of one
        // recorder must stand next to each other: D1, D1, D2 gives two nodes, but D1, D2, D1 gives
        // three.
        if (lastNode != d.DevId) {
          lastNode = d.DevId;
          node = InsertItem(tree, gi, std::string(d.DevName[0] ? d.DevName : d.DevId), kImgRoot);
          SetTreeItemDev(node, d);
        }
        // An NVR record with channel number 0 is the recorder itself and gives only the node. A
        // DVS has no such record: the one that opens the node also gets a leaf, so both items then
        // carry the same key.
        QTreeWidgetItem* leaf = nullptr;
        if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel > 0 && node)
          leaf = InsertItem(tree, node, std::string(d.DevName), DevStateIcon(d));
        else if (d.DevType == DEV_TYPE_DVS && ShowChannels() && node)
          leaf = InsertItem(tree, node, ChannelLeafName(d.DevName), DevStateIcon(d));
        if (leaf) SetTreeItemDev(leaf, d);
      } else if (d.DevType == DEV_TYPE_IPC || others) {
        SetTreeItemDev(InsertItem(tree, gi, std::string(d.DevName), DevStateIcon(d)), d);
      }
    }
  }
  if (!g_lstVssInfo.empty()) {
    QTreeWidgetItem* vss = InsertItem(tree, root, QStringLiteral("VSS"), kImgFolder);
    for (const VSS_INFO& s : g_lstVssInfo) vss->addChild(MakeVssServerFolder(tree, s, false));
  }
  ExpandAll(tree);
  return 0;
}

// Starts the recursion with an empty path. parentIndex names the level to begin at;
// MakeVssServerFolder passes 0 for the server's top level.
void CDevTree::BuildVssSubTree(const std::list<VSS_KEPT_ITEM>* items, QTreeWidget* tree, QTreeWidgetItem* parent,
                               int parentIndex, bool bShowOffline) {
  if (!items || !tree) return;
  std::vector<int> path;
  BuildVssSubTreeAt(*items, tree, parent, parentIndex, bShowOffline, path);
}

// The list is flat, and nParentIndex links an item to the server it belongs to. Each call scans
// the whole list for one parent: with item 5 (kind 3, parent 0) and item 9 (parent 5), the call
// for 0 makes a folder for 5, and the call for 5 puts 9 into it. lastAddr and node belong to one
// call, so recorders of different levels do not mix.
void CDevTree::BuildVssSubTreeAt(const std::list<VSS_KEPT_ITEM>& items, QTreeWidget* tree, QTreeWidgetItem* parent,
                                 int parentIndex, bool bShowOffline, std::vector<int>& path) {
  std::string lastAddr;
  QTreeWidgetItem* node = nullptr;
  for (const VSS_KEPT_ITEM& k : items) {
    const VSS_DEV_ITEM& v = k.Item;
    if (v.nParentIndex != parentIndex) continue;
    const int icon = VssStateIcon(v.nState);
    // Governs leaves only. Folders and recorder nodes are made whatever their state, so a recorder
    // can appear with nothing below it.
    const bool leafOk = icon >= 0 && (v.nState != 0 || bShowOffline);
    if (v.nKind == 3) {
      QTreeWidgetItem* folder = InsertItem(tree, parent, std::string(v.szName), kImgFolder);
      // A peer's indices may form a cycle (or point at themselves): a server
      // already on the path, or a nesting beyond reason, is not entered again.
      if (std::find(path.begin(), path.end(), v.nIndex) != path.end() || v.nIndex == parentIndex ||
          static_cast<int>(path.size()) >= kMaxVssDepth)
        continue;
      // The path holds only the servers open above the current one. Taking the index off again
      // lets the same server be entered in another branch, while with the path 5, 7 a further item
      // 5 gets a folder that stays empty.
      path.push_back(v.nIndex);
      BuildVssSubTreeAt(items, tree, folder, v.nIndex, bShowOffline, path);
      path.pop_back();
    } else if (v.nKind == 0) {
      // Items of one address must be adjacent, as with the device ids in InitDevTree. For kind 0
      // the item that opens the node goes on to get a leaf as well.
      if (lastAddr != v.szAddress) {
        lastAddr = v.szAddress;
        node = InsertItem(tree, parent, std::string(v.szAddress), kImgRoot);
      }
      if (ShowChannels() && leafOk && node) SetTreeItemVss(InsertItem(tree, node, ChannelLeafName(v.szName), icon), v);
    } else if (v.nKind == 4) {
      // For kind 4 the first item of an address stands for the recorder: it gives the node its
      // name and gets no leaf. Only the items after it become channels.
      if (lastAddr != v.szAddress) {
        lastAddr = v.szAddress;
        node = InsertItem(tree, parent, std::string(v.szName), kImgRoot);
      } else if (ShowChannels() && leafOk && node) {
        SetTreeItemVss(InsertItem(tree, node, std::string(v.szName), icon), v);
      }
    } else if (leafOk) {
      SetTreeItemVss(InsertItem(tree, parent, std::string(v.szName), icon), v);
    }
  }
}

int CDevTree::BuildOnlineTree(QTreeWidget* tree, int bFlag) {
  if (!tree) return 0;
  tree->clear();
  QTreeWidgetItem* root = InsertItem(tree, nullptr, LoadStr(324), kImgRoot);
  QTreeWidgetItem* onF = InsertItem(tree, root, LoadStr(325), kImgFolder);
  QTreeWidgetItem* offF = InsertItem(tree, root, LoadStr(326), kImgFolder);
  // Leaves the two folders in place, without counts, when there is nothing to sort into them.
  if (g_lstDevInfo.empty() && g_lstDevGroupInfo.empty()) return 0;
  int on = 0, off = 0;
  std::string lastNode;
  QTreeWidgetItem* node = nullptr;
  const bool others = bFlag || (g_nCurPage == 3 && (g_nCfgPage == 0 || g_nCfgPage == 4)) || g_nCurPage == 4;
  for (const DEV_INFO& d : g_lstDevInfo) {
    const bool online = d.Online == 1;
    (online ? on : off) += 1;
    // Each record has been counted above, and an NVR channel is taken out again, so a recorder
    // counts once. An on-line NVR with four channels, one on-line camera and one off-line camera
    // give 2 and 1.
    if (d.DevType == DEV_TYPE_NVR) {
      // A channel by its number, not by a name with "Channel" in it.
      if (d.CurNVRChannel > 0) {
        (online ? on : off) -= 1;
        // The channel goes under the node opened last, so the recorder's own record must come
        // before its channels in the list. A channel met before any node gets no item.
        if (node) SetTreeItemDev(InsertItem(tree, node, std::string(d.DevName), online ? kImgOnline : kImgOffline), d);
      } else {
        node = InsertItem(tree, online ? onF : offF, std::string(d.DevId), kImgRoot);
        SetTreeItemDev(node, d);
      }
    } else if (d.DevType == DEV_TYPE_DVS) {
      if (lastNode != d.DevId) {
        lastNode = d.DevId;
        // The first record of the device picks the folder for the whole node; its later channels
        // follow it there even if their state differs, and show that state only by their picture.
        node = InsertItem(tree, online ? onF : offF, std::string(d.DevId), kImgRoot);
        SetTreeItemDev(node, d);
      }
      if (ShowChannels() && node) SetTreeItemDev(InsertItem(tree, node, ChannelLeafName(d.DevName), DevStateIcon(d)), d);
    } else if (d.DevType == DEV_TYPE_IPC || others) {
      const int icon = DevStateIcon(d);
      SetTreeItemDev(InsertItem(tree, icon == kImgOffline ? offF : onF, std::string(d.DevName), icon), d);
    }
  }
  // Written after the loop, when the counts are final.
  onF->setText(0, QStringLiteral("%1(%2)").arg(LoadStr(325)).arg(on));
  offF->setText(0, QStringLiteral("%1(%2)").arg(LoadStr(326)).arg(off));
  if (!g_lstVssInfo.empty()) {
    QTreeWidgetItem* vss = InsertItem(tree, root, QStringLiteral("VSS"), kImgFolder);
    for (const VSS_INFO& s : g_lstVssInfo) vss->addChild(MakeVssServerFolder(tree, s, true));
  }
  ExpandAll(tree);
  return 0;
}

// Unlike BuildVssSubTree this ignores nParentIndex: items of nested servers land in the same two
// folders, and a kind 3 item becomes a plain leaf. Off-line channels are shown too. Only an
// unknown state keeps an item from getting a leaf.
void CDevTree::BuildVssOnlineSubTree(const std::list<VSS_KEPT_ITEM>* items, QTreeWidget* tree,
                                     QTreeWidgetItem* onFolder, QTreeWidgetItem* offFolder) {
  if (!items || !tree) return;
  int on = 0, off = 0;
  std::string lastAddr;
  QTreeWidgetItem* node = nullptr;
  for (const VSS_KEPT_ITEM& k : *items) {
    const VSS_DEV_ITEM& v = k.Item;
    const int icon = VssStateIcon(v.nState);
    // A recorder counts once, its numbered channels not at all, while every kind 0 item counts by
    // itself. Only state 0 is off line for the count.
    if (!(v.nKind == 4 && KeptItemChannel(k) > 0)) (v.nState == 0 ? off : on) += 1;
    if (v.nKind == 4) {
      if (lastAddr != v.szAddress) {
        lastAddr = v.szAddress;
        node = InsertItem(tree, v.nState == 0 ? offFolder : onFolder, std::string(v.szAddress), kImgRoot);
      } else if (ShowChannels() && icon >= 0 && node) {
        SetTreeItemVss(InsertItem(tree, node, std::string(v.szName), icon), v);
      }
    } else if (v.nKind == 0) {
      if (lastAddr != v.szAddress) {
        lastAddr = v.szAddress;
        node = InsertItem(tree, v.nState == 1 ? onFolder : offFolder, std::string(v.szAddress), kImgRoot);
      }
      if (ShowChannels() && icon >= 0 && node) SetTreeItemVss(InsertItem(tree, node, ChannelLeafName(v.szName), icon), v);
    } else if (icon >= 0) {
      SetTreeItemVss(InsertItem(tree, v.nState == 0 ? offFolder : onFolder, std::string(v.szName), icon), v);
    }
  }
  onFolder->setText(0, QStringLiteral("%1(%2)").arg(LoadStr(325)).arg(on));
  offFolder->setText(0, QStringLiteral("%1(%2)").arg(LoadStr(326)).arg(off));
}

// The caller owns the returned folder until it adds it to the tree. It is given no key, only the
// server's login handle, by which SyncVssServer finds it again.
QTreeWidgetItem* CDevTree::MakeVssServerFolder(QTreeWidget* tree, const VSS_INFO& server, bool online) {
  // Made apart from the tree and put in with one insertion: items added one
  // by one to a shown tree each tell its view.
  auto* folder = new QTreeWidgetItem;
  folder->setText(0, Wide(server.DevName));
  SetTreeItemImage(folder, kImgFolder);
  folder->setData(0, devtree::kRoleServer, QVariant::fromValue<qulonglong>(server.hLogin));
  if (online) {
    QTreeWidgetItem* on = InsertItem(tree, folder, LoadStr(325), kImgFolder);
    QTreeWidgetItem* off = InsertItem(tree, folder, LoadStr(326), kImgFolder);
    BuildVssOnlineSubTree(server.pDevList, tree, on, off);
  } else {
    BuildVssSubTree(server.pDevList, tree, folder, 0, true);
  }
  return folder;
}

// Brings one server's folder in line with g_lstVssInfo. A server gone from the list loses its
// folder, and the "VSS" folder goes with the last one. A server still listed gets a newly built
// folder, at the old one's place or, if it had none, at the place its list order gives.
void CDevTree::SyncVssServer(QTreeWidget* tree, std::uintptr_t handle, bool online) {
  QTreeWidgetItem* root = TreeRoot(tree);
  if (!root) return;
  QTreeWidgetItem* vss = VssFolderOf(root);
  int at = -1;
  for (int i = 0; vss && i < vss->childCount() && at < 0; ++i)
    if (ServerOf(vss->child(i)) == handle) at = i;
  const VSS_INFO* server = nullptr;
  int before = 0;  // the servers listed before it that have a folder
  for (const VSS_INFO& s : g_lstVssInfo) {
    if (s.hLogin == handle) {
      server = &s;
      break;
    }
    for (int i = 0; vss && i < vss->childCount(); ++i)
      if (ServerOf(vss->child(i)) == s.hLogin) {
        ++before;
        break;
      }
  }
  if (!server) {
    // takeChild only detaches the item; the delete frees it with all its children. Pointers to
    // items below this folder are dead from here on.
    if (at >= 0) delete vss->takeChild(at);
    if (vss && g_lstVssInfo.empty()) delete root->takeChild(root->indexOfChild(vss));
    return;
  }
  if (!vss) {
    // The builders show no platform servers in a tree without devices or groups.
    if (g_lstDevInfo.empty() && g_lstDevGroupInfo.empty()) return;
    vss = InsertItem(tree, root, QStringLiteral("VSS"), kImgFolder);
    root->setExpanded(true);
  }
  QTreeWidgetItem* folder = MakeVssServerFolder(tree, *server, online);
  if (at >= 0) {
    delete vss->takeChild(at);
  } else {
    // With servers A, B, C in the list and folders for A and C, before is 1 and B goes between
    // them. The limit matters when two list entries share a handle: both would count the same
    // folder.
    at = std::min(before, vss->childCount());
  }
  vss->insertChild(at, folder);
  vss->setExpanded(true);
  // Expanded as a whole rebuild leaves it. The view lays itself out once,
  // later (expandRecursively asks for that): each expansion is only noted.
  QAbstractItemModel* model = tree->model();
  // Taken only after the insertion, because rows shift when a folder is added or replaced.
  const QModelIndex rootIndex = model->index(0, 0);
  const QModelIndex vssIndex = model->index(root->indexOfChild(vss), 0, rootIndex);
  const QModelIndex folderIndex = model->index(at, 0, vssIndex);
  // Depth 0 opens the folder alone; the function below opens the levels under it and skips rows
  // without children.
  tree->expandRecursively(folderIndex, 0);
  std::function<void(const QModelIndex&)> expand = [&](const QModelIndex& parent) {
    for (int row = 0, rows = model->rowCount(parent); row < rows; ++row) {
      const QModelIndex child = model->index(row, 0, parent);
      if (model->rowCount(child) == 0) continue;
      tree->expand(child);
      expand(child);
    }
  };
  expand(folderIndex);
}

// Gives each device leaf the picture of its record's present state. This also replaces an alarm
// picture set by SetDeviceAlarmIcon. The index is built once, so each leaf costs one look-up
// instead of a scan of the list.
int CDevTree::RefreshDeviceIcons(QTreeWidget* tree) {
  QTreeWidgetItem* root = TreeRoot(tree);
  if (!root) return 0;
  root->setExpanded(true);
  const DevRecordIndex index(g_lstDevInfo);
  LeafWalk(root, [&index](QTreeWidgetItem* leaf) {
    const DEV_INFO* d = index.Find(leaf);
    // Platform leaves and empty folders have no device record and keep their picture.
    if (!d) return true;
    if (d->DevType == DEV_TYPE_DVS && g_nCurPage == 3 && g_nCfgPage != 2) return true;
    // A recorder without channel items is itself a leaf here. It keeps the recorder picture
    // instead of a state, except when it is on line, watched and recorded at once.
    int icon;
    if (d->Online == 1 && d->Watching == 1 && d->Recording == 1) icon = kImgWatchedRecording;
    else if (d->DevType == DEV_TYPE_NVR && d->CurNVRChannel == 0) icon = kImgRoot;
    else icon = DevStateIcon(*d);
    SetTreeItemImage(leaf, icon);
    return true;
  });
  return 0;
}

namespace {

// Joins the four fields that TreeItemVss compares into one text, so that a hash map can match
// them. Items and leaves must both be keyed through this function.
std::string VssKey(const std::string& mac, const std::string& addr, const std::string& name, int index) {
  return mac + '\n' + addr + '\n' + name + '\n' + std::to_string(index);
}

std::string VssKey(const VSS_DEV_ITEM& v) { return VssKey(v.szNodeMac, v.szAddress, v.szName, v.nIndex); }

// Sets the picture of each platform leaf whose item is among the states
// (by node, address, name and index); one walk, one lookup per leaf.
void SetVssIcons(QTreeWidget* tree, const std::unordered_map<std::string, int>& stateByKey) {
  QTreeWidgetItem* vss = FindVssNode(tree);
  if (!vss || vss->childCount() == 0 || stateByKey.empty()) return;
  // The matches are gathered first, so that nothing is blocked or repainted when no leaf is
  // concerned.
  std::vector<std::pair<QTreeWidgetItem*, int>> pictures;
  LeafWalk(vss, [&](QTreeWidgetItem* leaf) {
    if (TreeItemKindOf(leaf) != TreeItemKind::Vss) return true;
    const auto it = stateByKey.find(VssKey(Key(leaf, kRoleKey1), Key(leaf, kRoleKey2), Key(leaf, kRoleKey3),
                                           leaf->data(0, kRoleIndex).toInt()));
    if (it != stateByKey.end()) pictures.emplace_back(leaf, VssStateIcon(it->second));
    return true;
  });
  if (pictures.empty()) return;
  // Only pictures change (no text, key or size): the model's per-item change
  // signals, which cost the view far more than the change itself when a
  // child's whole list flaps, are held back and the view painted once.
  {
    // This silences the model for every listener, DevItemIndex included, which is harmless only
    // because pictures are not part of its keys. A change of text or key, or an insertion, inside
    // this block would leave the view and the index out of date.
    const QSignalBlocker quiet(tree->model());
    for (const auto& [leaf, icon] : pictures) SetTreeItemImage(leaf, icon);
  }
  tree->viewport()->update();
}

}  // namespace

int CDevTree::RefreshVssIcons(QTreeWidget* tree) {
  std::unordered_map<std::string, int> states;
  for (const VSS_INFO& s : g_lstVssInfo)
    if (s.pDevList)
      for (const VSS_KEPT_ITEM& k : *s.pDevList) states.emplace(VssKey(k.Item), k.Item.nState);
  SetVssIcons(tree, states);
  return 0;
}

// Does the work of RefreshVssIcons for the given items only; leaves of other items keep their
// picture. The pointers must not be null and are not kept after the call.
int CDevTree::SetVssStateIcons(QTreeWidget* tree, const std::vector<const VSS_KEPT_ITEM*>& items) {
  std::unordered_map<std::string, int> states;
  for (const VSS_KEPT_ITEM* k : items) states.emplace(VssKey(k->Item), k->Item.nState);
  SetVssIcons(tree, states);
  return 0;
}

int CDevTree::SetDeviceAlarmIcon(QTreeWidget* tree, const DEV_INFO& dev, int, int bAlarm) {
  QTreeWidgetItem* root = TreeRoot(tree);
  if (!root) return 0;
  root->setExpanded(true);
  if (root->childCount() == 0) return -1;
  // With the channels switched off, only cameras carry the mark.
  if (dev.DevType != DEV_TYPE_IPC && !g_bShowChannels) return 0;
  // The items of that name (from the tree's index, not a walk) whose key
  // names this device: every recorder has a "Channel-2".
  for (QTreeWidgetItem* item : DevItemIndex::Of(tree)->Find(dev.DevName)) {
    if (item->childCount() > 0) continue;  // only leaves carry the mark
    if (item->data(0, kRoleKey1).toByteArray() != dev.DevId) continue;
    // The end of an alarm shows the state dev has now, not the picture from before the alarm.
    SetTreeItemImage(item, bAlarm ? kImgAlarm : DevStateIcon(dev));
  }
  return 0;
}

int CDevTree::SetVssAlarmIcon(QTreeWidget* tree, const VSS_DEV_ITEM& item, int bAlarm) {
  QTreeWidgetItem* vss = FindVssNode(tree);
  if (!vss || vss->childCount() == 0) return 0;
  // Two recorders of one child both have a "Channel-2": the item is known
  // by its node, its device's address, its name and its place.
  const std::string key = VssKey(item);
  LeafWalk(vss, [&](QTreeWidgetItem* leaf) {
    if (TreeItemKindOf(leaf) != TreeItemKind::Vss ||
        VssKey(Key(leaf, kRoleKey1), Key(leaf, kRoleKey2), Key(leaf, kRoleKey3), leaf->data(0, kRoleIndex).toInt()) != key)
      return true;
    const int icon = VssStateIcon(item.nState);
    // The state comes from the item passed in, so the caller must have updated nState before
    // ending an alarm.
    if (icon >= 0) SetTreeItemImage(leaf, bAlarm ? kImgAlarm : icon);
    return false;
  });
  return 0;
}

// Selects the next item whose text matches and returns 0, or -1 when none does. Repeated calls
// step through the matches. An empty query matches the very next item.
int CDevTree::SearchTree(QTreeWidget* tree, const char* query) {
  QTreeWidgetItem* root = TreeRoot(tree);
  if (!root || !query) return -1;
  root->setExpanded(true);
  // Opens the first two levels, so the search reaches the items in each group; what lies under
  // deeper collapsed items is not searched.
  for (int i = 0; i < root->childCount(); ++i) root->child(i)->setExpanded(true);
  const std::vector<QTreeWidgetItem*> vis = VisibleItems(tree);
  if (vis.empty()) return -1;
  std::size_t pos = 0;
  if (QTreeWidgetItem* cur = tree->currentItem()) {
    auto it = std::find(vis.begin(), vis.end(), cur);
    // Starts after the current item, or at the top when that is the last or is not visible. With
    // five items and the current one at 3, the order is 4, 0, 1, 2, 3: the current item comes
    // last, so it is found again only when nothing else matches.
    if (it != vis.end() && it + 1 != vis.end()) pos = static_cast<std::size_t>(it - vis.begin()) + 1;
  }
  const std::string q(query);
  for (std::size_t n = 0; n < vis.size(); ++n, pos = (pos + 1) % vis.size()) {
    const std::string text = TreeItemText(vis[pos]).substr(0, 1023);
    // Either test is enough: the match by pinyin initials, or the query as a plain part of the
    // text, compared byte by byte in GBK and with regard to case.
    if (PinyinInitialMatch(text, q, false, '*') || text.find(q) != std::string::npos) {
      tree->setCurrentItem(vis[pos]);
      tree->scrollToItem(vis[pos]);
      return 0;
    }
  }
  return -1;
}
