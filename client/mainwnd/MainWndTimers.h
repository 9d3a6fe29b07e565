// The arithmetic of the main window's periodic timers, apart from the window
// so that it can be checked on its own: the alarm blink steps, the alarm
// button's toggle and the marquee's position. UI thread only.
#pragma once

#include <functional>

struct DEV_INFO;
struct VSS_DEV_ITEM;

// Steps an alarmed device or platform item makes before it shows normal again.
constexpr int kAlarmBlinkSteps = 10;

// Where one blink step is shown. Empty functions are skipped. A device is
// handed on as its record: two recorders' channels share their names.
struct AlarmBlinkSinks {
    // The live page's device list: a device's state (1 alarm shown, 0 normal).
    std::function<void(const DEV_INFO& dev, int state)> devList;
    // The e-map page's list and map, when that page is shown or lives on an
    // extended screen.
    std::function<void(const DEV_INFO& dev, int state)> map;
    // The live page's device list: a platform item's state (the item as its
    // server's kept list holds it).
    std::function<void(const VSS_DEV_ITEM& item, int state)> vssList;
};

// One step of TIMER_ALARM_BLINK over g_lstDevInfo and every platform
// server's item list.
void AlarmBlinkStep(const AlarmBlinkSinks& sinks);

// TIMER_ALARM_BUTTON: the caption colour for this tick (255 red, 0 black);
// the toggle starts at 1.
extern int g_nAlarmButtonToggle;
unsigned AlarmButtonNextColor();

// TIMER_MARQUEE: advances x by 5 and returns the right edge of this tick's
// text rectangle; x starts again from 0 once it passes screenWidth - 105.
int MarqueeStep(int& x, int screenWidth);
