// A device list pane's host that does nothing: for pages under test that need
// a device tree beside them but none of its calls.
#pragma once

#include <string>

#include "devtree/DeviceListDlg.h"

struct NullDevListHost : DevListHost {
  bool IsMemoryOverLimit() override { return false; }
  void OnDevItemClicked(const DEV_INFO*) override {}
  void OnVssItemClicked(const VSS_KEPT_ITEM*) override {}
  void OnChannelItemClicked(const DEV_INFO*) override {}
  void DropOnPane(QWidget*, DEV_INFO*) override {}
  void PlayOnSelPane(DEV_INFO*) override {}
  void InviteDeviceVideo(long, const std::string&, int, int) override {}
};
