/*
 * Defines the process-wide settings with the values they hold until something else is stored, and
 * the checks for a title and a pane count.
 */
#include "app/AppSettings.h"

std::string g_strDispInfo;
std::string g_strTitle = "QJ";
std::string g_strVersion;
int g_nAutoSwitchStream = 1;
int g_nShowLastFrame = 0;
int g_nCapturePicFmt = 1;
int g_nDefDisplayMode = 9;
int g_nKbConfigMode = 0;
int g_nMonitorMode = 1;
int g_nFilpMode = 0;
int g_nFilterAlarm = 0;
int g_nLoginType = 0;
int g_nExitConfirm = 1;
int g_nSyncTimeEnable = 0;
int g_nSyncTimeInterval = 60;
int g_nSyncTimeDiff = 10;
int g_nBufferCount = 10;
int g_nBufferTick = 300;
int g_bAutoLogin = 0;

int g_nAlarmAudio = 0;

char g_szRegNumber[260] = {};
int g_nLanguage = 0;
int g_bAutoRun = 0;

bool IsUsableTitle(const std::string& title) {
  // An empty title passes; only "." and anything containing ".." are refused here.
  if (title == "." || title.find("..") != std::string::npos) return false;
  for (std::size_t i = 0; i < title.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(title[i]);
    // Skipping the pair keeps a trail byte from being taken for a backslash: 0x81 0x5C passes,
    // while a lone 0x5C is refused.
    if (c >= 0x81) {  // a GBK lead byte: its trail byte may be 0x5C
      ++i;
      continue;
    }
    if (c == '/' || c == '\\' || c < 0x20) return false;
  }
  return true;
}

bool IsGridLayout(int panes) {
  for (int n : {1, 4, 6, 8, 9, 10, 13, 16, 25, 36, 49, 64})
    if (n == panes) return true;
  return false;
}
