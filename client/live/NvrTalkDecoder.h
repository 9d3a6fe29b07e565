// The main window's decoder of a recorder's talk-back audio: opened when the
// recorder answers a talk request with its audio format, fed with the audio
// packets that follow, closed when the pane ends the talk.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/MessageWindow.h"

class CAudioCodec;

// The audio a recorder's talk answer names; the defaults where it names none.
struct TalkAudioFormat {
  int type = 0;  // 0 G.711 mu-law, 1 AAC
  int rate = 8000;
  int bits = 16;
  int channels = 1;
};

class NvrTalkDecoder {
public:
  explicit NvrTalkDecoder(platform::HWND owner = 0);
  ~NvrTalkDecoder();

  // Reads the recorder's answer (XML text); nullopt when it is not XML or is
  // over the parse bounds (logged). Any thread: the device control's sink
  // reads the answer on the control's thread, the window gets the format.
  static std::optional<TalkAudioFormat> ParseSpeakParam(const std::string& text);
  // UI thread. Opens a decoder of that format in place of the running one:
  // 0 decoder open; -3 no decoder; else the decoder's open result.
  int OnNVRSpeakParam(long channelId, const TalkAudioFormat& format);
  // One audio packet; 0. Dropped (and logged) while no decoder exists.
  int OnNVRSpeakMediaData(long channelId, const unsigned char* data, int len, long unused);
  // Flag 0 ends the decoder. Returns 0.
  int CloseNvrTalkDecoder(int flag);

  // For the owner's checks: the decoder's settings, or false without one.
  bool Settings(int& type, int& rate, int& bits, int& channels) const;

private:
  platform::HWND m_hOwner;
  // Held while the decoder is replaced or deleted, and while a packet is
  // handed to it: the two happen on different threads.
  mutable std::mutex m_lock;
  std::unique_ptr<CAudioCodec> m_pAudioCodec;
};
