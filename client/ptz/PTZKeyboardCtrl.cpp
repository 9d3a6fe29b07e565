#include "ptz/PTZKeyboardCtrl.h"

int g_nKbSwitch = 0;
