/*
 * Holds the one definition of the shared configuration lists, the login session and the lock that
 * guards them, plus a serial lookup over the device list. All of them start empty or zeroed.
 */
#include "app/ConfigRecords.h"

#include <cstring>

std::list<DEV_INFO> g_lstDevInfo;
std::list<DEV_GROUP_INFO> g_lstDevGroupInfo;
std::list<USER_INFO> g_lstUserInfo;
std::list<USER_GROUP_INFO> g_lstUserGroupInfo;
std::list<ROLE_INFO> g_lstRoleInfo;
std::list<LOGIN_INFO> g_lstLoginInfo;
std::list<REC_SCHEME_INFO*> g_lstRecSchemeInfo;
std::list<RECOVER_INFO> g_lstRecoverInfo;
std::list<VSS_INFO> g_lstVssInfo;

LOGIN_SESSION g_LoginSession{};

CCriticalSection g_csConfig;

// The two lists keep this record from being plain data, so its fields are zeroed here by hand; a
// new field must be added too.
REC_SCHEME_INFO::REC_SCHEME_INFO()
    : SchemeName{}, StoragePath1{}, StoragePath2{}, StoragePath3{}, SaveDate(0), StorageScheme(0),
      OnOff(0), PreRecTime(0), RecFileTime(0), RecAudio(0), RecStreamType(0), StartType(0),
      DetRecTime(0) {}

// A null serial is never found; an empty one matches a device whose DevSN is empty.
bool IsDevSNExist(const char* serial) {
  if (!serial) return false;
  for (const DEV_INFO& dev : g_lstDevInfo)
    if (std::strcmp(dev.DevSN, serial) == 0) return true;
  return false;
}
