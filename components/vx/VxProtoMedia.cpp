/*
 * Forces a zero byte at the end of the fixed text fields in records received from a peer, so they
 * can be read as C strings; overloads for records that contain others call the overloads of those
 * parts, and ParseExact picks one by type once the size matches.
 */
#include "components/vx/VxProtoMedia.h"

namespace vxproto {

namespace {
// Takes the array by reference so that N is deduced; a plain pointer does not compile here.
template <std::size_t N>
void End(char (&field)[N]) {
  // A text that fills the whole field loses its last character.
  field[N - 1] = '\0';
}
}  // namespace

void Terminate(VX_VIDEO_REQUEST& r) { End(r.szKey); }
void Terminate(VX_VIDEO_ANSWER& r) {
  End(r.szKey);
  Terminate(r.video);
  Terminate(r.audio);
}
void Terminate(VX_CHANNEL_NOTICE& r) { End(r.szKey); }
void Terminate(VX_PTZ_REQUEST& r) {
  End(r.szKey);
  End(r.preset.szPreset);
}
void Terminate(VX_PRESET_LIST_ANSWER& r) {
  End(r.szKey);
  End(r.szList);
}
void Terminate(VX_SEARCH_REQUEST& r) {
  End(r.szKey);
  End(r.szStartTime);
  End(r.szEndTime);
}
void Terminate(VX_DATE_SEARCH_REQUEST& r) { End(r.szKey); }
void Terminate(VX_DATE_REPLAY_REQUEST& r) { End(r.szKey); }
void Terminate(VX_FILE_REQUEST& r) {
  End(r.szKey);
  End(r.szFilePath);
}
void Terminate(VX_FILE_NOTICE& r) {
  End(r.szKey);
  End(r.szFilePath);
}
void Terminate(VX_REPLAY_CONTROL& r) {
  End(r.szKey);
  End(r.szFilePath);
}
void Terminate(VX_REPLAY_ANSWER& r) {
  End(r.szKey);
  End(r.szFilePath);
  Terminate(r.video);
  Terminate(r.audio);
}
void Terminate(media::VideoParams& v) {
  End(v.codec);
  // A length below 0 or above the array's size becomes 0, so it cannot lead a reader past
  // codecData; one equal to the size is kept.
  if (v.codecDataLen < 0 || v.codecDataLen > static_cast<std::int32_t>(sizeof v.codecData)) v.codecDataLen = 0;
}
void Terminate(media::AudioParams& a) { End(a.codec); }
// minuteMap keeps all 1440 bytes as received, with no terminator written.
void Terminate(DateSearchAnswer& a) { Terminate(a.request); }
void Terminate(DloadAnswerHead& a) { Terminate(a.file); }

}  // namespace vxproto
