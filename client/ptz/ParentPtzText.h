// The command texts a parent node's camera control turns into for a device
// of this node: directions, advanced commands and the three preset modes.
// Empty when the request carries an unknown code, an out-of-range number or
// a malformed timed entry: nothing is sent then.
#pragma once

#include <string>

class PtzProtocolLibrary;

namespace ptz {

// Codes 1 to 15: up, down, left, right, the four diagonals, stop, iris,
// focus and zoom; speeds as asked.
std::string ParentDirectionText(int code, int panSpeed, int tiltSpeed);
// Codes 1 to 37 of the advanced camera commands.
std::string ParentAdvancedText(int code);
// A preset number from 1 to 255, or a timed entry "id#HH:MM-HH:MM" with id 1
// to 8, "s1" to "s8" (orbit) or "o1" to "o8" (scan).
std::string ParentSetPresetText(const std::string& text);
// A set entry meant for the PTZ protocol library (the library is loaded):
// "s<d>@<n>" adds point n (1 to 254, not 81 to 99) to scan d (0 to 7), the
// library's "AddScan"; "t@<n>" sets scan n, its "SetScan". Built for the
// camera at ptzAddr; empty when malformed or when the library has no export.
std::string ParentLibraryPresetText(const std::string& text, const PtzProtocolLibrary& lib, int ptzAddr);
// "s1" to "s8", "o1" to "o8", or any other text as the preset to clear.
std::string ParentDeletePresetText(const std::string& text);
// A preset number from 1 to 255.
std::string ParentCallPresetText(const std::string& text);

}  // namespace ptz
