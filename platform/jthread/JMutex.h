// A plain (non-recursive) mutex with an explicit Init, as the record
// scheduler and recycler use it.
#pragma once

#include <mutex>

namespace jthread {

constexpr int ERR_JMUTEX_ALREADYINIT = -1;
constexpr int ERR_JMUTEX_NOTINIT = -2;
constexpr int ERR_JMUTEX_CANTCREATEMUTEX = -3;

class JMutex {
public:
    JMutex() = default;
    ~JMutex() = default;
    JMutex(const JMutex&) = delete;
    JMutex& operator=(const JMutex&) = delete;

    int Init()
    {
        if (initialized_)
            return ERR_JMUTEX_ALREADYINIT;
        initialized_ = true;
        return 0;
    }
    int Lock()
    {
        if (!initialized_)
            return ERR_JMUTEX_NOTINIT;
        mutex_.lock();
        return 0;
    }
    int Unlock()
    {
        if (!initialized_)
            return ERR_JMUTEX_NOTINIT;
        mutex_.unlock();
        return 0;
    }
    bool IsInitialized() const { return initialized_; }

private:
    std::mutex mutex_;
    bool initialized_ = false;
};

}  // namespace jthread
