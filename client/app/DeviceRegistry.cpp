#include "app/DeviceRegistry.h"

#include <cstring>

namespace {

// A fixed-width text field up to its first NUL, never past the field.
template <std::size_t N>
std::string_view FieldView(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

}  // namespace

DeviceRegistry& DeviceRegistry::Shared()
{
    static DeviceRegistry shared(g_lstDevInfo, g_csConfig);
    return shared;
}

DEV_INFO* DeviceRegistry::FindByName(std::string_view name) const
{
    return FindIf([name](const DEV_INFO& d) { return FieldView(d.DevName) == name; });
}

DEV_INFO* DeviceRegistry::FindLastByName(std::string_view name) const
{
    for (auto d = records_.rbegin(); d != records_.rend(); ++d)
        if (FieldView(d->DevName) == name)
            return &*d;
    return nullptr;
}

DEV_INFO* DeviceRegistry::FindChannel(std::string_view devId, int channel) const
{
    return FindIf([&](const DEV_INFO& d) { return d.CurNVRChannel == channel && FieldView(d.DevId) == devId; });
}
