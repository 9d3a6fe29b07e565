// The main window's side of the LAN auto-search: the host that lends the
// search the window's timers and tree rebuild.
#pragma once

#include <functional>
#include <memory>

#include "platform/WinTypes.h"

struct DEV_INFO;

class CSearchIPCDriver;
class IDeviceControl;
class LanSearchPrompts;

class MainLanAutoSearch {
public:
    struct Hooks {
        std::function<void(UINT_PTR id, UINT ms)> setTimer;
        std::function<void(UINT_PTR id)> killTimer;
        std::function<void()> rebuildTrees;
        // The record settings page's default scheme (empty: none).
        std::function<void(const DEV_INFO&)> offerToDefaultScheme;
        std::function<void()> createDefaultScheme;
    };
    // prompts: null for the real countdown box and questions; control: the
    // device-control control found devices are registered on (may be null).
    MainLanAutoSearch(Hooks hooks, CSearchIPCDriver* driver, LanSearchPrompts* prompts,
                      IDeviceControl* control);
    ~MainLanAutoSearch();

    // One pass of TIMER_LAN_SEARCH.
    void OnLanSearchTimer();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
