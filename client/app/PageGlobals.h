// Which page the main window shows, which sub-page the configuration page
// shows, and whether device trees list channels: read by the pages and the
// tree builders, set by the main window and the page bar (UI thread only).
#pragma once

#include <atomic>

#include "platform/MessageWindow.h"

// 0 live view, 1 record search, 2 alarm search, 3 configuration, 4 TV wall,
// 5 e-map.
extern int g_nCurPage;
// 0 devices, 1 users, 2 record settings, 3 remote configuration,
// 4 maintenance; -1 until the configuration page first opens.
extern int g_nCfgPage;
// 1 on the live, record-query and alarm-query pages, else 0.
extern int g_bShowChannels;

// The PTZ panel's window: the receiver of WM_PTZ_RESPONSE (a PtzAnswerMsg
// payload); 0 while no panel exists. Read from any thread, so it is atomic.
extern std::atomic<platform::HWND> g_hPtzDlg;

