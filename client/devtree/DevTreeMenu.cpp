// The device tree's context menus and the group commands of the device list
// pane: sort, delete all, move up and down, and the cloud alias.
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTreeWidget>

#include <cstring>
#include <mutex>
#include <system_error>

#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ChannelFileName.h"
#include "app/DevInfoFile.h"
#include "app/DeviceLabel.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/PageGlobals.h"
#include "app/StrFunc.h"
#include "live/RtspEvents.h"
#include "cloud/CloudHttp.h"
#include "devtree/ControlObjects.h"
#include "devtree/DeviceListDlg.h"
#include "devtree/RenameDlg.h"
#include "platform/MessageWindow.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "platform/WorkerThread.h"
#include "ui/ResMsgDlg.h"

namespace {

// The cloud rename's answer, posted by its worker to the pane.
constexpr UINT kMsgRenameDone = WM_USER + 1;

struct RenameAnswer {
  int result = -1;
  std::string devId;
  std::string name;  // GBK, as the record keeps it
};

// True for a recorder's channel, numbered from 1, and false for the recorder's own record. Sorting
// puts the channels behind that head, and the rename and move menus are not offered on them.
bool IsNvrChannel(const DEV_INFO& d) { return d.DevType == DEV_TYPE_NVR && d.CurNVRChannel > 0; }

// Inserts r into the sorted list by name, after equal names.
void InsertByName(std::list<DEV_INFO>& out, const DEV_INFO& r, bool desc) {
  auto it = out.begin();
  for (; it != out.end(); ++it) {
    const int c = std::strcmp(it->DevName, r.DevName);
    // Ascending stops at the first greater name, descending at the first smaller one: a second b
    // goes before c in a, b, c and before a in c, b, a.
    if (desc ? c < 0 : c > 0) break;
  }
  out.insert(it, r);
}

}  // namespace

bool DevListHost::AskNewName(std::string& name) {
  CDlgModifyName dlg(&name);
  return dlg.exec() == QDialog::Accepted;
}

DevListHost::CloudRename DevListHost::CloudRenameFunction() {
  // The function returned captures nothing of the host, so the rename worker can run it even after
  // the pane and its host are gone.
  return [](const std::string& devId, const std::string& utf8Name, const std::string& login,
            const std::string& password) {
    return ::CloudSetDevName(devId.c_str(), utf8Name.c_str(), login.c_str(), password.c_str(), 0);
  };
}

// Picks a menu from page, login and tree level, {} meaning none: {344, 0} for a group, {344, 1}
// for moving a device, {344, 2} for renaming, {210, 1} for playing. It also prepares the command:
// setCurrentItem marks the row that sort, delete, move and rename read back, m_strRenameName fills
// the rename dialog, and m_hContextItem is what OnAutoPlayGroup plays.
CDeviceListDlg::MenuChoice CDeviceListDlg::ChooseMenu(QTreeWidgetItem* hit) {
  QTreeWidgetItem* root = TreeRoot(m_tree);
  if (g_nLoginType == 1 && g_nCurPage == 0) {
    if (!hit || hit == root) return {};
    m_tree->setCurrentItem(hit);
    m_strRenameName = TreeItemText(hit);
    if (hit->parent() == root) return {};
    const DEV_INFO* d = TreeItemDev(hit);
    if (!d || IsNvrChannel(*d)) return {};
    return {344, 2};
  }
  if (g_nCurPage == 3 && g_nCfgPage == 0) {
    if (!hit || hit == root) return {};
    m_tree->setCurrentItem(hit);
    if (hit->parent() == root) {
      const std::string text = TreeItemText(hit);
      for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo)
        if (text == g.GroupName) return {344, 0};
    }
    const DEV_INFO* d = TreeItemDev(hit);
    if (!d || IsNvrChannel(*d)) return {};
    return {344, 1};
  }
  if (g_nCurPage != 0 || !hit || hit->childCount() == 0) return {};
  const bool platform = IsPlatformItem(hit);
  if (hit->parent() != root && !platform) return {};
  if (hit->text(0) == QLatin1String("VSS")) return {};
  // For nested folders VSS > A > B > C, the online view accepts B and refuses A, directly under
  // VSS, and C, three levels under it. The other views accept A alone.
  if (platform) {
    const bool server = hit->parent() && hit->parent()->text(0) == QLatin1String("VSS");
    if (m_nView == kViewOnline) {
      const QTreeWidgetItem* up3 = hit->parent() && hit->parent()->parent() ? hit->parent()->parent()->parent() : nullptr;
      if (server || (up3 && up3->text(0) == QLatin1String("VSS"))) return {};
    } else if (!server) {
      return {};
    }
  }
  m_hContextItem = hit;
  return {210, 1};
}

