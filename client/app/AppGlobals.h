// Process-wide values set while the client starts.
#pragma once

// 1 when the program was started with the single argument "autologin".
extern int g_bAutoLoginArg;
// The primary screen's size in pixels, read once at start.
extern int g_nScreenWidth;
extern int g_nScreenHeight;

class CSplashDlg;
// The splash window while start-up and the main run last; null when it
// could not be created or after it was closed.
extern CSplashDlg* g_pSplash;
