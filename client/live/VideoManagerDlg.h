// One video grid: the main screen's, or one per extended screen. A borderless
// window that owns 64 panes and shows some of them in one of twelve layouts;
// selection, maximise, full screen, keys and the screen lock are here, what
// the grid does with the panes' watches is in VideoManagerWatch.cpp, the
// toolbar's tools on the grid in VideoManagerTools.cpp and the tours in
// VideoManagerPatrol.cpp.
//
// UI thread only.
#pragma once

#include <QWidget>

#include <memory>

#include "app/ConfigRecords.h"
#include "components/blocks/MediaBlocks.h"
#include "live/PaneOwner.h"
#include "live/ScreenPatrol.h"
#include "live/VideoWndCoord.h"
#include "platform/MessageWindow.h"
#include "ui/Rect.h"

class CResMsgDlg;
class CVideoWnd;

class CVideoManagerDlg : public QWidget, public CPaneOwner, private PatrolPanes {
public:
    static constexpr int kPaneCount = 64;

    // The grid covers rect (coordinates of its parent for the main grid, the
    // monitor rectangle for an extended screen).
    explicit CVideoManagerDlg(const RECT& rect, QWidget* parent = nullptr);
    // Kills the tour timer, stops and deletes every pane, then the box.
    ~CVideoManagerDlg() override;

    // Template 138: creates the panes, lays out g_nDefDisplayMode and places
    // the grid on its rectangle; not shown.
    void Create(QWidget* parent);

    // The grid's screen: 0 main, 1..3 extended (the restore file's
    // MonitorNum).
    void SetScreenNum(int n) { m_nMonitorNum = n; }
    int ScreenNum() const { return m_nMonitorNum; }
    const RECT& ScreenRect() const { return m_rcNormal; }
    // What full screen covers (parent coordinates for the main grid, the
    // monitor for an extended screen's grid); the primary screen's size
    // until set.
    void SetFullScreenRect(const RECT& rc) { m_rcFullScreen = rc; }
    platform::HWND Hwnd() const { return m_wnd.Hwnd(); }

    // Layouts.
    int SetDispMode(int paneCount, bool fullScreen);
    int ToggleFullScreen() override;
    int HideAllPanes();
    int RestoreMaximized();

    // Selection, mouse and keys.
    // Left/right button down (QEvent::MouseButtonPress) or double click
    // (QEvent::MouseButtonDblClick) on a pane.
    int OnPaneMouse(int message, int pane);
    int SelectPane(int index);
    // Esc: leaves full screen (the grid's own key handling).
    int HandleKeyMessage(int key);
    int OnKeyDown(int key);
    int LockScreen();

    // Panes.
    CVideoWnd* Pane(int i) const { return i >= 0 && i < kPaneCount ? m_pVideoWnd[i] : nullptr; }
    // The pane number of w (the pane itself or a window inside it), -1 none.
    int PaneIndexOf(const QWidget* w) const;
    // The pane a drop from a device tree reaches when the cursor is over
    // window w: the pane itself, its picture surface (which, like the
    // original's static surface, is transparent to the drop) or a window
    // inside the surface (the render); -1 none.
    int PaneUnder(const QWidget* w) const;
    // The first pane (0 to 63) that watches dev's channel (its device and
    // channel number); -1 none.
    int FindPaneOfDevice(const DEV_INFO& dev) const;
    // The first pane showing that platform channel (its node, address and
    // name), or -1.
    int FindPaneOfPlatformChannel(const VSS_DEV_ITEM& item) const;
    // The selected pane's frame goes.
    void RemoveSelectFrame();

    // Watch management (VideoManagerWatch.cpp).
    int AddWatch(int pane, DEV_INFO* dev, int save, int nextFree, int keep, int checkRange, int autoStream);
    void ClearSameDevice(const DEV_INFO* dev);
    void AutoSwitchStream(int paneCount, int toMain);
    int AddPlatformWatch(int pane, const VSS_KEPT_ITEM& item, int stream, int channel,
                         const media::VideoParams* video, const media::AudioParams* audio);
    int ReplacePlatformWatch(int pane, const VSS_KEPT_ITEM& item, int stream, int channel,
                             const media::VideoParams* video, const media::AudioParams* audio);
    int HasFreePane() const;
    // A tour point: a device's "DevName" or "IPAddr:DevName" (recorders), a
    // platform channel's "NodeMac:DevName" or "NodeMac:Address:DevName".
    int OpenPatrolPoint(int pane, const char* text);
    bool IsPatrolDevOnline(const char* text) const override;
    int StopWatch(int pane, int flag);
    int StopSelectedWatch();
    int RemoveAllWatch();
    int SaveWatchStatus();
    int RecoverWatchStatus();
    // Swaps the watches of the dragged pane and the pane under the drop.
    int ChangeDispWnd(QWidget* source, QWidget* destination);

