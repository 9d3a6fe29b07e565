// The broadcast page of the system settings ("Broadcast Set"): which devices
// receive the voice broadcast and in which audio format. The video toolbar's
// broadcast button reads the list and the codec kept here.
//
// UI thread. Tree items name their device by DevId and DevName (never a
// pointer into the device list).
#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>
#include <list>

#include "app/ConfigRecords.h"
#include "live/BroadcastInfoFile.h"

class CVideoToolbarDlg;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class CDlgBroadcast : public QWidget {
public:
  // tell: a message in the main window's box (kind 2); the file is read at
  // once, so a file kept aside is told through it.
  explicit CDlgBroadcast(QWidget* parent = nullptr, std::function<void(const QString&)> tell = {});
  ~CDlgBroadcast() override;

  // What the page needs of the windows around it: the device-tree picture of
  // an index, the message box, and the main toolbar whose running broadcast
  // OK stops.
  std::function<QIcon(int)> m_fnIcon;
  std::function<void(const QString&)> m_fnShowMessage;
  void SetMainToolbar(CVideoToolbarDlg* bar) { m_pMainToolbar = bar; }

  // Reads Config/BroadcastInfo.xml into the list and the codec choice.
  void LoadBroadcastInfo();
  void FillDeviceTree();
  void FillBroadcastTree();
  void OnBnClickedAdd();
  void OnBnClickedRemove();
  void OnBnClickedOk();
  // Waits until the file holds the last list (tests).
  void FlushSave() { m_saver.Flush(); }

  // Read by the toolbar.
  std::list<DEV_INFO> m_lstBroadcast;
  int m_nCodec = 0;   // 0 G.711, 1 AAC

  QTreeWidget* BroadcastTree() const { return m_treeBroadcast; }
  QTreeWidget* DeviceTree() const { return m_treeDevice; }
  QRadioButton* G711Radio() const { return m_radioG711; }
  QRadioButton* AacRadio() const { return m_radioAac; }

  // The state picture: 10 on line watched and recording, 7 on line and
  // watched, 6 on line and recording, 3 on line, 2 off line.
  static int StateImage(const DEV_INFO& d);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void OnInitDialog();
  QTreeWidgetItem* AddDeviceItem(QTreeWidgetItem* parent, const DEV_INFO& d);
  void OnTreeClicked(QTreeWidgetItem* item);
  void SaveBroadcastInfo();

  QTreeWidget* m_treeBroadcast = nullptr;   // control 1376
  QTreeWidget* m_treeDevice = nullptr;      // control 1377
  QTreeWidgetItem* m_rootBroadcast = nullptr;
  QRadioButton* m_radioG711 = nullptr;      // 1378
  QRadioButton* m_radioAac = nullptr;       // 1379
  CVideoToolbarDlg* m_pMainToolbar = nullptr;
  BroadcastInfoSaver m_saver;
};
