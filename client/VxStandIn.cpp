// The node library's calls that the library does not carry yet (live relay
// and camera control through the cascade): weak, so that the real ones take
// their place when they are linked.
#include "components/vx/VxApi.h"

__attribute__((weak)) void VX_InviteDeviceVideo(VX_HANDLE, const char*, int, int) {}
__attribute__((weak)) void VX_RspInvitePreset(const char*, int, int, const char*) {}
