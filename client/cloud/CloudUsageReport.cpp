#include "cloud/CloudUsageReport.h"

#include <mutex>
#include <system_error>

#include "app/Log.h"
#include "cloud/CloudHttp.h"
#include "platform/WorkerThread.h"

struct CloudUsageReport::Shared {
    std::mutex mutex;
    int pending = 0;       // reports asked for and not started yet
    bool running = false;  // a worker is sending or about to take the next one
    bool stop = false;
    Sender sender;
};

CloudUsageReport::CloudUsageReport(Sender sender) : shared_(std::make_shared<Shared>())
{
    shared_->sender = sender ? std::move(sender) : Sender(&CloudPostPhonePv);
}

CloudUsageReport::~CloudUsageReport()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
    }
    if (worker_)
        worker_->WaitFinished(kStopWaitMs);
}

void CloudUsageReport::Send()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        ++shared_->pending;
        if (shared_->running)
            return;  // the worker under way takes this one too
        shared_->running = true;
    }
    // The last worker found nothing more to send and is past its last step.
    if (worker_)
        worker_->WaitFinished(kStopWaitMs);
    std::shared_ptr<Shared> shared = shared_;
    try {
        worker_ = std::make_unique<platform::WorkerThread>([shared] {
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    if (shared->stop || shared->pending == 0) {
                        shared->running = false;
                        return;
                    }
                    --shared->pending;
                }
                shared->sender();
            }
        });
    } catch (const std::system_error& e) {
        WriteLog(-2, "CloudUsageReport: no thread for the usage report (%s).", e.what());
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->pending = 0;
        shared_->running = false;
    }
}
