// The batch address change: gives every checked found device a free address
// of the PC's network, one device every 2.5 seconds, on a worker thread,
// while the modal dialog counts the seconds and the devices done.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "platform/Timers.h"

class CSearchIPCDriver;
class QLabel;

namespace platform {
class MessageWindow;
class WorkerThread;
}  // namespace platform

// One device's new settings: the search index and the record to write.
struct IpChange {
    int index;
    SEARCH_IPC_INFO info;
};

// The changes of one run: free addresses in order (those in taken skipped),
// the mask and gateway of the PC's network; every other field as the device
// reported it. Devices beyond the free addresses keep theirs.
std::vector<IpChange> PlanIpChanges(const std::list<DEV_INFO>& devices, const std::vector<std::string>& freeIps,
                                    const std::set<std::string>& taken, const std::string& mask,
                                    const std::string& gateway);

class CModifyIPDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr UINT_PTR TIMER_SECOND_TICK = 1;
    static constexpr int kMaxDevices = 253;

    explicit CModifyIPDlg(QWidget* parent = nullptr);
    ~CModifyIPDlg() override;

    void SetDevList(const std::list<DEV_INFO>& devices);
    void SetSearchCtrl(CSearchIPCDriver* driver) { m_pSearchDriver = driver; }
    // Addresses of devices already on the network (the found list) that no
    // device may get.
    void SetTakenIps(std::set<std::string> ips) { taken_ = std::move(ips); }
    // What the scan and the pause are; tests put quicker ones in place.
    std::function<std::vector<std::string>(int max)> m_findFreeIps;
    int m_nPauseMs = 2500;

    int DoModal();
    void OnTimer(UINT_PTR id);
    void OnModifyIpDone();

    int m_nTotal = 0;
    int m_nElapsed = 0;
    // Devices written so far, and devices left unchanged.
    int Done() const { return progress_->done.load(); }
    int Failed() const { return progress_->failed.load(); }
    QString Label1466() const;
    QString Label1467() const;

protected:
    void reject() override {}
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    void ShowCounts();

    std::list<DEV_INFO> m_lstDevInfo;
    CSearchIPCDriver* m_pSearchDriver = nullptr;
    std::set<std::string> taken_;
    QLabel* label1466_;
    QLabel* label1467_;
    platform::TimerHost timers_;
    std::unique_ptr<platform::MessageWindow> window_;
    std::unique_ptr<platform::WorkerThread> worker_;
    // Shared with the worker, which may outlive a dialog torn down at exit.
    struct Progress {
        std::atomic<bool> stop{false};
        std::atomic<int> done{0};
        std::atomic<int> failed{0};
    };
    std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
};

// Runs the dialog modally over the devices; returns the number of devices
// left unchanged (refused, or no free address for them).
int RunBatchIpChange(const std::list<DEV_INFO>& devices, CSearchIPCDriver* driver,
                     const std::set<std::string>& taken);
