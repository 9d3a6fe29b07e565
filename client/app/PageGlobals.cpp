/*
 * Defines the shared page state with its values at startup.
 */
#include "app/PageGlobals.h"

int g_nCurPage = 0;
int g_nCfgPage = -1;
int g_bShowChannels = 1;
std::atomic<platform::HWND> g_hPtzDlg{0};
