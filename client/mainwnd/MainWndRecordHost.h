// The main window as the host of the record threads and the record strategy
// page: platform reports, device-tree icons, the strategy page's window, the
// record-all buttons and warnings for the operator.
#pragma once

#include "record/RecordHost.h"

class CIPCClientDlg;

class MainWndRecordHost : public RecordHost {
 public:
  explicit MainWndRecordHost(CIPCClientDlg& wnd) : m_wnd(wnd) {}

  std::string NodeMac() override;
  void ReportDeviceState(const std::string& key, int channel, int state) override;
  void RefreshAllDevIcons() override;
  platform::HWND StrategyPageHwnd() override;
  void ShowRecordSchemeTree() override;
  void SetAllRecordState(int on, bool defaultScheme) override;
  void WarnOperator(const QString& text) override;

 private:
  CIPCClientDlg& m_wnd;
};
