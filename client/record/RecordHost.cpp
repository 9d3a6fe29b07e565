/*
 * Holds the installed host in an atomic pointer that a null argument resets to the built-in
 * do-nothing host.
 */
#include "record/RecordHost.h"

#include <atomic>

namespace {
RecordHost g_nullHost;
std::atomic<RecordHost*> g_host{&g_nullHost};
}  // namespace

RecordHost& TheRecordHost() { return *g_host.load(); }
void SetRecordHost(RecordHost* host) { g_host.store(host ? host : &g_nullHost); }
