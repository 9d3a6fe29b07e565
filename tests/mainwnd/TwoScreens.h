// The main window's screens in the tests: a primary screen with an extended
// one on its right.
#pragma once

#include <vector>

#include "mainwnd/ScreenProvider.h"

class TwoScreens : public ScreenProvider {
public:
    std::vector<ScreenGeometry> Screens() const override
    {
        ScreenGeometry p{"primary", {0, 0, 1280, 1024}, {0, 0, 1280, 984}, true};
        ScreenGeometry e{"right", {1280, 0, 3200, 1080}, {1280, 0, 3200, 1040}, false};
        return {p, e};
    }
};
