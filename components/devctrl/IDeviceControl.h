#pragma once
// Device control: one instance for the process. Carries PTZ text, talk and
// broadcast, device XML messages, time synchronisation, file transfer and
// camera / recorder replay for every channel added to it; a channel is named
// by its AuxPtzId.
//
// Threads
// - Create and destroy on the UI thread (events are posted through a window
//   the control owns). Every call may be made from any thread.
// - Events reach the one sink on the UI thread, in the order they happened,
//   except MediaDataRecv (talk audio and replay media) and MediaParamRecv
//   (their description), which run on the control's own receive thread and
//   must not touch widgets: a device's text is never parsed on the UI
//   thread. The media a description announces follow it on that thread.
// - RemoveDevice, ControlFileReplay(.., 7, ..), ControlNVRReplay(.., 7, ..),
//   StopNVRExport, RequestSpeak(.., 0), StopBroadcast, ReleaseAll and
//   Advise(nullptr) return only when no MediaDataRecv or MediaParamRecv for
//   what they stop is still running, and they never hold a lock that the
//   callback needs: a sink may call the control from inside either.
// - After RemoveDevice returns no event names that AuxPtzId any more (events
//   still queued for it are dropped).
// - A window that falls behind gets a bounded share: alarms and the reports
//   a device sends on its own past that share are dropped (the log counts
//   them); other events are never dropped, the devices are read no further
//   until the window has caught up (DeviceControl.h has the numbers).
//
// Texts are 8-bit GBK in both directions. Results are ints; 0 = done unless
// a call says otherwise.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "components/blocks/DevAlarmInfo.h"
#include "components/blocks/FactoryHook.h"
#include "components/blocks/MediaBlocks.h"

// Status codes of StatusEvent that the client acts on.
constexpr int kAuxStatusOffline2 = 2;
constexpr int kAuxStatusOffline3 = 3;
constexpr int kAuxStatusLoginOk = 4;
constexpr int kAuxStatusOffline5 = 5;
constexpr int EVENT_STARTAUDIOOK = 6;
constexpr int EVENT_STARTAUDIOFAILED = 7;
constexpr int kAuxStatusUploadFailed = 15;
constexpr int kAuxStatusTransferFailed16 = 16;
constexpr int kAuxStatusTransferFailed17 = 17;
constexpr int kAuxStatusNvrChannelList = 26;
constexpr int kAuxStatusNvrChannelStatus = 27;
constexpr int kAuxStatusTransferProgress = 30;

// Kinds of MediaDataRecv and MediaParamRecv.
constexpr int kAuxMediaTalk = 3;
constexpr int kAuxMediaReplay = 4;  // MediaParamRecv: 4 NVR replay, any other = camera file

// ReplayStateChange states: playing, paused, ended (value 0 the recording's
// end, negative the device could not go on or the replay was refused:
// -1, kAuxBusyReplaying, kAuxBusyDownloading), and an export's end (value
// the channel). Control commands: 5 sends one picture and pauses, 7 stops,
// 9 seeks.
constexpr int kReplayStatePlaying = 1;
constexpr int kReplayStatePaused = 2;
constexpr int kReplayStateEnded = 7;
constexpr int kReplayStateExportDone = 16;
constexpr int kReplayStateExportFailed = 17;
constexpr int kReplayCommandStep = 5;
constexpr int kReplayCommandStop = 7;
constexpr int kReplayCommandSeek = 9;

// Device XML message types and codes.
constexpr char kSystemControlMessage[] = "SYSTEM_CONTROL_MESSAGE";
constexpr char kNvrReplayMessage[] = "NVR_REPLAY_MESSAGE";
constexpr int kMsgFactoryDefault = 1002;
constexpr int kMsgSetTime = 1005;
constexpr int kMsgReboot = 1007;
constexpr int kMsgUpgradeResult = 1009;
constexpr int kMsgVersion = 1012;
constexpr int kMsgStorage = 1014;
constexpr int kMsgFormat = 1017;
constexpr int kMsgUnmount = 1018;
// A device's own settings: read (answer: the settings) and write.
constexpr int kMsgGetConfig = 1101;
constexpr int kMsgSetConfig = 1102;
// Each record search is answered once: by the device's answer, which names
// the page and range asked, or by a failure that names them. Of several day
// maps of one channel and day only the newest is answered (its failure
// names the channel and day).
constexpr int kMsgRecordSearch = 1021;
constexpr int kMsgNvrDayMap = 3001;
constexpr int kMsgDecoderStart = 5001;
constexpr int kMsgDecoderStop = 5002;
// The fixed number the decoder messages carry in place of the flag 0 of
// every other message; decoders refuse 5001 and 5002 without it.
constexpr int kDecoderMessageFlag = 0x44435430;

// Results of the replay and export calls.
constexpr int kAuxBusyReplaying = -5;
constexpr int kAuxBusyDownloading = -6;

