// Channel records for the live view's tests and benchmark: a record with its
// two stream objects advised on a puller, and the text setter they fill it with.
#pragma once

#include <cstring>
#include <mutex>

#include "app/ConfigRecords.h"
#include "live/RtspEvents.h"

namespace livetest {

template <std::size_t N>
void Set(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, strnlen(text, N - 1));
}

// An IP camera at 127.0.0.1:port over RTP in RTSP, with its two stream
// objects (owned by the record; the caller deletes them).
inline DEV_INFO LoopCamera(const char* name, int port, IStreamPull* pull) {
  DEV_INFO d{};
  Set(d.DevName, name);
  Set(d.DevId, (std::string("id-") + name).c_str());
  Set(d.IPAddr, "127.0.0.1");
  d.VideoPort = port;
  d.DevType = DEV_TYPE_IPC;
  d.RtpOverRtsp = 1;
  d.MainStream = new CRtspEvents(nullptr, pull);
  d.SubStream = new CRtspEvents(nullptr, pull);
  pull->Advise(d.MainStream);
  pull->Advise(d.SubStream);
  return d;
}

// A camera of the "Default" group at 127.0.0.1:554 on line in the device
// list, as the device tree shows it.
inline void AddOnlineCamera(const char* name, IStreamPull* pull) {
  DEV_INFO d = LoopCamera(name, 554, pull);
  Set(d.GroupName, "Default");
  Set(d.DefRes, "cif");
  d.Online = 1;
  g_lstDevInfo.push_back(d);
}

// Deletes every record's stream objects; the records stay.
inline void DeleteTestStreams() {
  for (DEV_INFO& d : g_lstDevInfo) {
    delete d.MainStream;
    delete d.SubStream;
    d.MainStream = d.SubStream = nullptr;
  }
}

// Deletes every record's stream objects and empties the device list; the
// puller then stops what it still pulls.
inline void ReleaseTestDevices(IStreamPull* pull) {
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    DeleteTestStreams();
    g_lstDevInfo.clear();
  }
  if (pull) pull->StopAll();
}

// The description a stream of a test camera announces: H.264 CIF with G.711.
inline media::MediaDescription CifDescription() {
  media::MediaDescription desc{};
  media::SetText(desc.codecTag, media::kCodecTag);
  desc.videoPresent = 1;
  media::SetText(desc.video.codec, "H264");
  desc.video.width = 352;
  desc.video.height = 288;
  desc.audioPresent = 1;
  media::SetText(desc.audio.codec, "G711");
  desc.audio.sampleRate = 8000;
  return desc;
}

}  // namespace livetest
