/*
 * Connects the LAN search to the main window through a set of callbacks, without including the
 * window's class. A timer tick enters at OnLanSearchTimer and goes to CLanAutoSearch, which is
 * given Host as its way back to the window. Host skips an empty callback, but equips devices and
 * notifies parent nodes by direct calls.
 */
#include "mainwnd/MainWndLanAuto.h"

#include "devtree/ControlObjects.h"
#include "lansearch/LanAutoSearch.h"
#include "mainwnd/MainWndIds.h"
#include "node/NodeReports.h"

namespace {

// Whatever isn't Search becomes the auto-play timer, so a third enumerator would need its own case
// here.
UINT_PTR TimerId(LanSearchTimer which)
{
    return which == LanSearchTimer::Search ? TIMER_LAN_SEARCH : TIMER_AUTO_PLAY;
}

class Host : public LanSearchHost {
public:
    explicit Host(MainLanAutoSearch::Hooks hooks) : hooks_(std::move(hooks)) {}
    void SetTimer(LanSearchTimer which, UINT ms) override
    {
        if (hooks_.setTimer)
            hooks_.setTimer(TimerId(which), ms);
    }
    void KillTimer(LanSearchTimer which) override
    {
        if (hooks_.killTimer)
            hooks_.killTimer(TimerId(which));
    }
    void EquipDevice(DEV_INFO& dev) override { GiveStreamObjects(dev); }
    void OfferToDefaultScheme(const DEV_INFO& dev) override
    {
        if (hooks_.offerToDefaultScheme)
            hooks_.offerToDefaultScheme(dev);
    }
    void CreateDefaultScheme() override
    {
        if (hooks_.createDefaultScheme)
            hooks_.createDefaultScheme();
    }
    void RebuildAllDevTrees() override
    {
        if (hooks_.rebuildTrees)
            hooks_.rebuildTrees();
    }
    // Parent nodes learn that the device list changed.
    void NotifyUpdateDeviceList() override { VxNotifyUpdateDeviceList(); }

private:
    MainLanAutoSearch::Hooks hooks_;
};

}  // namespace

struct MainLanAutoSearch::Impl {
    Impl(Hooks hooks, CSearchIPCDriver* driver, LanSearchPrompts* prompts, IDeviceControl* control)
        : host(std::move(hooks)),
          search(host, prompts ? *prompts : dialogs, control, driver)
    {
    }
    // Declared before search because members are built in this order and search's constructor
    // takes host and possibly dialogs; destruction runs in reverse, so search goes first.
    Host host;
    LanSearchDialogs dialogs;
    CLanAutoSearch search;
};

MainLanAutoSearch::MainLanAutoSearch(Hooks hooks, CSearchIPCDriver* driver, LanSearchPrompts* prompts,
                                     IDeviceControl* control)
    : d(std::make_unique<Impl>(std::move(hooks), driver, prompts, control))
{
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
MainLanAutoSearch::~MainLanAutoSearch() = default;

void MainLanAutoSearch::OnLanSearchTimer()
{
    d->search.OnLanSearchTimer();
}
