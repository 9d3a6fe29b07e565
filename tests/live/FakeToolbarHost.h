// A toolbar host that records what the toolbar asks and answers as set.
#pragma once

#include <string>
#include <vector>

#include "live/VideoToolbarHost.h"

namespace livetest {

// Implements VideoToolbarHost for tests without any real video windows. Commands append a short
// text to calls in the order they arrive, while queries are answered from public fields that a
// test sets beforehand. A few methods do both: they record the call and then return the preset
// result. Messages for the user go into a list of their own.
struct FakeToolbarHost : VideoToolbarHost {
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, int>> messages;   // text, kind
  bool currentGrid = false, talking = false, soundOn = false, alarmTalk = false, alarmSound = false;
  bool paneOpen = false, recordRight = true, unlock = false;
  int talkFree = 0, otherSound = -1, speakResult = 0, linkage = 0;
  // Not owned here; null until a test sets a page.
  CDlgBroadcast* page = nullptr;

  // These names become part of the recorded texts, for example "switch current-or-main", so
  // changing one breaks tests that compare them. A value other than Main or Current gets the last
  // name.
  static const char* Name(ToolbarGrid g) {
    return g == ToolbarGrid::Main ? "main" : g == ToolbarGrid::Current ? "current" : "current-or-main";
  }
  void Call(const std::string& s) { calls.push_back(s); }

  bool HasCurrentGrid() override { return currentGrid; }
  void SetMainLayout(int panes) override { Call("layout " + std::to_string(panes)); }
  void ToggleMainFullScreen() override { Call("full screen"); }
  void SwitchStream(ToolbarGrid g) override { Call(std::string("switch ") + Name(g)); }
  void StopSelectedWatch(ToolbarGrid g) override { Call(std::string("stop ") + Name(g)); }
  void SnapShot(ToolbarGrid g) override { Call(std::string("snapshot ") + Name(g)); }
  void ToggleManualRecord(ToolbarGrid g) override { Call(std::string("record ") + Name(g)); }
  void FlipSelected(ToolbarGrid g) override { Call(std::string("flip ") + Name(g)); }
  int Speak(ToolbarGrid g) override {
    Call(std::string("speak ") + Name(g));
    return speakResult;
  }
  // Unlike Speak, the result is fixed at 0 and cannot be preset.
  int Sound(ToolbarGrid g) override {
    Call(std::string("sound ") + Name(g));
    return 0;
  }
  // The grid argument is ignored, so one flag answers for all grids.
  bool GridTalking(ToolbarGrid) override { return talking; }
  bool GridSoundOn(ToolbarGrid) override { return soundOn; }
  void TogglePatrol(ToolbarGrid g) override { Call(std::string("patrol ") + Name(g)); }
  bool AnyPaneOpen() override { return paneOpen; }
  void StopAllWatch() override { Call("stop all"); }
  int CheckTalkFree() override { return talkFree; }
  int CloseOtherSound() override {
    Call("close other sound");
    return otherSound;
  }
  bool AlarmPaneTalking() override { return alarmTalk; }
  bool AlarmPaneSound() override { return alarmSound; }
  // Kept apart from calls, so the order between a message and a command is not recorded.
  void ShowMessage(const QString& text, int kind) override { messages.emplace_back(text.toStdString(), kind); }
  CDlgBroadcast* BroadcastPage() override { return page; }
  void SetMouseModeAll(int mode) override { Call("mouse " + std::to_string(mode)); }
  void ToggleFillAll() override { Call("fill all"); }
  // Flips the stored state and returns the new one, 1 and then 0 when started from 0. It leaves no
  // entry in calls.
  int ToggleAlarmLinkage() override { return linkage = !linkage; }
  void ShowTVWallDraw() override { Call("tv wall draw"); }
  bool HasRecordRight() override { return recordRight; }
  void OnDefaultRec() override { Call("default rec"); }
  bool UnlockWithLogin() override {
    Call("unlock login");
    return unlock;
  }
  void EnableLockedWindows(bool enable) override { Call(enable ? "enable windows" : "disable windows"); }
  void StopPtzMove() override { Call("stop ptz"); }
  int HostWidth() override { return 1280; }
  bool TvWallPatrolMode() override { return false; }
  void TvWallPatrol() override { Call("tv wall patrol"); }
  bool HasTvWallPage() override { return false; }
  void SetMapTool(int tool) override { Call("map tool " + std::to_string(tool)); }
  void SearchToggleFullScreen() override { Call("search full screen"); }
  void SearchSetPlayerLayout(int n) override { Call("players " + std::to_string(n)); }
  void SearchToggleSidePanel() override { Call("side panel"); }
  void SearchSetMouseZoom(int mode) override { Call("search zoom " + std::to_string(mode)); }
  // Leaves no trace, so a test cannot tell whether it was called.
  void SearchSetFullDisplay(int) override {}
  void SetSearchBarFillLook(bool) override {}
};

}  // namespace livetest