    // The toolbar's tools on the grid (VideoManagerTools.cpp).
    // Sound toggle of the selected pane (a talk of the grid stops first);
    // 0 when refused.
    int OnSound();
    // Talk toggle of the selected pane; -1 when refused (device off line,
    // or another pane talks).
    int OnSpeak();
    // The device answered a talk request: key "IPAddr-DevName" for a
    // recorder channel, else DevName; value 1 started, 0 failed or ended.
    // -1 when no pane has that key.
    int SetSpeakStatus(const char* key, int value);
    // -1: no pane of dev's channel talks.
    int OnStopSpeak(const DEV_INFO& dev);
    // -1: no listed device behind the selected pane.
    int GetSelectedDevInfo(DEV_INFO*& dev);
    int SendPtzCommand(const char* cmd);
    // The keyboard's command: every watching pane in keyboard mode 1,
    // otherwise the selected pane.
    int SendPtzCommandToAll(const char* cmd);
    int SetPlatformPtzDirection(int code, int a, int b);
    int AskPlatformPresets();
    int SetPlatformPtzAdvance(int code);
    // -1 when the selected pane plays no platform channel.
    int SetPlatformPtzPreset(int mode, const char* preset);
    // The selected pane's PTZ address; 0 when it watches nothing.
    int GetSelectedPtzAddr();
    int SnapShot();
    // Starts or stops the selected pane's manual recording; always -1.
    int ToggleManualRecord();
    int SwitchCifD1();
    int FlipSelected();
    int ApplyFullDisplay();
    int ApplyShowLastFrame();
    int SetMouseMode(int mode);

    // Tours (VideoManagerPatrol.cpp).
    bool IsPatrolRunning(int pane) const;
    int StartPatrol(int pane);
    int StopPatrol(int pane);
    // The tour button: every shown pane's tour stops when it runs, else takes
    // this grid's tour of that pane from the tour page and starts.
    int TogglePatrol();
    // The pane whose running tour shows the point of that text.
    bool FindPatrolPane(const char* text, int* pane);
    CScreenPatrol* Patrol() { return m_pPatrol.get(); }
    // The grid's message box (the snapshot's and recording's messages).
    CResMsgDlg* MsgDlg() const { return m_pMsgDlg; }

    // CPaneOwner: what the panes ask of their grid.
    void OnPaneMouse(CVideoWnd* pane, int message) override;
    void OnPaneKey(CVideoWnd* pane, int key) override;
    void OnPaneDrop(CVideoWnd* from, CVideoWnd* to) override;
    bool IsLocked() const override { return m_bLocked; }
    void Unlock() override { m_bLocked = false; }
    bool IsFullScreen() const override { return m_bFullScreen; }
    bool IsTouring(const CVideoWnd* pane) const override;

    // State (names as the live view's other parts read them).
    QRect NormalRect() const { return m_rcNormal.ToQRect(); }
    QRect CurrentRect() const { return m_rcCurrent.ToQRect(); }
    int m_nSelWnd = 0;
    int m_bSoundOn = 0;      // a pane of this grid has sound
    int m_bSpeakOn = 0;      // a pane of this grid talks
    int m_bPatrolReady = 0;
    int m_bRelayout = 0;
    int m_nShowCount = 0;    // panes shown: the layout's count, 1 while maximised
    int m_nMonitorNum = 0;
    bool m_bFullScreen = false;
    bool m_bLocked = false;
    bool m_bMaximized = false;
    int m_nDispMode = 0;
    WND_COORD m_rcMaxSaved{};
    int m_nMouseMode = 0;
    int m_nEscKeys = 0;      // Esc keys handed to the grid

protected:
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void CreatePanes();
    int ShowLayout(int n, bool fullScreen);
    int ShowLayout1(bool fullScreen);
    void Place(const RECT& rc);
    void KeepRect();
    void MakeCurrent();
    void UpdateToolbarFromPane(int n);
    // Stops the pane's talk, sound and manual record, with the toolbar's
    // pictures (used before a pane changes what it shows).
    void QuietPane(CVideoWnd* pane);
    void StopTalkOf(CVideoWnd* pane);
    void CloseSoundOf(CVideoWnd* pane);
    void StopManualRecOf(CVideoWnd* pane);
    void MaximizeStreamRule(CVideoWnd* pane);
    void RestoreStreamRule(CVideoWnd* pane);
    void SingleStreamRule(CVideoWnd* pane);
    void MoveSound(int to);
    // The pane a start-watch with next-free takes instead of the busy
    // selected one.
    int NextFreePane(int n) const;
    void MoveSelection(int n);
    LRESULT OnMessage(UINT msg, WPARAM wParam, platform::Payload& payload);
    // PatrolPanes: a tour's next point, opened when the message arrives.
    void PostPatrolStep(int pane, const char* text) override;

    CResMsgDlg* m_pMsgDlg = nullptr;
    RECT m_rcNormal;
    RECT m_rcCurrent;
    RECT m_rcFullScreen;
    CVideoWnd* m_pVideoWnd[kPaneCount] = {};
    bool m_bPlacing = false;
    CVideoWnd* m_pSwapSource = nullptr;  // kept by ClearSameDevice during a swap
    std::unique_ptr<CScreenPatrol> m_pPatrol;  // the tours of the 64 panes
    platform::MessageWindow m_wnd;
};
