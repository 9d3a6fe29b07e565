#pragma once
// Playback player: one pane of the record query page. Plays a local record
// file that it opens itself, or media parameters and frames fed to it, and
// has its own control bar whose clicks come back as events.
//
// Threads
// - Create, destroy and call on the UI thread, except inputVideo and
//   inputAudio, which any thread may call (they queue the frame and return
//   at once; they never wait for the UI thread).
// - Events reach the sink on the UI thread.
// - stop() returns when the player's decode thread no longer works on what
//   was playing; frames fed after stop() and before the next play() are
//   dropped.

#include <memory>
#include <string>

#include "components/blocks/FactoryHook.h"
#include "components/blocks/MediaBlocks.h"

class QWidget;

// setMediaParams kinds.
constexpr int kPlayParamsVideo = 0;
constexpr int kPlayParamsAudio = 1;

// setSetting numbers: what the page passes before each road.
constexpr int kPlaySettingReset = 3;     // value 0: forget the last file's state
constexpr int kPlaySettingContext = 8;   // value: the device's replay context (0 NVR / platform)
constexpr int kPlaySettingTimeMode = 9;  // 0 a file from the list, 1 played by time

// setTime kinds.
constexpr int kPlayTimeLength = 0;
constexpr int kPlayTimePosition = 1;

// state kinds; kPlayStatePosition reads -1 until a position was set since
// the last start.
constexpr int kPlayStateVideoReady = 0;
constexpr int kPlayStateAudioReady = 1;
constexpr int kPlayStatePosition = 2;

// Control-bar commands (OnPlayerCommand).
constexpr int kPlayCmdContinue = 1;
constexpr int kPlayCmdPause = 2;
constexpr int kPlayCmdStop = 3;
constexpr int kPlayCmdStep = 4;      // argument 0 step-pause, 1 step-continue, 2..32 fast
constexpr int kPlayCmdPrevious = 6;
constexpr int kPlayCmdNext = 7;
constexpr int kPlayCmdSlow = 8;      // argument 2..32
constexpr int kPlayCmdSeek = 9;      // argument: second in the file
constexpr int kPlayCmdNormal = 12;

// Notifications (OnPlayerNotify).
constexpr int kPlayNotifyPosition = 23;  // text: position in seconds, about once a second
constexpr int kPlayNotifyFileEnded = 24; // the local file ended
constexpr int kPlayNotifyError = 25;     // text: why the player cannot play (also logged)

// Mouse messages (OnPlayerMouse).
constexpr int kPlayMouseLeftUp = 514;
constexpr int kPlayMouseDoubleClick = 515;

class IPlayBackEvents {
 public:
  virtual ~IPlayBackEvents() = default;
  // [1] Mouse message in the pane, with its position.
  virtual void OnPlayerMouse(int msg, int x, int y) = 0;
  // [2]
  virtual void OnPlayerNotify(int kind, const std::string& text) = 0;
  // [4] A control-bar click. In local-file mode the player has already
  // handled every command but stop itself.
  virtual void OnPlayerCommand(int command, int argument) = 0;
  // [3] is not raised.
};

class IPlayBack {
 public:
  virtual ~IPlayBack() = default;

  virtual QWidget* Widget() = 0;
  // One sink; nullptr detaches.
  virtual void Advise(IPlayBackEvents* sink) = 0;

  // [1] 1: the pane fills the screen by itself.
  virtual int setOwnFullScreen(int on) = 0;
  // [2] Nonzero while the player itself uses the mouse.
  virtual int mouseBusy() = 0;
  // [5] base64 of a media::VideoParams (kind 0) or media::AudioParams (kind 1)
  // block; len = the block's length in bytes.
  virtual int setMediaParams(const char* base64, int len, int kind) = 0;
  // [6] / [7] Any thread. info: 16-byte media::FrameInfo.
  virtual int inputVideo(const unsigned char* data, int size, const unsigned char* info, int infoLen) = 0;
  virtual int inputAudio(const unsigned char* data, int size, const unsigned char* info, int infoLen) = 0;
  // [9] Plays what was fed.
  virtual int play() = 0;
  // [17]
  virtual int stop() = 0;
  // [24] Opens and plays a local record file.
  virtual int openFile(const char* path) = 0;
  // [31] Language flag (1 = not Simplified Chinese) and snapshot folder.
  virtual int setLanguage(int flag, const char* snapshotDir) = 0;
  // [47]
  virtual void setLanguage(int flag) = 0;
  // [45]
  virtual int setFillDisplay(int fill) = 0;
  // [49] Nonzero while playing; 0 = free.
  virtual int isPlaying() = 0;
  // [50] Given 1 after every start of fed media.
  virtual int markFedStart(int flag) = 0;
  // [51] kPlaySetting*.
  virtual int setSetting(int which, int value) = 0;
  // [52] kPlayTimeLength / kPlayTimePosition, seconds.
  virtual int setTime(int kind, int seconds) = 0;
  // [53] 0 pointer, 1 zoom in, 2 zoom out, 3 move.
  virtual int setMouseMode(int mode) = 0;
  // [55] kPlayState*: > 0 when the decoder is ready; the position in seconds.
  virtual int state(int kind) = 0;
  // The fed source moved to another place (a step it made itself): what was
  // fed from the old place is not shown, and while paused the new place's
  // first picture is.
  virtual int sourceJumped() = 0;
};

// The real player, a child of parent. UI thread.
std::unique_ptr<IPlayBack> CreatePlayBack(QWidget* parent);

using PlayBackHook = comp::FactoryHook<IPlayBack, QWidget*>;
inline std::unique_ptr<IPlayBack> NewPlayBack(QWidget* parent) {
  if (PlayBackHook::Installed()) return PlayBackHook::TryCreate(parent);
  return CreatePlayBack(parent);
}
