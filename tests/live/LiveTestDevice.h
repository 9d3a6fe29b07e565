// Channel records for the live view's tests and benchmark: a record with its
// two stream objects advised on a puller, and the text setter they fill it with.
#pragma once

#include <cstring>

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

}  // namespace livetest
