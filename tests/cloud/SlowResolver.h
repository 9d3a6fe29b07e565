// A name lookup that takes its time: linked into a test program, it replaces
// the C library's getaddrinfo for that program. Names ending in ".slow.test"
// sleep for SlowResolverDelayMs and then resolve as 127.0.0.1, names ending
// in ".fail.test" sleep as long and then do not resolve (EAI_NONAME); every
// other name goes to the C library. Each slow lookup notes the thread it ran
// on.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

extern std::atomic<int> SlowResolverDelayMs;
std::vector<std::thread::id> SlowResolverCallers();
