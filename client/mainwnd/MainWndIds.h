// Ids of the main window: its timers, its buttons, its menu commands and the
// page bar's pieces.
#pragma once

#include "platform/WinTypes.h"

// Timers.
constexpr UINT_PTR TIMER_INIT_TREE = 200;
constexpr UINT_PTR TIMER_REFRESH_TREES = 300;
constexpr UINT_PTR TIMER_ALARM_BLINK = 400;
constexpr UINT_PTR TIMER_ALARM_BUTTON = 500;
constexpr UINT_PTR TIMER_MARQUEE = 600;
constexpr UINT_PTR TIMER_EXIT = 800;
constexpr UINT_PTR TIMER_START_RECORD = 900;
constexpr UINT_PTR TIMER_VSS_LOGIN = 1002;
constexpr UINT_PTR TIMER_REMOTE_DEV = 1003;
constexpr UINT_PTR TIMER_ALARM_SVR_LOGIN = 1004;
constexpr UINT_PTR TIMER_START_WATCH = 1005;
constexpr UINT_PTR TIMER_LAN_SEARCH = 1006;
constexpr UINT_PTR TIMER_AUTO_PLAY = 1007;
constexpr UINT_PTR TIMER_P2P_REPORT = 1010;
constexpr UINT_PTR TIMER_ARP_FLUSH = 1100;

// Buttons of the main window.
constexpr int IDC_BTN_PTZ = 1061;
constexpr int IDC_BTN_ALARM_LIST = 1062;
constexpr int IDC_BTN_CLOSE = 1064;
constexpr int IDC_BTN_MINIMIZE = 1253;
constexpr int IDC_BTN_SETTINGS = 1254;

// Settings menu (menu 210, first popup) and the extended-screen menu.
constexpr UINT ID_MENU_ABOUT = 32772;
constexpr UINT ID_MENU_RUN_AT_BOOT = 32774;
constexpr UINT ID_MENU_AUTO_LOGIN = 32776;
constexpr UINT ID_MENU_HELP = 32778;
constexpr UINT ID_MENU_SCREEN1 = 32866;
constexpr UINT ID_MENU_SCREEN2 = 32867;
constexpr UINT ID_MENU_SCREEN3 = 32868;
constexpr UINT ID_MENU_SYS_CONFIG = 32882;

// Page bar: the six page buttons.
constexpr int IDC_PAGE_LIVE = 1012;
constexpr int IDC_PAGE_RECORD = 1013;
constexpr int IDC_PAGE_ALARM = 1014;
constexpr int IDC_PAGE_CONFIG = 1015;
constexpr int IDC_PAGE_TVWALL = 1016;
constexpr int IDC_PAGE_MAP = 1017;

// Key codes the filter looks at.
constexpr WPARAM VK_RETURN = 13;
constexpr WPARAM VK_ESCAPE = 27;
constexpr WPARAM VK_SPACE = 32;
constexpr WPARAM VK_F4 = 115;
constexpr LPARAM kAltDownBit = LPARAM(1) << 29;

// System commands.
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_RESTORE = 0xF120;
