// Small checks on Annex-B H.264 frames as the recorder stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace recorder {

// Calls f(type) for every NAL unit of an Annex-B frame.
template <class F>
void ForEachNalType(const uint8_t* d, size_t n, F f)
{
    for (size_t i = 0; i + 3 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            f(d[i + 3] & 31);
            i += 2;
        }
    }
}

inline bool H264HasNal(const uint8_t* d, size_t n, int type)
{
    bool found = false;
    ForEachNalType(d, n, [&](int t) { found = found || t == type; });
    return found;
}

inline bool StartsWithStartCode4(const uint8_t* d, size_t n)
{
    return n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1;
}

inline bool StartsWithStartCode3(const uint8_t* d, size_t n)
{
    return n >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1;
}

}  // namespace recorder