void CDeviceListDlg::OnRClickTree(QTreeWidgetItem* hit, QPoint global) {
  const MenuChoice c = ChooseMenu(hit);
  if (!c.menu) return;
  QMenu menu(this);
  if (c.menu == 210) {
    connect(menu.addAction(LoadStr(869)), &QAction::triggered, this, [this] { OnAutoPlayGroup(); });
  } else if (c.sub == 0) {
    connect(menu.addAction(LoadStr(1473)), &QAction::triggered, this, [this] { OnSortAsc(); });
    connect(menu.addAction(LoadStr(1474)), &QAction::triggered, this, [this] { OnSortDesc(); });
    connect(menu.addAction(LoadStr(1475)), &QAction::triggered, this, [this] { OnDeleteGroupDevs(); });
  } else if (c.sub == 1) {
    connect(menu.addAction(LoadStr(1483)), &QAction::triggered, this, [this] { OnMoveUp(); });
    connect(menu.addAction(LoadStr(1484)), &QAction::triggered, this, [this] { OnMoveDown(); });
  } else {
    connect(menu.addAction(LoadStr(1485)), &QAction::triggered, this, [this] { OnRename(); });
  }
  menu.exec(global);
}

void CDeviceListDlg::SaveAndRebuild() {
  // A cloud login's list came from the account, not from the device file:
  // it is never written over the local file.
  if (g_nLoginType == 0) SaveDevInfo();
  m_host->RebuildAllDevTrees();
}

// Takes the group's records out of g_lstDevInfo, orders them and appends them at the list's end.
// Devices are sorted by name first; recorder channels and further DVS streams are then set in by
// DevId, so desc turns the devices round while a recorder's channels still run 1, 2, 3. The caller
// holds g_csConfig. Records are copied and the old ones erased, so pointers to them die here.
int CDeviceListDlg::SortGroupDevices(const std::string& group, bool desc) {
  std::list<DEV_INFO> nvrCh, dvsCh, sorted;
  int moved = 0;
  for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
    if (group != it->GroupName) {
      ++it;
      continue;
    }
    if (IsNvrChannel(*it)) nvrCh.push_back(*it);
    else if (it->DevType == DEV_TYPE_DVS && !std::strstr(it->DevName, "Stream1")) dvsCh.push_back(*it);
    else InsertByName(sorted, *it, desc);
    it = g_lstDevInfo.erase(it);
    ++moved;
  }
  auto placeAfterHead = [&sorted](const DEV_INFO& r, auto lower) {
    // Finds the first record with r's DevId, then steps past those that sort before r. With
    // channels 0, 1 and 3 in place, channel 2 passes 0 and 1 and goes in before 3.
    auto it = sorted.begin();
    while (it != sorted.end() && std::strcmp(it->DevId, r.DevId) != 0) ++it;
    if (it == sorted.end()) {
      sorted.push_back(r);  // its recorder or first stream is not in the group: kept at the end
      return;
    }
    while (it != sorted.end() && !std::strcmp(it->DevId, r.DevId) && lower(*it, r)) ++it;
    sorted.insert(it, r);
  };
  for (const DEV_INFO& r : nvrCh)
    placeAfterHead(r, [](const DEV_INFO& a, const DEV_INFO& b) { return a.CurNVRChannel < b.CurNVRChannel; });
  for (const DEV_INFO& r : dvsCh)
    placeAfterHead(r, [](const DEV_INFO& a, const DEV_INFO& b) { return std::strcmp(a.DevName, b.DevName) < 0; });
  g_lstDevInfo.splice(g_lstDevInfo.end(), sorted);
  return moved;
}

void CDeviceListDlg::OnSortAsc() {
  QTreeWidgetItem* sel = m_tree->currentItem();
  if (!sel) return;
  int moved;
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    moved = SortGroupDevices(TreeItemText(sel), false);
  }
  // Zero means no record carries the group's name; a group already in order still counts its
  // records and is saved again.
  if (moved > 0) SaveAndRebuild();
}

