#include "platform/HeapTrim.h"

#include <malloc.h>

namespace platform {

void TrimHeap() {
    // With 0 nothing is kept above the top of each arena; the free chunks
    // inside the arenas give back their whole pages as well.
    malloc_trim(0);
}

HeapTrimmer::HeapTrimmer(std::chrono::milliseconds period) : period_(period), thread_([this] { Run(); }) {}

HeapTrimmer::~HeapTrimmer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HeapTrimmer::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, period_, [this] { return stop_; })) {
        lock.unlock();
        TrimHeap();
        lock.lock();
    }
}

}  // namespace platform
