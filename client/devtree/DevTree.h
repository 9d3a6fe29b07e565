// The one builder of every tree control that shows devices, users, roles,
// record schemes or maps, with the shared 16 x 16 image list.
//
// Trees are always cleared and rebuilt from the lists. An item never keeps
// a pointer into a list: it carries a key (DevId and DevName of a device,
// node MAC / address / name / index of a platform item, the name of a group,
// scheme, user or role) and the TreeItem* functions below look the record up
// in the current lists, so an item that outlived its record yields null.
#pragma once

#include <QIcon>
#include <QString>

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ConfigRecords.h"
#include "app/ChannelNumber.h"

class QTreeWidget;
class QTreeWidgetItem;

// Device-tree pictures.
enum : int {
  kImgRoot = 0, kImgFolder = 1, kImgOffline = 2, kImgOnline = 3,
  kImgRecording = 6, kImgWatched = 7, kImgWatchedRecording = 10, kImgAlarm = 11,
};
constexpr int kDevTreeImageCount = 12;

// What an item's key names.
enum class TreeItemKind { None = 0, Device, Group, Vss, Scheme, UserGroup, User, Role };

// A map of the e-map view and a device placed on one (what the map list
// reads of the e-map page). A placement stands for its channel: the device
// id and number; one without an id (not bound yet) for its DevName.
struct MapTreeEntry { std::string name; std::string parent; };
struct MapDevEntry { std::string map; std::string dev; std::string devId; int channel = 0; };

int DevStateIcon(const DEV_INFO& dev);
// -1 for a state outside 0..4.
int VssStateIcon(int state);

TreeItemKind TreeItemKindOf(const QTreeWidgetItem* item);
DEV_INFO* TreeItemDev(const QTreeWidgetItem* item);

// The device records by their tree key (DevId and DevName), built once for a
// walk over many items so that each item finds its record at once. Valid
// while the device list keeps its records (no erase during the walk); the
// first record of a key wins, as the list walk finds it.
class DevRecordIndex {
 public:
  explicit DevRecordIndex(std::list<DEV_INFO>& devices);
  DEV_INFO* Find(const QTreeWidgetItem* item) const;

 private:
  std::unordered_map<std::string, DEV_INFO*> m_byKey;
};
VSS_KEPT_ITEM* TreeItemVss(const QTreeWidgetItem* item);
DEV_GROUP_INFO* TreeItemGroup(const QTreeWidgetItem* item);
REC_SCHEME_INFO* TreeItemScheme(const QTreeWidgetItem* item);
int TreeItemImage(const QTreeWidgetItem* item);
std::string TreeItemText(const QTreeWidgetItem* item);  // GBK
void SetTreeItemImage(QTreeWidgetItem* item, int image);
QTreeWidgetItem* TreeRoot(QTreeWidget* tree);
// Text dump of a tree: one line per item, two spaces per level, then
// "text [image] {key}" (no key for items without data); "*" marks expanded
// items with children.
std::string DumpTree(QTreeWidget* tree);
// The visible items in order (children of collapsed items left out).
std::vector<QTreeWidgetItem*> VisibleItems(QTreeWidget* tree);
bool IsPlatformItem(const QTreeWidgetItem* item);  // an ancestor is "VSS"

class CDevTree {
 public:
  CDevTree();
  virtual ~CDevTree() = default;

  const QIcon& Image(int index) const;
  int ImageCount() const { return static_cast<int>(m_ImageList.size()); }

  // Control objects of every channel (run once at start-up).
  int Init();

  int InitDevTree(QTreeWidget* tree, int bFlag);
  int BuildOnlineTree(QTreeWidget* tree, int bFlag);
  void BuildVssSubTree(const std::list<VSS_KEPT_ITEM>* items, QTreeWidget* tree, QTreeWidgetItem* parent,
                       int parentIndex, bool bShowOffline);
  void BuildVssOnlineSubTree(const std::list<VSS_KEPT_ITEM>* items, QTreeWidget* tree, QTreeWidgetItem* onFolder,
                             QTreeWidgetItem* offFolder);
  // The folder of the platform server with this login handle, in a tree
  // InitDevTree (online false) or BuildOnlineTree (online true) built, made
  // again from the server's kept list, or taken away when the server is no
  // longer kept; the rest of the tree stays as it is. The tree then shows
  // what a whole rebuild would show.
  void SyncVssServer(QTreeWidget* tree, std::uintptr_t handle, bool online);
  int RefreshDeviceIcons(QTreeWidget* tree);
  int RefreshVssIcons(QTreeWidget* tree);
  // The pictures of these platform items only, from their states.
  int SetVssStateIcons(QTreeWidget* tree, const std::vector<const VSS_KEPT_ITEM*>& items);
  // The alarm mark on the items of this record only (its DevId and name):
  // another recorder's channel of the same name keeps its picture.
  int SetDeviceAlarmIcon(QTreeWidget* tree, const DEV_INFO& dev, int, int bAlarm);
  // The alarm mark on the platform item of this kept item only (by node,
  // address, name and place in its server's list).
  int SetVssAlarmIcon(QTreeWidget* tree, const VSS_DEV_ITEM& item, int bAlarm);
  int SearchTree(QTreeWidget* tree, const char* query);

  int BuildUserTree(QTreeWidget* tree);
  int BuildRoleTree(QTreeWidget* tree);
  int BuildRecordSchemeTree(QTreeWidget* tree);
  int BuildDeviceList(QTreeWidget* tree);
  void BuildTourDevTree(QTreeWidget* tree);
  int BuildMapTree(QTreeWidget* tree, const std::vector<MapTreeEntry>& maps);
  QTreeWidgetItem* FindItemByText(QTreeWidget* tree, const char* text);
  int AddMapItem(QTreeWidget* tree, const char* name, const char* parent);
  // The maps that hold a placement of the channel take the alarm look.
  int SetMapAlarmIcon(QTreeWidget* tree, const std::vector<MapDevEntry>& placed, const DEV_INFO& dev, int,
                      int bAlarm);

  // Items made by the builders (public for the pane and the tests).
  QTreeWidgetItem* InsertItem(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text, int image);
  QTreeWidgetItem* InsertItem(QTreeWidget* tree, QTreeWidgetItem* parent, const std::string& gbkText, int image);

 private:
  void BuildVssSubTreeAt(const std::list<VSS_KEPT_ITEM>& items, QTreeWidget* tree, QTreeWidgetItem* parent,
                         int parentIndex, bool bShowOffline, std::vector<int>& path);
  static void ExpandAll(QTreeWidget* tree);
  // A server's folder with its items, not yet in the tree.
  QTreeWidgetItem* MakeVssServerFolder(QTreeWidget* tree, const VSS_INFO& server, bool online);

  std::vector<QIcon> m_ImageList;
};

CDevTree* GetDevTree();

// Marks item as carrying a record of the lists (by key).
void SetTreeItemDev(QTreeWidgetItem* item, const DEV_INFO& dev);
void SetTreeItemVss(QTreeWidgetItem* item, const VSS_DEV_ITEM& vss);
