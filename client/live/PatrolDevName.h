// The tour device text: how a tour names a channel, and the stream suffix a
// decoder tour adds to it. Shared by the grids' tours, the tour page, its
// point editor and the TV wall.
//
//   device that is not a recorder channel     DevName
//   recorder channel                          IPAddr:DevName
//   platform channel of a recorder            NodeMac:IPAddr:DevName
//   other platform channel                    NodeMac:DevName
//
// Decoder tours end every text in ":MainStream" or ":SubStream"; pane tours
// never carry the suffix.
#pragma once

#include <string>

struct DEV_INFO;
struct VSS_DEV_ITEM;

inline constexpr const char* kMainStreamSuffix = "MainStream";
inline constexpr const char* kSubStreamSuffix = "SubStream";
inline constexpr int kPatrolNameSize = 256;

// Splits a decoder tour text at its last ':' into the device part (into name,
// 256 bytes) and the stream (0 main, 1 sub). Without a ':' after the first
// character: the whole text, stream 1, result -2. A last ':' followed by
// anything but a suffix: the whole text, stream 0, result 0. Any argument
// null: -1.
int ParsePatrolDevName(const char* text, char* name, int* stream);

// The text of a device record; empty for a recorder's own record, which
// cannot be chosen.
std::string PatrolDevText(const DEV_INFO& dev);
// The text of a platform channel.
std::string PatrolVssText(const VSS_DEV_ITEM& item);

// "Player-%d", "PlayerEx1-%d" .. "PlayerEx3-%d" with a pane number 1..64.
bool IsPaneTourName(const char* name);
// The prefix of a grid's pane tours: "Player" for the main grid (0),
// "PlayerEx1".."PlayerEx3" for extended screens 1..3, empty beyond.
std::string PaneTourPrefix(int monitorPos);
