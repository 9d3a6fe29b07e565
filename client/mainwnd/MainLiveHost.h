// The main window as the live view's host: where the stream objects post
// their messages, and the main window services the panes call.
#pragma once

#include <functional>

#include "live/LiveHost.h"

class CIPCClientDlg;

class CMainLiveHost : public CLiveHost {
 public:
  explicit CMainLiveHost(CIPCClientDlg& wnd) : m_wnd(wnd) {}

  platform::HWND MainHwnd() override;
  platform::HWND PtzPanelHwnd() override;
  void RefreshAllDevIcons() override;
  void SetMouseModeAll(int mode) override;
  int LoginServerOption() override;
  int CurrentPage() override;
  int Exiting() override;
  void ReportStopWatch(const char* devId) override;
  void RefreshVssIcons() override;
  bool UnlockWithLogin(CVideoWnd* pane) override;
  void SetCurrentGrid(CVideoManagerDlg* grid) override;
  void SelectDevItem(const DEV_INFO* dev) override;
  void SelectVssItem(const VSS_KEPT_ITEM* item) override;
  void FocusMainWindow() override;
  void SetMonitorInvite() override;
  void SetToolbarButton(int button, int png, int tooltip) override;
  void WarnOperator(const QString& text) override;
  const std::list<PATROL_INFO>* PatrolTours() override;
  void ShowPaneMenu(CVideoWnd* pane, int subMenu, int x, int y) override;
  void CloseNvrTalkDecoder(int flag) override;

  // What the unlock asks (IDOK unlocks); tests replace it.
  std::function<int()> m_fnUnlockLogin;
  void ToggleFullScreen(CVideoWnd* pane) override;

 private:
  CIPCClientDlg& m_wnd;
};
