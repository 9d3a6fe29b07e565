#pragma once
// NVR configuration library: shows the configuration window of the maker's
// NVRs as a child of a pane. UI thread only.

class QWidget;

enum Language_Code {
  LANGUAGE_CHINESE = 0,
  LANGUAGE_ENGLISH = 1,
};

// Once at start when the interface is not Simplified Chinese.
void NC_LoadLanguage(Language_Code code);
// Shows the window for the NVR at address (port 40001) inside parent.
void NC_ShowConfigByQj(const char* login, const char* address, unsigned short port, QWidget* parent);
// Hides the window.
void NC_HideConfigByQj();
