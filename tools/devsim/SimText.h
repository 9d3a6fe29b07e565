#pragma once
// The text written over a simulated picture, drawn by the device itself with
// a small built-in 5x7 font: no font library, no font cache, nothing shared
// between the pipelines that draw on their own threads.
#include <cstdint>
#include <string>

// The scale of the font for a picture `height` pixels high: a glyph cell is
// 6 x 9 pixels times the scale.
int SimTextScale(int height);

// Draws `text` (lines split at '\n', UTF-8; what the font lacks shows as '?')
// into the top left corner of a 32-bit B,G,R,x frame of width x height pixels
// with `stride` bytes per row: white glyphs on a darkened band per line.
// What does not fit the frame is left out.
void DrawSimText(const std::string& text, int width, int height, std::uint8_t* bgrx, int stride);
