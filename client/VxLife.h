// The node library's start and end, the only calls of it the start-up makes
// (declared as the library declares them).
#pragma once

int VX_Init();
void VX_Release();
