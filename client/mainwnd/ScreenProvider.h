// The screens of the desktop, behind an interface that tests replace. The
// main window takes the screens other than the primary one as its extended
// screens, in the provider's order.
#pragma once

#include <string>
#include <vector>

#include "ui/Rect.h"

struct ScreenGeometry {
    std::string name;
    RECT monitor;   // in virtual-desktop coordinates
    RECT work;      // the monitor less panels and docks
    bool primary = false;
};

class ScreenProvider {
public:
    virtual ~ScreenProvider() = default;
    virtual std::vector<ScreenGeometry> Screens() const = 0;
};

// Qt's screen list.
class QtScreenProvider : public ScreenProvider {
public:
    std::vector<ScreenGeometry> Screens() const override;
};

// The provider in use (Qt's unless a test set another); null restores Qt's.
ScreenProvider& CurrentScreenProvider();
void SetScreenProvider(ScreenProvider* provider);
