// Any text or body a device or a client may send through the parsers of the
// protocol's recordings part: search and day map requests and answers,
// replay pieces, speeds, times and the names made of a device's paths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "components/blocks/Base64.h"
#include "components/devctrl/RecordProto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto q = devproto::ParseRecordQuery(in); q && (q->end < q->start || q->page < 0))
    __builtin_trap();
  if (auto a = devproto::ParseRecordAnswer(in); a && a->files.size() > static_cast<std::size_t>(devproto::kRecordPageSize))
    __builtin_trap();
  (void)devproto::ParseDayMapQuery(in);
  if (auto m = devproto::ParseDayMapAnswer(in); m && m->map.size() != static_cast<std::size_t>(devproto::kDayMinutes))
    __builtin_trap();
  if (auto p = devproto::ParseReplayData(in);
      p && (p->total > devproto::kMaxReplayFrame || p->offset + p->bytes.size() > p->total))
    __builtin_trap();
  (void)devproto::ParseReplaySpeed(in);
  (void)devproto::ParseSearchTime(in);
  (void)devproto::ParseCompactTime(in);
  (void)devproto::ParseDay(in);
  const std::string name = devproto::PlainFileName(in);
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || (!name.empty() && name[0] == '.'))
    __builtin_trap();
  if (devproto::IsRecordPath(in) && in.find("/../") != std::string_view::npos)
    __builtin_trap();
  if (auto b = base64::Decode(in); b && b->size() > in.size())
    __builtin_trap();
  return 0;
}
