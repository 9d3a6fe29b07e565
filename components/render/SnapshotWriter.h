#pragma once
// Writes one decoded picture as raw YUV (planar 4:2:0), JPG or BMP.

#include <string>

struct AVFrame;

namespace render {

// The file name the render completes from the caller's prefix (folder and
// device name): prefix + "_" + local time to the millisecond + extension.
std::string SnapshotFileName(const std::string& prefix, int format);

// 0 when the file was written completely, negative otherwise.
int WriteSnapshot(const AVFrame* frame, int format, const std::string& path);

}  // namespace render
