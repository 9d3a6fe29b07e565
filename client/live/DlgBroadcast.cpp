/*
 * Lets the operator choose which devices receive the voice broadcast and with which codec. Add and
 * Remove change only the rows of the broadcast tree; OnBnClickedOk turns those rows into
 * m_lstBroadcast, sets m_nCodec and passes both choices to the background saver. Tree rows carry a
 * device's id and name, and the full record is looked up again in g_lstDevInfo under g_csConfig
 * whenever it is needed. Both parts are compared, because the channels of a recorder share one id.
 */
#include "live/DlgBroadcast.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <cstring>

#include "app/DeviceLabel.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "live/VideoToolbarDlg.h"
#include "platform/StringTable.h"

namespace {

// These roles hold DevId and DevName as raw bytes, apart from the visible label, so they can be
// compared with the device records without any conversion.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;

QString FromGbk(const std::string& s) {
  QString w;
  AnsiToWide(s, w);
  return w;
}

// A recorder's own record has channel 0. It is kept out of the tree and the list; its channels
// stand there instead.
bool IsNvrParent(const DEV_INFO& d) { return d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0; }
bool IsDecoder(const DEV_INFO& d) { return d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_MULTI_DECODER; }

std::string ItemId(const QTreeWidgetItem* item) { return item->data(0, kIdRole).toByteArray().toStdString(); }
std::string ItemName(const QTreeWidgetItem* item) { return item->data(0, kNameRole).toByteArray().toStdString(); }

QTreeWidget* MakeTree(QWidget* parent, QRect where) {
  auto* tree = new QTreeWidget(parent);
  tree->setHeaderHidden(true);
  tree->setRootIsDecorated(true);
  tree->setUniformRowHeights(true);
  tree->setStyleSheet("QTreeView::item { height: 20px; }");
  tree->setGeometry(where);
  return tree;
}

}  // namespace

CDlgBroadcast::CDlgBroadcast(QWidget* parent, std::function<void(const QString&)> tell)
    : QWidget(parent), m_fnShowMessage(std::move(tell)) {
  setObjectName("CDlgBroadcast");
  OnInitDialog();
}

CDlgBroadcast::~CDlgBroadcast() = default;

// The order of the tests matters: an offline device gets 2 whatever its other flags say, and the
// test for both flags must come before the single ones, or a device watched and recorded would get
// 7 instead of 10.
int CDlgBroadcast::StateImage(const DEV_INFO& d) {
  if (!d.Online) return 2;
  if (d.Watching && d.Recording) return 10;
  if (d.Watching) return 7;
  if (d.Recording) return 6;
  return 3;
}

void CDlgBroadcast::OnInitDialog() {
  m_treeBroadcast = MakeTree(this, QRect(10, 30, 250, 360));
  m_treeDevice = MakeTree(this, QRect(340, 30, 250, 360));
  m_treeBroadcast->setObjectName("broadcastTree");
  m_treeDevice->setObjectName("deviceTree");
  // This root is made once and kept; later only its children change. The device tree differs:
  // FillDeviceTree makes its root anew each time.
  m_rootBroadcast = new QTreeWidgetItem(m_treeBroadcast, QStringList(LoadStr(766)));
  m_rootBroadcast->setCheckState(0, Qt::Unchecked);
  for (QTreeWidget* tree : {m_treeBroadcast, m_treeDevice}) {
    tree->viewport()->installEventFilter(this);
    connect(tree, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item) { OnTreeClicked(item); });
  }

  auto* over1 = new QLabel(LoadStr(1076), this);   // 1374
  over1->setGeometry(10, 8, 250, 20);
  auto* over2 = new QLabel(LoadStr(1077), this);   // 1375
  over2->setGeometry(340, 8, 250, 20);
  auto* add = new QPushButton(LoadStr(764), this);   // 1144
  add->setObjectName("add");
  add->setGeometry(268, 150, 64, 26);
  auto* remove = new QPushButton(LoadStr(765), this);   // 1145
  remove->setObjectName("remove");
  remove->setGeometry(268, 190, 64, 26);
  connect(add, &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnBnClickedRemove(); });

  auto* group = new QGroupBox(LoadStr(1070), this);   // 1386
  group->setGeometry(10, 400, 580, 56);
  auto* format = new QLabel(LoadStr(1071), group);   // 1387
  format->setGeometry(12, 24, 120, 20);
  m_radioG711 = new QRadioButton("G711", group);
  m_radioG711->setGeometry(140, 24, 80, 20);
  m_radioAac = new QRadioButton("AAC", group);
  m_radioAac->setGeometry(230, 24, 80, 20);
  m_radioG711->setChecked(true);
  // The channel and sampling-rate choices stay hidden: the format follows
  // from the codec alone.

  auto* ok = new QPushButton(LoadStr(1065), this);   // 1000
  ok->setObjectName("ok");
  ok->setGeometry(510, 466, 80, 26);
  connect(ok, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });

  FillDeviceTree();
  // The list is there for the toolbar from the start.
  LoadBroadcastInfo();
}

