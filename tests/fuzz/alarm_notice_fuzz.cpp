// Any datagram from the network through the alarm-server link's parser, and
// any notice record through the notice decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cloud/AlarmSvrProto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  AlarmSvrDatagram d = ParseAlarmSvrDatagram(data, size);
  if (d.kind == AlarmSvrDatagram::kNotify)
    DecodeAlarmNotice(d.notify);

  // The text decoder on its own, whatever the header says.
  CHS_DevAlarmNotify n{};
  std::memcpy(&n, data, size < sizeof(n) ? size : sizeof(n));
  n.AlarmType = kNoticeDevAddrChanged;
  AlarmNotice a = DecodeAlarmNotice(n);
  if (a.addrValid && (a.ip.empty() || a.ip == "0.0.0.0" || a.ip == "255.255.255.255" || a.ptzPort < 1 ||
                      a.ptzPort > 65535 || a.videoPort < 1 || a.videoPort > 65535))
    __builtin_trap();
  return 0;
}
