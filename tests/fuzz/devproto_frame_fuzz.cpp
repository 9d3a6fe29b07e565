// Any byte stream a device may send, through the frame reader and the body
// readers the device control applies to each frame. The first byte chooses
// where the stream is cut, as the network may cut it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "components/devctrl/DevProto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0)
    return 0;
  const std::size_t step = data[0] % 32 + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t len = size - 1;
  devproto::FrameReader reader;
  devproto::Frame f;
  for (std::size_t off = 0; off < len; off += step) {
    reader.Feed(bytes + off, std::min(step, len - off));
    for (;;) {
      auto r = reader.Next(f);
      if (r != devproto::FrameReader::Result::kFrame)
        break;
      if (f.body.size() > devproto::kMaxBody)
        __builtin_trap();
      if (auto e = devproto::ParseElement(f.body)) {
        (void)e->Int("Result");
        (void)e->Int("Size");
      }
      if (auto p = devproto::AudioPayload(f.body); p && p->size() > devproto::kAudioMaxPayload)
        __builtin_trap();
      std::string text = f.body;
      if (devproto::TakeChannelPrefix(text) > 0xFFFF)
        __builtin_trap();
    }
    if (reader.Failed())
      break;
  }
  return 0;
}
