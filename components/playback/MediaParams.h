#pragma once
// The media description blocks as the page hands them over: Base64 text of a
// media::VideoParams or media::AudioParams block. Strict: a text that is not
// Base64, too short for its block, or a block naming a codec the player
// cannot decode is refused with a reason.

#include <string>

#include "components/blocks/MediaBlocks.h"

namespace playback {

// The text is standard Base64, padding optional, blanks and line breaks
// skipped. kind: kPlayParamsVideo / kPlayParamsAudio. Fills the block of that kind;
// on failure reason says why (for the log and the error event).
bool ParseVideoParams(const char* base64, media::VideoParams& out, std::string& reason);
bool ParseAudioParams(const char* base64, media::AudioParams& out, std::string& reason);

}  // namespace playback
