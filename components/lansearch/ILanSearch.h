#pragma once
// LAN search: finds devices on the local network by broadcast, reads and
// rewrites a found device's network settings, restores factory settings.
//
// Threads
// - Every call may be made from any thread (the UI thread and the batch
//   address-change worker use one instance at once); calls are serialised
//   inside the component. The search runs on the component's own thread;
//   StopSearch returns only when that thread no longer adds results.
// - The component raises no events: callers poll GetDevCount / GetDevInfo.
// - Destroy on the thread that created it, after every caller has stopped.
//
// Records are SEARCH_IPC_INFO (4,124 bytes); the component passes back every
// byte it does not interpret unchanged.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "components/blocks/FactoryHook.h"

#pragma pack(push, 1)
struct SEARCH_IPC_INFO {
  char szSerial[32];        // 0
  char szModel[132];        // 32: device type text
  char szUser[40];          // 164: login name
  char szPassword[72];      // 204: login password
  char szStatus[2288];      // 276: status text at the start of the stretch
  std::int32_t Auth;        // 2564
  std::int32_t nVideoPort;  // 2568
  std::int32_t nReserved;   // 2572
  std::int32_t nPtzPort;    // 2576: for recorders the configuration port
  std::int32_t nWebPort;    // 2580
  char szMac[256];          // 2584
  std::int32_t nDhcp;       // 2840: nonzero = DHCP on
  char szIp[256];           // 2844
  char szMask[256];         // 3100
  char szGateway[256];      // 3356
  char szDns1[256];         // 3612
  char szDns2[256];         // 3868
};
#pragma pack(pop)
static_assert(sizeof(SEARCH_IPC_INFO) == 4124);
static_assert(offsetof(SEARCH_IPC_INFO, szModel) == 32);
static_assert(offsetof(SEARCH_IPC_INFO, szUser) == 164);
static_assert(offsetof(SEARCH_IPC_INFO, szPassword) == 204);
static_assert(offsetof(SEARCH_IPC_INFO, szStatus) == 276);
static_assert(offsetof(SEARCH_IPC_INFO, Auth) == 2564);
static_assert(offsetof(SEARCH_IPC_INFO, nVideoPort) == 2568);
static_assert(offsetof(SEARCH_IPC_INFO, nReserved) == 2572);
static_assert(offsetof(SEARCH_IPC_INFO, nPtzPort) == 2576);
static_assert(offsetof(SEARCH_IPC_INFO, nWebPort) == 2580);
static_assert(offsetof(SEARCH_IPC_INFO, szMac) == 2584);
static_assert(offsetof(SEARCH_IPC_INFO, nDhcp) == 2840);
static_assert(offsetof(SEARCH_IPC_INFO, szIp) == 2844);
static_assert(offsetof(SEARCH_IPC_INFO, szMask) == 3100);
static_assert(offsetof(SEARCH_IPC_INFO, szGateway) == 3356);
static_assert(offsetof(SEARCH_IPC_INFO, szDns1) == 3612);
static_assert(offsetof(SEARCH_IPC_INFO, szDns2) == 3868);
static_assert(std::is_trivially_copyable_v<SEARCH_IPC_INFO>);

// GetLocalNetParam selectors.
constexpr unsigned kLocalNetMask = 1;
constexpr unsigned kLocalNetGateway = 2;
constexpr unsigned kLocalNetDns1 = 3;
constexpr unsigned kLocalNetDns2 = 4;

class ILanSearch {
 public:
  virtual ~ILanSearch() = default;
  // [1] Starts a search (the found list restarts empty).
  virtual int StartSearch() = 0;
  // [2]
  virtual int StopSearch() = 0;
  // [4] Devices found since the search started.
  virtual int GetDevCount() = 0;
  // [5] Copies record index (0-based) into buffer; size must be 4,124.
  // 0 on success.
  virtual int GetDevInfo(int index, unsigned char* buffer, int size) = 0;
  // [6] Writes the record's network settings to device index. 0 on success.
  virtual int SetNetParam(int index, const unsigned char* buffer, int size) = 0;
  // [9] This PC's mask, gateway or DNS (kLocalNet*), dotted text; empty when unknown.
  virtual std::string GetLocalNetParam(unsigned which) = 0;
  // [10] A free address suggested for a device; empty when none.
  virtual std::string GetFreeIp() = 0;
  // [12] Restores device index to factory settings. 0 on success.
  virtual int FactoryRestore(int index, const unsigned char* buffer, int size) = 0;
};

// The real component.
std::unique_ptr<ILanSearch> CreateLanSearch();

using LanSearchHook = comp::FactoryHook<ILanSearch>;
inline std::unique_ptr<ILanSearch> NewLanSearch() {
  if (LanSearchHook::Installed()) return LanSearchHook::TryCreate();
  return CreateLanSearch();
}
