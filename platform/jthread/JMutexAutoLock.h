// Holds a JMutex for one scope.
#pragma once

#include "platform/jthread/JMutex.h"

namespace jthread {

class JMutexAutoLock {
public:
    explicit JMutexAutoLock(JMutex& m) : mutex_(m) { mutex_.Lock(); }
    ~JMutexAutoLock() { mutex_.Unlock(); }
    JMutexAutoLock(const JMutexAutoLock&) = delete;
    JMutexAutoLock& operator=(const JMutexAutoLock&) = delete;

private:
    JMutex& mutex_;
};

}  // namespace jthread