QTreeWidgetItem* CDlgBroadcast::AddDeviceItem(QTreeWidgetItem* parent, const DEV_INFO& d) {
  auto* item = new QTreeWidgetItem(parent, QStringList(FromGbk(DeviceLabel(d))));
  // QByteArray copies the text, so the row does not depend on the record after the lock is
  // released.
  item->setData(0, kIdRole, QByteArray(d.DevId));
  item->setData(0, kNameRole, QByteArray(d.DevName));
  item->setCheckState(0, Qt::Unchecked);
  if (m_fnIcon) item->setIcon(0, m_fnIcon(StateImage(d)));
  return item;
}

void CDlgBroadcast::LoadBroadcastInfo() {
  m_lstBroadcast.clear();
  BroadcastInfo info;
  // The leading :: selects the free function that reads the file; without it the name would mean
  // this method.
  const ConfigLoad loaded = ::LoadBroadcastInfo(info);
  if (loaded == ConfigLoad::SetAside && m_fnShowMessage) {
    for (const SetAsideFile& f : TakeUntoldSetAside())
      m_fnShowMessage(LoadStr(39010).arg(QString::fromStdString(f.original), QString::fromStdString(f.kept)));
  }
  if (info.audio >= 0) {
    // The file and m_nCodec count in opposite ways: audio 1 is G.711 and codec 0, audio 0 is AAC
    // and codec 1. At -1 the present choice stays.
    m_nCodec = info.audio ? 0 : 1;
    (info.audio ? m_radioG711 : m_radioAac)->setChecked(true);
  }
  // Locked only after the file is read and the message shown, so neither holds up other users of
  // the device list.
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (const auto& [id, name] : info.devices) {
    // The record of that id and name: a recorder's channels share its id.
    for (const DEV_INFO& d : g_lstDevInfo) {
      if (id != d.DevId || name != d.DevName || IsNvrParent(d)) continue;
      // The whole record is taken in the order of the file. An entry without a matching device is
      // skipped without a message.
      m_lstBroadcast.push_back(d);
      break;
    }
  }
}

void CDlgBroadcast::FillDeviceTree() {
  // Deletes the old rows with their check marks, so pointers to them must not be kept across this
  // call.
  m_treeDevice->clear();
  auto* root = new QTreeWidgetItem(m_treeDevice, QStringList(LoadStr(766)));
  root->setCheckState(0, Qt::Unchecked);
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (const DEV_INFO& d : g_lstDevInfo)
    if (!IsDecoder(d) && !IsNvrParent(d)) AddDeviceItem(root, d);
  m_treeDevice->expandAll();
}

