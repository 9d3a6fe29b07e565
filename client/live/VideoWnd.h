// One video pane: a borderless child whose surface (control 1063) holds the
// render of the channel it shows. A pane shows at most one channel: a local
// channel through that channel's two shared stream objects, or a platform
// channel through its own CRealDataPlayer. Grid panes, the alarm linkage pane
// and the e-map pane are all CVideoWnd.
//
// UI thread only. The pane never keeps a pointer into g_lstDevInfo: it finds
// its channel again by DevName and DevId, under g_csConfig, whenever it acts.
#pragma once

#include <QCursor>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "app/ChannelStreamAddress.h"
#include "app/ConfigRecords.h"
#include "live/SurfaceOwner.h"

class CResMsgDlg;
class CRealDataPlayer;
class CRtspEvents;
class QLabel;

class CVideoWnd : public QWidget, public CSurfaceOwner {
  Q_OBJECT
 public:
  static constexpr int kSurfaceId = 1063;
  static constexpr int kDragTimer = 100;
  static constexpr int kDragDelayMs = 500;

  // Grid panes: (grid, 0, 0); alarm pane (pop-up, 1, 0); map pane (pop-up, 0, 1).
  CVideoWnd(QWidget* parent, int bAlarmPane, int bMapPane);
  ~CVideoWnd() override;

  void SetWndNo(int n) { m_nWndNo = n; }
  int GetWndNo() const { return m_nWndNo; }
  bool IsAlarmPane() const override { return m_bAlarmPane != 0; }
  bool IsMapPane() const override { return m_bMapPane != 0; }
  QWidget* Surface() const { return m_pSurface; }
  const QPixmap& DragImage() const { return m_dragImage; }
  // The grid's current layout holds this pane.
  void SetInLayout(bool in) { m_bInLayout = in; }
  bool IsInLayout() const { return m_bInLayout; }

  // Watch lifecycle.
  // 0 started, -1 refused (the pane then says why when a stream failed).
  int AddWatch(DEV_INFO* dev, int keep);
  // As AddWatch (keep 0), but a stream that another pane of the grid shows
  // stays there: this pane shows it beside (a tour point must not take a
  // picture away from the pane beside it).
  int AddOwnWatch(DEV_INFO* dev);
  // 1 shown, -1 when the player cannot be created.
  int AddPlatformWatch(const VSS_KEPT_ITEM& item, int stream, int channel, const media::VideoParams* video,
                       const media::AudioParams* audio);
  int BindPlatformWatch(const VSS_KEPT_ITEM& item, int stream, int channel);
  int StopPlatformWatch();
  // The platform server of the channel was lost: the pane is freed and says
  // that it reconnects (the main window opens the channel again when the
  // server is back).
  void ShowPlatformLost();
  void ClearPlatformWatchInfo();
  int StopWatch(int refresh);
  int ClearWatchInfo();
  int ResetWatchInfo() override;
  int ReleaseWithoutWait();
  int SwitchStream();
  int AutoSwitchCIF();
  int RestoreMainStream();
  int AutoSwitchMainStream();
  int MaxSwitchMainStream();
  int OnRecoverSubStream();
  int PlatformSwitchMain();
  int PlatformSwitchSub();
  VX_HANDLE GetVssHandle(const char* nodeMac) const;

  // Operations.
  // written: the file saved, for the operator's message.
  int SnapShot(const char* pathPrefix, std::string* written = nullptr);
  int StartManualRec(const char* folder);
  int StopManualRec();
  int OpenSound();
  int RequestSpeak();
  void SetSpeakStatus(int value);
  int SendPtzCommand(const char* cmd);
  int SetPlatformPtzDirection(int a, int b, int c);
  // Asks the platform pane's node for the camera's presets (the answer reaches
  // the PTZ panel); -1 when the pane has no platform watch.
  int AskPlatformPresets();
  int SetPlatformPtzAdvance(int a);
  int SetPlatformPtzPreset(int mode, const char* preset);
  int OnVideoFlip();
  int SetMouseMode(int mode);
  int ApplyFullDisplay();
  int ApplyShowLastFrame();
  void DrawSelectFrame(bool selected);
  void MoveTo(int x, int y, int w, int h);
  void GetPaneRect(int& x, int& y, int& w, int& h) const;

