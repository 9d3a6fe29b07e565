/*
 * Defines the process-wide start-up values, zero or null until set.
 */
#include "app/AppGlobals.h"

int g_bAutoLoginArg = 0;
int g_nScreenWidth = 0;
int g_nScreenHeight = 0;
CSplashDlg* g_pSplash = nullptr;
