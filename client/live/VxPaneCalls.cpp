// The node library's calls a pane makes, until the library itself is part of
// the client: weak, so that the real ones (or a test's recording library)
// take their place when linked. Without them a platform channel never opens.
#include "components/vx/VxApi.h"

__attribute__((weak)) void VX_InviteDeviceVideo(VX_HANDLE, const char*, int, int) {}
__attribute__((weak)) void VX_SetRealDataCallback(VxRealDataCallback, const char*, int, int, void*) {}
__attribute__((weak)) void VX_InviteCloseDeviceVideo(VX_HANDLE, const char*, int, int) {}
__attribute__((weak)) void VX_SetPtzDirection(VX_HANDLE, const char*, int, int, int, int, int) {}
__attribute__((weak)) void VX_SetPtzAdvance(VX_HANDLE, const char*, int, int, int) {}
__attribute__((weak)) void VX_InvitePreset(VX_HANDLE, const char*, int, int) {}
__attribute__((weak)) void VX_SetPtzPreset(VX_HANDLE, const char*, int, int, int, const char*) {}
