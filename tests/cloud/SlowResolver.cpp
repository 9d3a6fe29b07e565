/*
 * Puts a delay in front of chosen name lookups and records the calling threads, so tests can check
 * where a lookup ran and what happens meanwhile.
 */
#include "SlowResolver.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <cstring>
#include <mutex>

std::atomic<int> SlowResolverDelayMs{1500};

namespace {

std::mutex g_lock;
std::vector<std::thread::id> g_callers;

using GetAddrInfoFn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

bool EndsWith(const char* node, const char* suffix)
{
  const size_t n = node ? std::strlen(node) : 0;
  const size_t k = std::strlen(suffix);
  return n >= k && std::strcmp(node + n - k, suffix) == 0;
}

}  // namespace

std::vector<std::thread::id> SlowResolverCallers()
{
  std::lock_guard<std::mutex> g(g_lock);
  return g_callers;
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res)
{
  // RTLD_NEXT finds the next definition after this one, the C library's; a plain call by name
  // would come back here.
  static const auto real = reinterpret_cast<GetAddrInfoFn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  const bool fails = EndsWith(node, ".fail.test");
  if (fails || EndsWith(node, ".slow.test")) {
    {
      // The lock is released before the sleep, so a test can see a lookup that is still under way.
      std::lock_guard<std::mutex> g(g_lock);
      g_callers.push_back(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(SlowResolverDelayMs.load()));
    if (fails)
      return EAI_NONAME;
    node = "127.0.0.1";
  }
  return real ? real(node, service, hints, res) : EAI_FAIL;
}
