#pragma once
// What one simulated device does with the device protocol's requests: PTZ
// texts move its channels' views, presets and timed entries are kept, the
// maintenance messages are answered, the clock is set, files are stored.
// Sockets are SimControlServer's job. Every member function is thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DevSimSettings.h"
#include "SimCamera.h"
#include "SimDecoder.h"
#include "components/devctrl/DevProto.h"

// What tests look at.
struct SimDeviceStats {
  int logins = 0;
  int refusedLogins = 0;
  int relayLogins = 0;          // proved on a session through a P2P relay
  int refusedRelayLogins = 0;
  int refusedRelayPtz = 0;      // PTZ texts of relayed sessions that had not logged in
  int ptzCommands = 0;
  std::vector<std::string> serialData;  // the hex data of pass-through ("trans") texts, first 256
  std::vector<int> messages;        // codes in arrival order
  std::uint64_t audioBytes = 0;     // talk / broadcast audio received
  std::string audioHead;            // the first 4 KiB of it
  std::string talkCodec;            // of the last talk or broadcast started
  std::vector<std::string> aacFrames;  // the first 256 ADTS frames of an AAC broadcast
  int talkStarts = 0;
  int uploads = 0;
  int lastUploadKind = -1;
  std::string lastUpload;           // the last uploaded file
};

class SimDevice {
 public:
  SimDevice(DevSimSettings settings, std::vector<std::shared_ptr<SimCamera>> cameras);

  const DevSimSettings& Settings() const { return settings_; }
  // The camera of a channel: 0 (the device itself) and 1 name the first.
  std::shared_ptr<SimCamera> Camera(int channel) const;
  const std::vector<std::shared_ptr<SimCamera>>& Cameras() const { return cameras_; }

  // A login (the device protocol's Login element) against the nonce the
  // device gave; overRelay: on a session through a P2P relay (counted apart).
  bool CheckLogin(const std::string& nonce, const devproto::Element& login, bool overRelay = false);
  void CountRefusedRelayPtz();

  // A PTZ text; result 0 done. list: the preset list when it was asked for.
  int Ptz(int channel, const std::string& text, std::string& list, bool& isListRequest);

  struct MessageAnswer {
    int result = 0;
    std::string xml;
    bool reboot = false;
  };
  MessageAnswer Message(const devproto::Element& message);

  long long ClockUtc() const;
  void SetClockUtc(long long utc);
  // "YYYYMMDDhhmmss" of the device's clock (local time).
  std::string ClockText() const;

  // The recorder channel list as a Channels body; empty for other types.
  std::string ChannelsBody() const;
  void SetChannels(int count, const std::string& states);

  bool AcceptUpload(int kind, std::uint64_t size) const;
  void StoreUpload(int kind, std::string data);
  // The file a download names, or false.
  bool DownloadFile(const std::string& path, std::string& data) const;

  void CountAudio(std::string_view payload, std::uint8_t streamType);
  void CountTalkStart(const std::string& codec);
  SimDeviceStats Stats() const;
  // The decoder's status XML (message 5003); empty for other types.
  std::string DecoderStatus() const;

 private:
  void FactoryDefault();  // under mu_
  // The device's settings (name, clock, streams) and their change; under mu_.
  std::string ConfigAnswer() const;
  int ApplyConfig(const std::string& body, std::string& reply);

  const DevSimSettings settings_;
  const std::vector<std::shared_ptr<SimCamera>> cameras_;
  // A decoder's picture side; null for other types.
  std::unique_ptr<SimDecoder> decoder_;
  mutable std::mutex mu_;
  SimDeviceStats stats_;
  std::vector<std::string> timedEntries_;  // "n#..", "s n#..", "o n#.."
  long long clockOffset_ = 0;
  int channelCount_;
  std::string channelStates_;
  struct Medium {
    const char* name;
    bool mounted;
    int totalMb;
    int usedMb;
  };
  Medium media_[3];
  std::string config_;
  std::string firmwareVersion_;
};