  // A stream status for the channel this pane shows (5 on line, 6 lost).
  void OnStreamStatus(int status) override;
  void OnManualRecordLost() override;
  // The text the pane shows over its surface; empty when none.
  QString StatusText() const;
  // Counts what the pane was given to show (a camera or a platform
  // channel), opened or not: one that stopped the pane tells by it whether
  // anyone used the pane since.
  unsigned WatchSerial() const { return m_nWatchSerial; }

  // State.
  int m_bSound = 0;
  int m_bSpeak = 0;
  int m_bWatching = 0;
  DEV_INFO m_DevInfo{};
  VSS_KEPT_ITEM m_VssItem{};
  int m_nVssStream = -1;
  int m_nVssChannel = -1;
  bool m_bVssWatch = false;
  bool m_bVssSound = false;
  int m_bTempMain = 0;
  int m_bAutoCif = 0;
  int m_bManualRec = 0;
  int m_bSpeakPending = 0;
  int m_bAutoStream = 1;
  int m_nMouseMode = 0;
  bool m_bSelected = false;
  int m_bDragging = 0;
  int m_bLButtonHeld = 0;
  char m_szManualRecPath[1024] = {};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Obj {
    CRtspEvents* ev;
    std::int32_t* id;
    const char* name;  // "RtspEvent1" / "RtspEvent2" in the log
  };
  // The list entry of the channel key names (its device and channel
  // number, never its display name) with its stream objects, or null.
  // Caller holds g_csConfig.
  static DEV_INFO* FindEntry(const DEV_INFO& key);
  static void Objects(DEV_INFO& d, Obj (&objs)[2]);
  // Calls fn on each of the watched channel's objects that carries a stream.
  void ForEachRunning(const std::function<void(CRtspEvents*)>& fn);
  // The first object that renders this pane's picture.
  CRtspEvents* RenderingObject(DEV_INFO& d, int* index = nullptr) const;
  // The first object with a stream of the entry's wanted type.
  CRtspEvents* WantedObject(DEV_INFO& d) const;
  int AddStreamOn(DEV_INFO& entry, const DEV_INFO& dev, Obj obj, int wantedType, bool recordingTable);
  // Picks a stream object for a new stream; null (with the reason shown)
  // when both carry streams other consumers still need.
  // This pane may take the object's picture from the pane that shows it
  // (inside one grid); otherwise it shows the stream beside it.
  bool MayTakeOver(const CRtspEvents* ev) const;
  // Shows a running stream here: taken over, or beside its other panes.
  void ShowShared(Obj obj, const char* logFmt, int stopOldPane);
  // Ends the object's stream when no consumer holds it any more.
  void EndStreamIfUnused(DEV_INFO& entry, Obj o, const char* who);
  // Some pane (main render, alarm player or side render) shows the channel.
  static bool AnyPaneShows(DEV_INFO& entry);
  void PlaceStatus();
  bool PickFreeObject(DEV_INFO& entry, Obj (&objs)[2], Obj& out);
  void ReleaseObjects(DEV_INFO& entry, const char* who, bool refresh);
  int SoundFamily(CRtspEvents* ev, int on);
  int SwitchLocal(const char* resolution, const char* logText);
  int SwitchPlatform(int stream);
  std::string PlatformKey(const VSS_DEV_ITEM& item) const;
  void SetStatusText(const QString& text);
  void LoadCursors();
  void UpdateCursor();
  bool HandleMessage(QObject* target, QEvent* event);
  void BeginDrag();
  bool FromSurface(const QMouseEvent* e) const;

  QWidget* m_pOwner;  // the grid or the pop-up
  int m_bAlarmPane;
  int m_bMapPane;
  int m_nWndNo = 0;
  bool m_bInLayout = false;
  bool m_bOwnStream = false;  // set only during AddOwnWatch: never take a picture over
  unsigned m_nWatchSerial = 0;
  int m_rcPane[4] = {0, 0, 0, 0};
  QWidget* m_pSurface = nullptr;
  QLabel* m_pStatus = nullptr;
  CResMsgDlg* m_pMsgDlg = nullptr;
  CRealDataPlayer* m_pPlayer = nullptr;  // the platform channel's player, owned
  QCursor m_curZoomIn, m_curZoomOut, m_curMove, m_curPointer;
  QPixmap m_dragImage;
  QTimer m_dragTimer;
  QWidget* m_pDragLabel = nullptr;
};