// PTZResponse packs the answer code in the high 8 bits (signed) and a flag
// in the low 24; AUXResponse packs the message code in the low 24 bits and
// the signed result in the high 8.
inline int PackedHigh8(int packed) { return static_cast<std::int8_t>(static_cast<std::uint32_t>(packed) >> 24); }
inline int PackedLow24(int packed) { return static_cast<int>(static_cast<std::uint32_t>(packed) & 0xFFFFFFu); }
inline int PackHigh8Low24(int high, int low) {
  return static_cast<int>((static_cast<std::uint32_t>(high & 0xFF) << 24) |
                          (static_cast<std::uint32_t>(low) & 0xFFFFFFu));
}

#pragma pack(push, 1)
// Header in front of every MediaDataRecv frame (talk audio and replay media).
struct MediaPacketHeader {
  std::uint8_t reserved0[8];   // 0
  std::uint16_t sequence;      // 8: talk packet sequence (logged only)
  std::uint16_t payloadSize;   // 10: talk: G.711 bytes after the header, at most 1,360
  std::uint16_t reserved1;     // 12
  std::uint8_t kind;           // 14: talk: stream type (0 = undecodable);
                               //     replay: 0 camera video, 1 camera audio, 2 NVR video, 3 NVR audio
  std::uint8_t reserved2;      // 15
  std::uint32_t orderKey;      // 16: talk: packets play in ascending key order
};
#pragma pack(pop)
static_assert(sizeof(MediaPacketHeader) == 20);
static_assert(offsetof(MediaPacketHeader, sequence) == 8);
static_assert(offsetof(MediaPacketHeader, payloadSize) == 10);
static_assert(offsetof(MediaPacketHeader, kind) == 14);
static_assert(offsetof(MediaPacketHeader, orderKey) == 16);
constexpr int kTalkMaxPayload = 1360;
constexpr int kReplayKindCameraVideo = 0;
constexpr int kReplayKindCameraAudio = 1;
constexpr int kReplayKindNvrVideo = 2;
constexpr int kReplayKindNvrAudio = 3;

// The answer of a version or storage query as the event sink hands it to the
// maintenance page (posted as a message payload; it owns its text).
struct MaintAnswer {
  int AuxPtzId = 0;
  int packed = 0;       // AUXResponse's packed code / result as received
  std::string xml;      // the reply XML
};

class IDeviceControlEvents {
 public:
  virtual ~IDeviceControlEvents() = default;
  // [1] UI thread.
  virtual void StatusEvent(int auxPtzId, int code, const std::string& text) = 0;
  // [2] UI thread. packed: PackedHigh8 = code, PackedLow24 = flag.
  virtual void PTZResponse(int auxPtzId, int packed, const std::string& text) = 0;
  // [3] UI thread. packed: PackedLow24 = message code, PackedHigh8 = result.
  virtual void AUXResponse(int auxPtzId, int packed, const std::string& xml) = 0;
  // [4] UI thread. alarm valid during the call only. channel: the channel
  // the device names in the alarm's header (a recorder's channel number; 0
  // or 1 for a camera).
  virtual void AlarmEvent(int auxPtzId, const DEV_ALARM_INFO& alarm, int channel) = 0;
  // [5] Control's thread. data: MediaPacketHeader + payload; info: 16-byte
  // media::FrameInfo; kind kAuxMediaTalk or kAuxMediaReplay. Valid during
  // the call only.
  virtual void MediaDataRecv(int auxPtzId, const unsigned char* data, int len,
                             const media::FrameInfo& info, int kind) = 0;
  // [6] Control's thread, before the media it describes. kind 3 talk
  // (RA_START_RESPONSE XML), 4 NVR replay, other camera file replay (XML
  // with VideoParam / AudioParam / VideoSeconds). Valid during the call only.
  virtual void MediaParamRecv(int auxPtzId, const std::string& xml, int kind) = 0;
  // [7] UI thread. state kReplayStateEnded = the replay ended.
  virtual void ReplayStateChange(int auxPtzId, int state, int value) = 0;
  // [8] UI thread. An export's progress in percent.
  virtual void ReplayProgress(int auxPtzId, int seconds) = 0;
};

class IDeviceControl {
 public:
  virtual ~IDeviceControl() = default;

  // The one sink; nullptr detaches (see the thread rules above).
  virtual void Advise(IDeviceControlEvents* sink) = 0;

  // [1] Adds a channel; returns its AuxPtzId (> 0), <= 0 on failure.
  virtual int AddDevice(const char* address, int port, const char* user, const char* password) = 0;
  // [12] As AddDevice with a 16-bit port (access mode 2: address = DevSN).
  virtual int AddDeviceEx(const char* address, unsigned short port, const char* user,
                          const char* password) = 0;
  // [2]
  virtual int RemoveDevice(int auxPtzId) = 0;
  // [18] Removes every channel (exit).
  virtual int ReleaseAll() = 0;
  // [31] Keep the device's clock within maxDiffSeconds, checked every intervalSeconds.
  virtual int SetSyncTime(int auxPtzId, int enable, int maxDiffSeconds, int intervalSeconds) = 0;

