// Keeps the desktop's screen saver off while the client runs, through the
// desktop's screen-saver interface on the session bus. Where there is no
// session bus or no such service, nothing happens.
#pragma once

class ScreenSaverInhibit {
 public:
  // Switches the screen saver off; true when the desktop agreed.
  bool Hold();
  // Switches it on again (what Hold did, nothing more).
  void Release();
  ~ScreenSaverInhibit() { Release(); }

 private:
  unsigned cookie_ = 0;
  bool held_ = false;
};
