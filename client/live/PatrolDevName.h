// The stream suffix a decoder tour adds to a tour device text (the texts
// themselves: live/PatrolText.h), and the names of pane tours. Shared by the
// grids' tours, the tour page, its point editor and the TV wall.
//
// Decoder tours end every text in ":MainStream" or ":SubStream"; pane tours
// never carry the suffix.
#pragma once

#include <string>

inline constexpr const char* kMainStreamSuffix = "MainStream";
inline constexpr const char* kSubStreamSuffix = "SubStream";
inline constexpr int kPatrolNameSize = 256;

// Splits a decoder tour text at its last ':' into the device part (into name,
// 256 bytes) and the stream (0 main, 1 sub). Without a ':' after the first
// character: the whole text, stream 1, result -2. A last ':' followed by
// anything but a suffix: the whole text, stream 0, result 0. Any argument
// null: -1.
int ParsePatrolDevName(const char* text, char* name, int* stream);

// "Player-%d", "PlayerEx1-%d" .. "PlayerEx3-%d" with a pane number 1..64.
bool IsPaneTourName(const char* name);
// The prefix of a grid's pane tours: "Player" for the main grid (0),
// "PlayerEx1".."PlayerEx3" for extended screens 1..3, empty beyond.
std::string PaneTourPrefix(int monitorPos);