void CDeviceListDlg::OnSortDesc() {
  QTreeWidgetItem* sel = m_tree->currentItem();
  if (!sel) return;
  int moved;
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    moved = SortGroupDevices(TreeItemText(sel), true);
  }
  if (moved > 0) SaveAndRebuild();
}

void CDeviceListDlg::OnDeleteGroupDevs() {
  QTreeWidgetItem* sel = m_tree->currentItem();
  if (!sel) return;
  const std::string group = TreeItemText(sel);
  bool busy = false;
  // A device is busy when it is watched, recording by hand or has an open main stream (StreamId
  // not 0). Nothing has been changed yet, so a refusal leaves the group whole.
  DeviceRegistry::Shared().ForEachLocked([&](const DEV_INFO& d) {
    if (group == d.GroupName &&
        (d.Watching || (d.MainStream && (d.MainStream->m_bManualRec || d.MainStream->StreamId != 0))))
      busy = true;
  });
  if (busy && !m_host->ConfirmDeleteBusy()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::list<DEV_INFO> nvrs, others;
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (;;) {
      auto it = g_lstDevInfo.begin();
      while (it != g_lstDevInfo.end() && !(group == it->GroupName && it->DevType != DEV_TYPE_PLATFORM)) ++it;
      if (it == g_lstDevInfo.end()) break;
      DEV_INFO& d = *it;
      // The order matters: viewing and recording stop while the stream objects still exist,
      // ReleaseChannelObjects then frees them, and the record is copied to nvrs or others before
      // the erase ends d.
      if (d.Watching) m_host->StopWatch(&d);
      const char* names[2] = {"RtspEvent1", "RtspEvent2"};
      CRtspEvents* streams[2] = {d.MainStream, d.SubStream};
      for (int i = 0; i < 2; ++i) {
        CRtspEvents* s = streams[i];
        if (!s || s->StreamId == 0) continue;
        if (s->m_bRecording) {
          WriteLog(6, "CSettingDevInfoDlg::OnBnClickedBtnDevDel(): %s Stop Record, DevName=%s", names[i], d.DevName);
          s->StopRecord();
        }
        if (!s->m_bRenderMedia)
          WriteLog(6, "CSettingDevInfoDlg::OnBnClickedBtnDevDel(): %s Stop decoder delete stream id=%d, DevName=%s",
                   names[i], s->StreamId.load(), d.DevName);
      }
      d.Recording = 0;
      d.AlarmScheme = nullptr;
      std::memset(d.AlarmSchemeName, 0, sizeof d.AlarmSchemeName);
      m_host->ForgetDevice(d.IPAddr);
      // Every removed channel frees its stream objects and leaves the device control.
      ReleaseChannelObjects(d);
      m_host->RemoveMapDevice(d);
      (d.DevType == DEV_TYPE_NVR ? nvrs : others).push_back(d);
      g_lstDevInfo.erase(it);
    }
  }
  QApplication::restoreOverrideCursor();
  // One notice covers all recorders, while other devices are reported one by one from the copies,
  // as their records are gone by now. Both run after g_csConfig is released.
  if (!nvrs.empty()) m_host->NotifyUpdateDeviceList();
  // Platform parents know a local channel by "<node MAC>:<address>" and its
  // whole channel number.
  for (const DEV_INFO& d : others)
    m_host->ReportDeviceState(m_host->LocalMac() + ":" + d.IPAddr, DeviceRegistry::ChannelOf(d), 0);
  if (!nvrs.empty() || !others.empty()) {
    SaveAndRebuild();
    ShowMsg(610);
  }
}

