#pragma once
// What a simulated channel's camera sees: a window cut out of a panorama
// that surrounds it (pan -180..180 degrees, tilt -90..90), drawn straight
// into a 32-bit B,G,R,x frame. Pan and tilt move the window, zoom narrows
// it, so a PTZ change is visible at once. A crosshair and two bars show
// where the window stands in the whole panorama.
#include <chrono>
#include <cstdint>
#include <string>

#include "SimCamera.h"

// Horizontal field of view at zoom 1, in degrees.
constexpr double kSimFieldOfView = 60.0;

// Draws the view of `pos` into `bgrx` (width x height pixels, `stride`
// bytes per row).
void DrawSimView(const SimPtzPosition& pos, int width, int height, std::uint8_t* bgrx, int stride);

// The text written over the picture: device, channel and stream, the
// channel's clock, and the PTZ position.
std::string SimOverlayText(const std::string& deviceName, int channel, int stream,
                           std::chrono::system_clock::time_point now, const SimPtzPosition& pos);
