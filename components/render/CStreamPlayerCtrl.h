#pragma once
// The client's render wrapper is the interface itself (see IRender.h).
#include "components/render/IRender.h"

using CStreamPlayerCtrl = IRender;
