// Process-wide settings read from the user file, the device file and the
// registry settings. Texts are GBK.
#pragma once

#include <string>

// "UserInfo.xml", DispInfoSetting.
extern std::string g_strDispInfo;   // marquee text; empty: no marquee
extern std::string g_strTitle;      // "QJ"; never holds '/', '\\' or ".."
extern std::string g_strVersion;
extern int g_nAutoSwitchStream;     // 1
extern int g_nShowLastFrame;        // 0
extern int g_nCapturePicFmt;        // 1: 0 raw YUV, 1 JPG, 2 BMP
extern int g_nDefDisplayMode;       // 9
extern int g_nKbConfigMode;         // 0
extern int g_nMonitorMode;          // 1
extern int g_nFilpMode;             // 0
extern int g_nFilterAlarm;          // 0
extern int g_nLoginType;            // 0 local, 1 cloud
extern int g_nExitConfirm;          // 1
extern int g_nSyncTimeEnable;       // 0
extern int g_nSyncTimeInterval;     // 60
extern int g_nSyncTimeDiff;         // 10
// Root elements, read only.
extern int g_nBufferCount;          // 10
extern int g_nBufferTick;           // 300
// LoginSetting.
extern int g_bAutoLogin;            // 0

// "DevInfo.xml", AlarmAudio.
extern int g_nAlarmAudio;           // 0

// Registry settings.
extern char g_szRegNumber[260];     // upper case; empty: device passwords kept as typed
extern int g_nLanguage;             // 0 Simplified Chinese, 1 English, 2 Traditional Chinese, 3 Russian, 5 Turkish
extern int g_bAutoRun;

// True for the pane count of one of the grid's layouts: 1, 4, 6, 8, 9, 10, 13,
// 16, 25, 36, 49 or 64.
bool IsGridLayout(int panes);

// True when the text may serve as the title: the title names the log folder,
// so it must stay one plain folder-name component.
bool IsUsableTitle(const std::string& title);