void CDlgBroadcast::FillBroadcastTree() {
  // takeChildren only detaches the rows and hands them over, so they have to be deleted here.
  qDeleteAll(m_rootBroadcast->takeChildren());
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (const DEV_INFO& entry : m_lstBroadcast)
    for (const DEV_INFO& d : g_lstDevInfo)
      if (!std::strcmp(entry.DevId, d.DevId) && !std::strcmp(entry.DevName, d.DevName)) {
        // The row is built from the current record, not from the stored entry, so its icon shows
        // the present state.
        AddDeviceItem(m_rootBroadcast, d);
        break;
      }
  m_treeBroadcast->expandAll();
}

void CDlgBroadcast::OnTreeClicked(QTreeWidgetItem* item) {
  if (!item) return;
  item->treeWidget()->setCurrentItem(item);
  // A parent's children take the state the parent is about to get.
  const Qt::CheckState next = item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
  // Sets only the children; the item's own mark is left to the tree. Pressing an unchecked root
  // checks its devices, and a device row has no children, so nothing happens here for it.
  for (int i = 0; i < item->childCount(); ++i) item->child(i)->setCheckState(0, next);
}

bool CDlgBroadcast::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CDlgBroadcast::OnBnClickedAdd() {
  QTreeWidgetItem* root = m_treeDevice->topLevelItem(0);
  if (!root) return;
  for (int i = 0; i < root->childCount(); ++i) {
    QTreeWidgetItem* item = root->child(i);
    if (item->checkState(0) != Qt::Checked) continue;
    bool there = false;
    for (int j = 0; j < m_rootBroadcast->childCount() && !there; ++j)
      there = ItemId(m_rootBroadcast->child(j)) == ItemId(item) && ItemName(m_rootBroadcast->child(j)) == ItemName(item);
    // A device already in the broadcast tree is not added twice.
    if (there) continue;
    auto* copy = item->clone();
    // The clone takes over the check mark as well; cleared, it is not caught by the next Remove.
    copy->setCheckState(0, Qt::Unchecked);
    m_rootBroadcast->addChild(copy);
  }
  m_treeBroadcast->expandAll();
}

void CDlgBroadcast::OnBnClickedRemove() {
  // Counts down because taking a child shifts those after it. takeChild gives up ownership, so the
  // row is deleted here.
  for (int i = m_rootBroadcast->childCount() - 1; i >= 0; --i)
    if (m_rootBroadcast->child(i)->checkState(0) == Qt::Checked) delete m_rootBroadcast->takeChild(i);
}

void CDlgBroadcast::OnBnClickedOk() {
  // A running broadcast ends before its list changes.
  if (!m_lstBroadcast.empty() && m_pMainToolbar && m_pMainToolbar->m_bBroadcast) m_pMainToolbar->StopBroadcast();
  m_lstBroadcast.clear();
  {
    // The block ends the lock before the message and the save. A row whose device has since left
    // g_lstDevInfo does not get into the new list.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (int i = 0; i < m_rootBroadcast->childCount(); ++i) {
      const QTreeWidgetItem* item = m_rootBroadcast->child(i);
      for (const DEV_INFO& d : g_lstDevInfo)
        if (ItemId(item) == d.DevId && ItemName(item) == d.DevName) {
          m_lstBroadcast.push_back(d);
          break;
        }
    }
  }
  m_nCodec = m_radioG711->isChecked() ? 0 : 1;
  if (m_fnShowMessage) m_fnShowMessage(LoadStr(1080));
  SaveBroadcastInfo();
}

void CDlgBroadcast::SaveBroadcastInfo() {
  BroadcastInfo info;
  // Written in the file's sense, 1 for G.711, the reverse of m_nCodec.
  info.audio = m_radioG711->isChecked() ? 1 : 0;
  for (const DEV_INFO& d : m_lstBroadcast) info.devices.emplace_back(d.DevId, d.DevName);
  // Hands over a separate copy and returns at once, so m_lstBroadcast may change while the worker
  // writes.
  m_saver.Save(std::move(info));
}
