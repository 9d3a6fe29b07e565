// Any byte stream a peer node may send, through the cascade frame reader and
// every body parser the node library applies to a frame. The first byte
// chooses where the stream is cut, as the network may cut it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "components/vx/VxProto.h"
#include "components/vx/VxProtoMedia.h"

// Feeds one input to a frame reader in small pieces and hands each finished frame body to all the
// body parsers in turn, whatever kind the frame claims to be. A parser may refuse a body; when it
// accepts one, the result is checked against its limits, and a broken limit ends the run with a
// trap. The reader and the frame are made anew for each input, so no half-read frame carries over
// to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0)
    return 0;
  // The piece size is 1 to 32, never 0, so the loop below moves forward. A first byte of 33 gives
  // 33 % 32 + 1 = 2, and a stream of 5 bytes is then fed as 2, 2 and 1.
  const std::size_t step = data[0] % 32 + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t len = size - 1;
  vxproto::FrameReader reader;
  vxproto::Frame f;
  for (std::size_t off = 0; off < len; off += step) {
    reader.Feed(bytes + off, std::min(step, len - off));
    // One piece may finish several frames or none, so the reader is emptied before the next piece
    // is fed.
    for (;;) {
      if (reader.Next(f) != vxproto::FrameReader::Result::kFrame)
        break;
      if (f.body.size() > vxproto::kMaxBody)
        __builtin_trap();
      if (auto h = vxproto::ParseHello(f.body); h && h->size() != vxproto::kNonceLen)
        __builtin_trap();
      if (auto l = vxproto::ParseLogin(f.body); l && (l->user.size() >= vxproto::kUserLen || l->proof.size() != vxproto::kProofLen))
        __builtin_trap();
      (void)vxproto::ParseInt(f.body);
      std::int32_t result = 0;
      std::vector<VSS_DEV_ITEM> items;
      // strnlen returns the full array size when it meets no NUL, so equality means an
      // unterminated text.
      if (vxproto::ParseDevList(f.body, result, items))
        for (const VSS_DEV_ITEM& it : items)
          if (strnlen(it.szName, sizeof it.szName) == sizeof it.szName || strnlen(it.szNodeMac, sizeof it.szNodeMac) == sizeof it.szNodeMac)
            __builtin_trap();
      if (auto n = vxproto::ParseNotice(f.body); n && strnlen(n->szKey, sizeof n->szKey) == sizeof n->szKey)
        __builtin_trap();
      VX_CHANNEL_NOTICE notice;
      DEV_ALARM_INFO alarm;
      (void)vxproto::ParseAlarm(f.body, notice, alarm);
      // The live, control, search, replay and download records: every text
      // field is terminated after parsing.
      auto ended = [](const char* field, std::size_t n) {
        if (strnlen(field, n) == n)
          __builtin_trap();
      };
      if (auto r = vxproto::ParseExact<VX_VIDEO_REQUEST>(f.body))
        ended(r->szKey, sizeof r->szKey);
      if (auto r = vxproto::ParseExact<VX_PTZ_REQUEST>(f.body)) {
        ended(r->szKey, sizeof r->szKey);
        ended(r->preset.szPreset, sizeof r->preset.szPreset);
      }
      if (auto r = vxproto::ParseExact<VX_PRESET_LIST_ANSWER>(f.body))
        ended(r->szList, sizeof r->szList);
      if (auto r = vxproto::ParseExact<VX_SEARCH_REQUEST>(f.body))
        ended(r->szEndTime, sizeof r->szEndTime);
      if (auto r = vxproto::ParseExact<VX_FILE_REQUEST>(f.body))
        ended(r->szFilePath, sizeof r->szFilePath);
      if (auto r = vxproto::ParseExact<VX_DATE_REPLAY_REQUEST>(f.body))
        ended(r->szKey, sizeof r->szKey);
      if (auto r = vxproto::ParseExact<vxproto::DateSearchAnswer>(f.body))
        ended(r->request.szKey, sizeof r->request.szKey);
      if (auto r = vxproto::ParseExact<vxproto::DloadAnswerHead>(f.body))
        ended(r->file.szFilePath, sizeof r->file.szFilePath);
      if (auto r = vxproto::ParseExact<VX_VIDEO_ANSWER>(f.body)) {
        ended(r->video.codec, sizeof r->video.codec);
        if (r->video.codecDataLen < 0 || r->video.codecDataLen > static_cast<int>(sizeof r->video.codecData))
          __builtin_trap();
      }
    }
    // A reader that has failed gets no more of the stream; the rest of the input is dropped.
    if (reader.Failed())
      break;
  }
  return 0;
}
