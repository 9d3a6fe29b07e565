/*
 * Answers look-ups over the device list by walking it from one end and comparing keys; no index is
 * kept, so results follow the list's present content. Most of them go through FindIf, and the
 * channel look-ups share ChannelOf so that a video server's channel is numbered the same way
 * everywhere here. No function in these definitions takes the lock.
 */
#include "app/DeviceRegistry.h"

#include "app/ChannelFileName.h"
#include "app/ChannelNumber.h"
#include "app/ConfigDocument.h"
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
    // Walking from the back lets the first hit be the later of two records with one name.
    for (auto d = records_.rbegin(); d != records_.rend(); ++d)
        if (View(d->DevName) == name)
            return &*d;
    return nullptr;
}

int DeviceRegistry::ChannelOf(const DEV_INFO& d)
{
    if (d.DevType == DEV_TYPE_DVS && d.CurNVRChannel == 0)
        return ChannelNumberOfName(fixedtext::Text(d.DevName).c_str());
    return d.CurNVRChannel;
}

bool DeviceRegistry::SameChannel(const DEV_INFO& a, const DEV_INFO& b)
{
    return View(a.DevId) == View(b.DevId) && ChannelOf(a) == ChannelOf(b);
}

bool DeviceRegistry::HasDevId(std::string_view devId) const
{
    return Any([devId](const DEV_INFO& d) { return View(d.DevId) == devId; });
}

std::string DeviceRegistry::FreeDevId(std::string_view wanted) const
{
    const std::string base(wanted);
    char field[sizeof(DEV_INFO::DevId)];
    CopyField(field, base.c_str());
    auto isFree = [this](const std::string& id) {
        // The dash makes the match end at the id: "Cam" is blocked by the file name
        // "Cam-Channel-1" but not by "Camera".
        const std::string filed = id + "-";
        return !HasDevId(id) &&
               !Any([&](const DEV_INFO& d) { return ChannelFileName(d).compare(0, filed.size(), filed) == 0; });
    };
    if (isFree(field))
        return field;
    for (int n = 2;; ++n) {
        const std::string suffix = "(" + std::to_string(n) + ")";
        // The name is cut, never the number, and never inside a character.
        CopyField(field, sizeof field - suffix.size(), base.c_str());
        // For "(2)" the name was copied with three bytes less room, so the joined text still fits
        // the DevId field.
        const std::string id = field + suffix;
        if (isFree(id))
            return id;
    }
}

DEV_INFO* DeviceRegistry::FileNameOwner(std::string_view fileName, std::string_view ownDevId) const
{
    // The device's own records are skipped, since keeping its own file name is no conflict.
    return FindIf([&](const DEV_INFO& d) { return View(d.DevId) != ownDevId && ChannelFileName(d) == fileName; });
}

DEV_INFO* DeviceRegistry::FindChannel(std::string_view devId, int channel) const
{
    return FindIf([&](const DEV_INFO& d) { return View(d.DevId) == devId && ChannelOf(d) == channel; });
}

DEV_INFO* DeviceRegistry::FindChannel(const DEV_INFO& key) const
{
    return FindChannel(View(key.DevId), ChannelOf(key));
}

DEV_INFO* DeviceRegistry::FindLinkChannel(std::int32_t auxPtzId, int channel) const
{
    // Without this test an id of 0 would match a record whose AuxPtzId is 0.
    if (auxPtzId <= 0)
        return nullptr;
    // The link's own record comes first: a recorder's stands before its
    // channels, which share its link.
    DEV_INFO* own = FindIf([auxPtzId](const DEV_INFO& d) { return d.AuxPtzId == auxPtzId; });
    if (!own || own->DevType != DEV_TYPE_NVR || channel <= 0)
        return own;
    DEV_INFO* ch = FindChannel(View(own->DevId), channel);
    return ch ? ch : own;
}
