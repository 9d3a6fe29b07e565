// The lock of the shared configuration lists: re-entrant, because a holder
// may call helpers that take it again. Callers use std::lock_guard.
#pragma once
#include <mutex>

using CCriticalSection = std::recursive_mutex;
