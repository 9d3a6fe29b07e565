// A replay's media description as the device sends it before the first
// media: read on the device control's thread, so that the record search page
// gets only what it says and never parses a device's text itself.
#pragma once

#include <optional>
#include <string>

struct ReplayMediaDesc {
  std::string video;  // Base64 of the video block; empty when the device named none
  std::string audio;  // Base64 of the audio block; empty when none
  int seconds = 0;    // the file's length (VideoSeconds); 0 when absent
};

// Any thread. nullopt when the text is not XML or is over the parse bounds
// (logged).
std::optional<ReplayMediaDesc> ParseReplayMediaDesc(const std::string& xml);
