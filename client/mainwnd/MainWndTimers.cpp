/*
 * Advances the alarm blink, the alarm button colour and the marquee by one tick per call. The
 * blink's progress lives in the device and platform records themselves: a nonzero alarm field
 * starts a blink, and AlarmBlinkStep clears that field when it ends. The button keeps its state in
 * a global, the marquee in the caller's x.
 */
#include "mainwnd/MainWndTimers.h"

#include "app/ConfigRecords.h"

int g_nAlarmButtonToggle = 1;

namespace {

// The ten-step rule on one record's three values.
template <class Show>
void BlinkOne(int& alarming, int& count, int& on, Show show)
{
    // Ten ticks flip the state, and the eleventh shows 0 and clears the alarm. Since ten is even,
    // on ends at the value it began with, so the next alarm blinks in the same order.
    if (count < kAlarmBlinkSteps) {
        on = !on;
        show(on);
        ++count;
    } else {
        alarming = 0;
        show(0);
        count = 0;
    }
}

}  // namespace

void AlarmBlinkStep(const AlarmBlinkSinks& sinks)
{
    for (DEV_INFO& d : g_lstDevInfo) {
        if (!d.Alarming)
            continue;
        BlinkOne(d.Alarming, d.AlarmBlinkCount, d.AlarmBlinkOn, [&](int state) {
            if (sinks.devList)
                sinks.devList(d, state);
            if (sinks.map)
                sinks.map(d, state);
        });
    }
    for (VSS_INFO& vss : g_lstVssInfo) {
        if (!vss.pDevList)
            continue;
        for (VSS_KEPT_ITEM& item : *vss.pDevList) {
            if (!item.AlarmBlink)
                continue;
            BlinkOne(item.AlarmBlink, item.BlinkCount, item.BlinkOn, [&](int state) {
                if (sinks.vssList)
                    sinks.vssList(item.Item, state);
            });
        }
    }
}

unsigned AlarmButtonNextColor()
{
    if (g_nAlarmButtonToggle == 1) {
        g_nAlarmButtonToggle = 0;
        return 255;
    }
    g_nAlarmButtonToggle = 1;
    return 0;
}

int MarqueeStep(int& x, int screenWidth)
{
    x += 5;
    const int right = x;
    // With a width of 1920 the limit is 1815: x going from 1815 to 1820 returns 1820 and restarts
    // at 0, so the next tick returns 5.
    if (x > screenWidth - 105)
        x = 0;
    return right;
}
