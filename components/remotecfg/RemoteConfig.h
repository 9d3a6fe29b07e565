#pragma once
// Remote configuration library: the configuration window of cameras,
// decoders and the other device types, placed over a pane's screen
// rectangle. UI thread only.

class QWidget;

// Language code texts: "zh-cn", "en", "zh-tw", "rs", "tr-TR".
// Returns the window's handle (kept unchecked by the caller).
int CFG_QJ_Init(const char* address, int ptzPort, const char* login, const char* password,
                const char* language, QWidget* parent);
// Shows the window over the screen rectangle; an empty rectangle hides it.
void CFG_QJ_ShowModelessDlg(int handle, int left, int top, int right, int bottom);
// Ends the window.
void CFG_QJ_UnInit(int handle);
