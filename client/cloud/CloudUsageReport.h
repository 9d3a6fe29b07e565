// The cloud usage report that follows an add in P2P mode. It is sent on a
// worker so that the page never waits for the report server; its result is
// not looked at and a failed report is not retried.
#pragma once

#include <functional>
#include <memory>

#include "platform/WinTypes.h"

namespace platform {
class WorkerThread;
}

class CloudUsageReport {
public:
    using Sender = std::function<int()>;
    // The sender defaults to CloudPostPhonePv; it runs on the worker.
    explicit CloudUsageReport(Sender sender = {});
    // Waits at most kStopWaitMs for a report under way; one still running
    // then ends by itself, and reports not started yet are dropped.
    ~CloudUsageReport();
    CloudUsageReport(const CloudUsageReport&) = delete;
    CloudUsageReport& operator=(const CloudUsageReport&) = delete;

    // UI thread; never waits for the network. Each call sends one report;
    // calls made while one is under way are sent after it, in turn.
    void Send();

    static constexpr DWORD kStopWaitMs = 500;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::WorkerThread> worker_;
};
