// The library's one export. The frame travels to the camera as a
// transparent-data command, which the camera passes to its PTZ line.
#include <cstdio>

#include "PelcoFrames.h"

extern "C" __attribute__((visibility("default"))) int GetPtzProtocolData(int ptzAddr, const char* verb,
                                                                          int first, int second, char* out,
                                                                          int size)
{
    if (!out || size <= 0)
        return -1;
    out[0] = '\0';
    const auto frame = pelco::FrameFor(ptzAddr, verb, first, second);
    if (!frame)
        return -1;
    const int n = std::snprintf(out, static_cast<std::size_t>(size),
                                "<xml>\n<cmd>trans</cmd>\n<data>%02x%02x%02x%02x%02x%02x%02x</data>\n</xml>",
                                (*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3], (*frame)[4], (*frame)[5],
                                (*frame)[6]);
    if (n < 0 || n >= size) {
        out[0] = '\0';   // never a cut frame
        return -1;
    }
    return 0;
}