  // [3] 0 = sent.
  virtual int SendPtzCommand(int auxPtzId, const char* command) = 0;
  // [5] 1 start / 0 stop talk; the outcome comes as StatusEvent 6 or 7.
  virtual int RequestSpeak(int auxPtzId, int start) = 0;
  // [24]
  virtual int RequestIFrame(int auxPtzId, int stream) = 0;
  // [25] codec 0 G.711 / 1 AAC.
  virtual int StartBroadcast(int codec, int sampleRate, int bitsPerSample, int channels) = 0;
  // [26] Answer per channel: StatusEvent 6 / 7.
  virtual int AddBroadcastDevice(int auxPtzId) = 0;
  // [27]
  virtual int StopBroadcast() = 0;

  // [10] Device XML message; 0 = sent; the answer is AUXResponse with the same code.
  // A record search (1021) or day map (3001) is answered once: by the
  // device, or, when it fails or times out, with a negative result and
  // <RESPONSE_PARAM Result Reason/>. A newer search (a newer day map of the
  // same channel and day) makes the earlier one's answer drop unseen; every
  // answer names the page, or the channel and day, it answers.
  virtual int SendMessage(int auxPtzId, const char* type, int code, int flag, const char* xml) = 0;

  // [6] kind 1 firmware / 0 configuration. 0 = started.
  virtual int UploadFile(int auxPtzId, int kind, const char* localPath) = 0;
  // [7] 0 = started. A record file (a path under /mnt/<medium>/record/)
  // reports StatusEvent 30 (progress XML) and ends with 16 (complete) or 17.
  virtual int DownloadFile(int auxPtzId, int kind, const char* remotePath, const char* localPath) = 0;
  // [15] / [14] Percent 0..100, negative = failed.
  virtual int GetUploadProgress(int auxPtzId) = 0;
  virtual int GetDownloadProgress(int auxPtzId) = 0;
  // [16]
  virtual int StopDownload(int auxPtzId) = 0;

  // Replays and exports need a device of protocol 2; for an older one they
  // return -1 at once ("not supported", in the log). One replay and one
  // export per device; a new replay replaces the running one.
  // [20] Camera file replay; media follows as MediaParamRecv (kind 1, the
  // description first) and MediaDataRecv (kind kAuxMediaReplay, frame times
  // from the file's start); ReplayStateChange 7 ends it. 0 started,
  // kAuxBusyDownloading.
  virtual int StartFileReplay(int auxPtzId, const char* remotePath) = 0;
  // [21] Commands: 1 continue, 2 pause, 3 or 7 stop, 4 with 0 pause / 1
  // continue / 2, 4, 8, 16 faster, 5 one picture, 8 with 2, 4, 8, 16 slower,
  // 9 seek (argument: the second of a camera file; a recorder: timeText),
  // 12 normal speed. 0 sent, -1 no replay or an unknown command.
  virtual int ControlFileReplay(int auxPtzId, int command, int argument) = 0;
  // [22] Value handed to the player as its setting 8: 1 for a device of
  // protocol 2 on line (fed media, frame times in ms from the file's start),
  // 0 otherwise.
  virtual unsigned int GetReplayContext(int auxPtzId) = 0;
  // [23] 0 = the camera cannot replay now (off line, protocol 1, or a
  // download or export running).
  virtual unsigned int CheckReplayReady(int auxPtzId) = 0;
  // [29] start "%04d%02d%02d%02d%02d%02d". 0 started, kAuxBusyDownloading.
  // Media as for a file, MediaParamRecv kind 4, frame times from 00:00 of
  // the recording's day.
  virtual int StartNVRReplay(int auxPtzId, int channel, const char* startTime) = 0;
  // [30] timeText may be null.
  virtual int ControlNVRReplay(int auxPtzId, int channel, int command, int argument,
                               const char* timeText) = 0;
  // [32] kAuxBusyReplaying when a replay runs, kAuxBusyDownloading when a
  // download or export does. Progress as ReplayProgress (percent), the end
  // as ReplayStateChange kReplayStateExportDone / kReplayStateExportFailed
  // (value: the channel); a failed export leaves no file.
  virtual int StartNVRExport(int auxPtzId, int channel, const char* startTime,
                             const char* endTime, const char* mp4Path) = 0;
  // [33]
  virtual int StopNVRExport(int auxPtzId, int channel) = 0;
};

// The real control. UI thread.
std::unique_ptr<IDeviceControl> CreateDeviceControl();

using DeviceControlHook = comp::FactoryHook<IDeviceControl>;
inline std::unique_ptr<IDeviceControl> NewDeviceControl() {
  if (DeviceControlHook::Installed()) return DeviceControlHook::TryCreate();
  return CreateDeviceControl();
}
