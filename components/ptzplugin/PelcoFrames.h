// Frames of the serial PTZ protocol spoken by the library: seven bytes
// FF, address, command 1, command 2, data 1 (pan speed), data 2 (tilt speed
// or a number), checksum (the sum of bytes 2 to 6, modulo 256).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pelco {

using Frame = std::array<std::uint8_t, 7>;

// The frame for one verb of the panel and its two numbers; nothing for an
// unknown verb, an address outside 0..255 or a number the verb cannot carry.
std::optional<Frame> FrameFor(int address, const char* verb, int first, int second);

// Panel speed 1..10 to the protocol's 0..0x3F.
std::uint8_t Speed(int panelSpeed);

}  // namespace pelco
