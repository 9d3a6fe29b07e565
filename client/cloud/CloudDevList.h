// Turns the cloud account service's device list (the reply to both login
// requests) into device records.
#pragma once

#include <string>

struct DEV_INFO;
class CloudDeviceHost;

// Limits on what one reply may bring: devices read from it, and channels of
// one recorder (the channel-state text keeps at most 64 digits).
constexpr int kMaxCloudDevices = 1024;
constexpr int kMaxCloudNvrChannels = 64;

// Replaces g_lstDevInfo by the account's devices after a cloud login and
// empties the record schemes, which are read again so that they bind to the
// new records. Returns the reply's err value (0 success); -1 when the reply
// does not parse or has no root element: nothing is changed then.
int LoadCloudDevList(const char* reply);

// Appends the devices of the reply that are not listed yet (by serial), each
// equipped and registered through the host.
void AddCloudDevList(const char* reply, CloudDeviceHost& host);

// Equips a record, registers it when it has a login, logs it and appends it
// to g_lstDevInfo under g_csConfig.
void AppendCloudDevice(DEV_INFO& dev, CloudDeviceHost& host, bool registerAlways);

// Reads the record schemes again after the device list was replaced: the
// record scheme file's reader unless a test puts another in (null: the
// reader).
using RecSchemeLoader = void (*)();
void SetRecSchemeLoader(RecSchemeLoader loader);

// Copies text into a fixed-width field, cut so that no GBK character is split.
void CopyGbkField(char* field, std::size_t width, const std::string& text);
