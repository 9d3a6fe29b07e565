#include "app/DeviceRegistry.h"

#include "components/blocks/FixedText.h"

using fixedtext::View;

DeviceRegistry& DeviceRegistry::Shared()
{
    static DeviceRegistry shared(g_lstDevInfo, g_csConfig);
    return shared;
}

DEV_INFO* DeviceRegistry::FindByName(std::string_view name) const
{
    return FindIf([name](const DEV_INFO& d) { return View(d.DevName) == name; });
}

DEV_INFO* DeviceRegistry::FindLastByName(std::string_view name) const
{
    for (auto d = records_.rbegin(); d != records_.rend(); ++d)
        if (View(d->DevName) == name)
            return &*d;
    return nullptr;
}

DEV_INFO* DeviceRegistry::FindChannel(std::string_view devId, int channel) const
{
    return FindIf([&](const DEV_INFO& d) { return d.CurNVRChannel == channel && View(d.DevId) == devId; });
}