// Moves all records with the selected DevId, a recorder together with its channels, past one
// neighbouring block. Returns -1 with no device selected, 1 when a move up finds the block already
// first, else 0, on which the callers save and rebuild. A recorder's channel row also gives 0 and
// stays where it is.
int CDeviceListDlg::MoveDeviceBlock(bool up) {
  QTreeWidgetItem* sel = m_tree->currentItem();
  const DEV_INFO* selDev = TreeItemDev(sel);
  if (!selDev) return -1;
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  if (selDev->DevType == DEV_TYPE_NVR && selDev->CurNVRChannel != 0) return 0;
  // Copied as text, because the loop below erases the records that carry this DevId.
  const std::string id = selDev->DevId;
  std::list<DEV_INFO> block;
  std::string prevId, nextId;
  bool first = true;
  for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
    if (id != it->DevId) {
      ++it;
      continue;
    }
    if (up) {
      if (it == g_lstDevInfo.begin()) {
        g_lstDevInfo.splice(it, block);  // nothing moves
        return 1;
      }
      if (first) prevId = std::prev(it)->DevId;
    } else {
      auto next = std::next(it);
      // Rewritten for each record of the block, so what remains is the DevId that follows its last
      // one.
      nextId = next != g_lstDevInfo.end() ? next->DevId : std::string();
    }
    first = false;
    block.push_back(*it);
    it = g_lstDevInfo.erase(it);
  }
  if (block.empty()) return 0;
  if (!up) {
    // Down goes behind the whole next block: from A A B B C, moving A leaves B B C, passes both B
    // and gives B B A A C.
    auto it = g_lstDevInfo.begin();
    // Find where the block stood: the first record of the next block.
    while (it != g_lstDevInfo.end() && nextId != it->DevId) ++it;
    while (it != g_lstDevInfo.end() && nextId == it->DevId) ++it;
    g_lstDevInfo.splice(it, block);
  } else {
    // Up goes in front of the first record of the block above: from A A B B C, moving B gives B B
    // A A C.
    auto it = g_lstDevInfo.begin();
    while (it != g_lstDevInfo.end() && prevId != it->DevId) ++it;
    g_lstDevInfo.splice(it, block);
  }
  return 0;
}

int CDeviceListDlg::OnMoveUp() {
  const int r = MoveDeviceBlock(true);
  if (r == 0) SaveAndRebuild();
  return r;
}

int CDeviceListDlg::OnMoveDown() {
  const int r = MoveDeviceBlock(false);
  if (r == 0) SaveAndRebuild();
  return r;
}

// Asks the cloud service first; the local name changes in OnRenameDone, once the service has
// agreed. One rename runs at a time: m_bRenaming turns away another until the answer is in.
void CDeviceListDlg::OnRename() {
  if (m_bRenaming) return;
  std::string name = m_strRenameName.substr(0, 255);
  if (!m_host->AskNewName(name)) return;
  QString wide;
  AnsiToWide(name, wide);
  std::string utf8 = wide.toUtf8().toStdString();
  if (utf8.size() > 255) utf8.resize(255);
  // Read after the dialog and not before: its event loop may have let the tree be rebuilt, which
  // would leave an earlier item pointer dangling.
  const DEV_INFO* sel = TreeItemDev(m_tree->currentItem());
  if (!sel) return;
  // The same rule as the device page's: no name under which another
  // device's recordings and alarm logs are kept.
  if (const DEV_INFO* owner = DeviceRegistry::Shared().FileNameOwner(
          ChannelFileName(sel->DevId, name.c_str(), sel->DevType), sel->DevId)) {
    m_nLastMessage = kStrNameSharesFiles;
    m_pMsgBox->ShowMessage(LoadStr(kStrNameSharesFiles).arg(GbkToWide(name), GbkToWide(DeviceLabel(*owner))), 2);
    return;
  }
  DevListHost::CloudRename rename = m_host->CloudRenameFunction();
  if (!rename) return;
  if (!m_renameWnd)
    m_renameWnd = std::make_unique<platform::MessageWindow>([this](UINT msg, WPARAM, platform::Payload& p) -> LRESULT {
      if (msg == kMsgRenameDone)
        if (const RenameAnswer* a = p.Get<RenameAnswer>()) OnRenameDone(a->result, a->devId, a->name);
      return 0;
    });
  // The web server may take its time: the exchange and the reading of its
  // answer run on a worker that owns copies of what it sends.
  const platform::HWND hwnd = m_renameWnd->Hwnd();
  const std::string devId = sel->DevId, login = sel->LoginName, password = sel->LoginPsw;
  if (m_renameWorker) m_renameWorker->WaitFinished(500);  // posted its answer: past its end
  try {
    // The lambda captures locals by value and not the pane, so the worker can go on after the pane
    // is gone; its answer comes back as a message to hwnd.
    m_renameWorker = std::make_unique<platform::WorkerThread>([=] {
      RenameAnswer a;
      a.result = rename(devId, utf8, login, password);
      a.devId = devId;
      a.name = name;
      PostMessage(hwnd, kMsgRenameDone, 0, platform::Payload::Make(std::move(a)));
    });
  } catch (const std::system_error& e) {
    WriteLog(-2, "CDeviceListDlg: no thread for the cloud rename (%s).", e.what());
    return;
  }
  // Set once the thread runs, so a failed start does not block the next attempt.
  m_bRenaming = true;
  setCursor(Qt::BusyCursor);
}

