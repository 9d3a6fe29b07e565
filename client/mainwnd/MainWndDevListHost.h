// The main window's side of the device list pane: what the pane asks of the
// window, its pages and the platform library.
#pragma once

#include <memory>

#include "devtree/DeviceListDlg.h"

std::unique_ptr<DevListHost> MakeMainWindowDevListHost();
