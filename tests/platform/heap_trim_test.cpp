#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/HeapTrim.h"

using namespace std::chrono_literals;

namespace {

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What a stream thread leaves behind when its stream ends: blocks below the
// size that goes to mmap, written, then freed but for one in 64, so that no
// arena can shrink from its top by itself.
std::vector<void*> LeaveFreedBlocksInAThreadsArena() {
    std::vector<void*> kept;
    std::thread stream([&] {
        constexpr size_t kBlock = 48 * 1024, kCount = 4096;  // 192 MB
        std::vector<void*> blocks(kCount);
        for (auto& b : blocks) {
            b = std::malloc(kBlock);
            std::memset(b, 0x5a, kBlock);
        }
        for (size_t i = 0; i < kCount; ++i) {
            if (i % 64 == 63)
                kept.push_back(blocks[i]);
            else
                std::free(blocks[i]);
        }
    });
    stream.join();
    return kept;
}

}  // namespace

TEST(HeapTrim, TheTrimmerGivesAnEndedStreamsFreedPagesBack) {
    const double before = ResidentMb();
    std::vector<void*> kept = LeaveFreedBlocksInAThreadsArena();
    const double afterFree = ResidentMb();
    // Without a trim the freed pages stay resident.
    EXPECT_GT(afterFree - before, 150) << "before " << before << " MB, after the frees " << afterFree << " MB";

    double trimmed = afterFree;
    auto trimmedWithin5s = [&] {
        for (int i = 0; i < 100 && trimmed - before > 40; ++i) {
            std::this_thread::sleep_for(50ms);
            trimmed = ResidentMb();
        }
    };
    {
        platform::HeapTrimmer trimmer(50ms);
        trimmedWithin5s();
        EXPECT_LT(trimmed - before, 40) << "before " << before << " MB, after the trimmer " << trimmed << " MB";
        // It keeps trimming: a stream that ends after the first trim has its
        // freed pages given back too.
        std::vector<void*> more = LeaveFreedBlocksInAThreadsArena();
        trimmed = ResidentMb();
        trimmedWithin5s();
        EXPECT_LT(trimmed - before, 40) << "before " << before << " MB, after a second stream " << trimmed << " MB";
        kept.insert(kept.end(), more.begin(), more.end());
    }
    // The blocks in use keep their contents.
    for (void* b : kept) {
        EXPECT_EQ(static_cast<unsigned char*>(b)[48 * 1024 - 1], 0x5a);
        std::free(b);
    }
}

TEST(HeapTrim, ATrimmerWithALongPeriodEndsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    { platform::HeapTrimmer trimmer(std::chrono::hours(1)); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}