void CDeviceListDlg::OnRenameDone(int result, const std::string& devId, const std::string& name) {
  // Cleared before the result is looked at, so a refused rename can be tried again.
  m_bRenaming = false;
  unsetCursor();
  if (result != 0) return;  // the service kept the old name
  m_host->RenameDevice(devId, name);
  RebuildTree();
}

// Plays what lies below the row kept in m_hContextItem, which ChooseMenu or SelectGroupByName sets
// and a rebuild clears. Platform channels go through OpenVssChannel; device records go through
// AddWatch, filling the main grid and then the extended ones.
void CDeviceListDlg::OnAutoPlayGroup() {
  if (g_nCurPage != 0 || !m_hContextItem) return;
  QTreeWidgetItem* ctx = m_hContextItem;
  if (IsPlatformItem(ctx)) {
    const int limit = m_host->StopAllPanesForVss();
    int n = 0;
    auto open = [&](QTreeWidgetItem* it) {
      VSS_KEPT_ITEM* k = TreeItemVss(it);
      if (!k || k->Item.nState == 0) return;
      OpenVssChannel(*k, false);
      m_host->Pause(5);
      ++n;
    };
    for (int i = 0; i < ctx->childCount() && n < limit; ++i) {
      if (m_host->IsMemoryOverLimit()) {
        ShowMsg(1424);
        return;
      }
      QTreeWidgetItem* c = ctx->child(i);
      if (c->childCount() > 0)
        for (int j = 0; j < c->childCount(); ++j) open(c->child(j));
      else
        open(c);
    }
    return;
  }
  int grid = 0, pane = 0;
  bool full = false;
  // Places one record: on across the grids while the pane lies beyond a
  // grid's layout; the command ends when the third extended grid is full.
  auto place = [&](DEV_INFO* d) {
    for (;;) {
      if (grid > 0 && (g_nMonitorMode == 0 || !m_host->GridExists(grid))) return;  // left out
      const int r = m_host->AddWatch(grid, pane, d);
      // An answer other than -100 uses the pane up. With four panes in grid 0, the fifth record
      // gets -100 at pane 4 and is tried again at pane 0 of grid 1.
      if (r != -100) {
        ++pane;
        return;
      }
      if (grid == 3) {
        full = true;
        return;
      }
      ++grid;
      pane = 0;
    }
  };
  auto firstByName = [](const char* name) { return DeviceRegistry::Shared().FindByName(name); };
  for (int i = 0; i < ctx->childCount() && !full; ++i) {
    QTreeWidgetItem* c = ctx->child(i);
    DEV_INFO* d = TreeItemDev(c);
    if (!d) continue;
    if (m_host->IsMemoryOverLimit()) {
      ShowMsg(1424);
      return;
    }
    // Under a cloud login, one row without login name or password ends the whole command; rows
    // placed before it stay.
    if (g_nLoginType == 1 && (!d->LoginName[0] || !d->LoginPsw[0])) {
      ShowMsg(1432);
      return;
    }
    if (d->DevType == DEV_TYPE_DVS || d->DevType == DEV_TYPE_NVR) {
      // A recorder or DVS row is not played itself: its online channel rows are, provided the
      // registry finds a record of that name.
      for (int j = 0; j < c->childCount() && !full; ++j) {
        DEV_INFO* r = TreeItemDev(c->child(j));
        if (r && firstByName(r->DevName) && r->Online == 1) place(r);
      }
    } else if (DEV_INFO* f = firstByName(d->DevName); f && f->Online == 1) {
      if (f->DevType == DEV_TYPE_IPC) std::memcpy(f->Resolution, f->DefRes, sizeof f->DefRes);
      place(d);
    }
  }
}
