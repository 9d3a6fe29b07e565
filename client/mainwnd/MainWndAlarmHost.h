// What the alarm linkage pop-up reaches of the main window: its minimised
// flag, the talk and sound rules of every pane, its message box and the video
// toolbar's buttons.
#pragma once

#include <memory>

#include "alarm/AlmActHost.h"

class CIPCClientDlg;

std::unique_ptr<AlmActHost> MakeMainWindowAlmActHost(CIPCClientDlg& wnd);
