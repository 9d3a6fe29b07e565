#include "live/LiveHost.h"

CLiveHost* g_pLiveHost = nullptr;

CLiveHost& LiveHost() {
  static CLiveHost none;
  return g_pLiveHost ? *g_pLiveHost : none;
}
