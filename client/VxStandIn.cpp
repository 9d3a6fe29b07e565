// The node library's start and end until the library itself is part of the
// client: weak, so that the real ones take their place when linked.
#include "VxLife.h"

__attribute__((weak)) int VX_Init() { return 0; }
__attribute__((weak)) void VX_Release() {}
