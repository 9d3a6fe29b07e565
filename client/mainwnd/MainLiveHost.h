// The main window as the live view's host: where the stream objects post
// their messages, and the main window services the panes call.
#pragma once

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
  void ToggleFullScreen(CVideoWnd* pane) override;

 private:
  CIPCClientDlg& m_wnd;
};
