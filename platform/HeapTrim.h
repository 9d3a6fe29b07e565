// Gives the heap's free pages back to the system.
//
// The client's many stream threads each allocate from an arena of their own.
// What a stream frees when it ends (a device gone off line, a pane stopped)
// stays resident in that arena until something asks for it back, and a
// stream that starts again on another thread allocates afresh elsewhere, so a
// station that runs for days would hold more freed memory after every outage.
// The trimmer hands the free pages of every arena back at a steady pace;
// the memory in use is not touched.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// Returns the free pages of every arena to the system now; the caller waits
// while each arena is walked (some milliseconds for a large heap).
void TrimHeap();

// A thread that calls TrimHeap() once every period until it is destroyed.
class HeapTrimmer {
public:
    explicit HeapTrimmer(std::chrono::milliseconds period);
    ~HeapTrimmer();
    HeapTrimmer(const HeapTrimmer&) = delete;
    HeapTrimmer& operator=(const HeapTrimmer&) = delete;

private:
    void Run();

    const std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace platform
