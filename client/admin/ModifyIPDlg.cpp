/*
 * Gives found devices new addresses on a worker thread while a modal dialog shows the elapsed
 * seconds and the count. OnInitDialog copies the inputs and starts the worker, which scans for
 * free addresses, plans the changes and writes them one by one. The worker shares only the atomic
 * counters and the stop flag in progress_ with the dialog, and posts WM_MODIFY_IP_DONE at its end.
 * OnModifyIpDone then joins the worker and closes the dialog. The device list, driver and taken
 * addresses must be set before DoModal.
 */
#include "admin/ModifyIPDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

#include "admin/DevPageStrings.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/FreeIpScan.h"
#include "app/Log.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "platform/MessageWindow.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "platform/WorkerThread.h"

using namespace devpage;

// Pairs devices and addresses in order. With free .10, .11, .12 and .11 taken, the first device
// gets .10, the second .12, and a third gets no entry in the plan.
std::vector<IpChange> PlanIpChanges(const std::list<DEV_INFO>& devices, const std::vector<std::string>& freeIps,
                                    const std::set<std::string>& taken, const std::string& mask,
                                    const std::string& gateway)
{
    std::vector<IpChange> out;
    auto ip = freeIps.begin();
    for (const DEV_INFO& d : devices) {
        if (static_cast<int>(out.size()) >= CModifyIPDlg::kMaxDevices)
            break;
        while (ip != freeIps.end() && taken.count(*ip))
            ++ip;
        if (ip == freeIps.end())
            break;
        // The record starts as a copy of what the device reported, so the fields not overwritten
        // below go back to it unchanged.
        IpChange c{d.SearchIndex, d.SearchInfo};
        CopyField(c.info.szIp, ip->c_str());
        std::string gw = gateway;
        if (gw.empty())
            gw = ip->substr(0, ip->rfind('.') + 1) + "1";
        CopyField(c.info.szGateway, gw.c_str());
        CopyField(c.info.szMask, mask.empty() ? "255.255.255.0" : mask.c_str());
        out.push_back(c);
        ++ip;
    }
    return out;
}

CModifyIPDlg::CModifyIPDlg(QWidget* parent)
    : QDialog(parent),
      label1466_(new QLabel(this)),
      label1467_(new QLabel(this)),
      timers_([this](UINT_PTR id) { OnTimer(id); }),
      window_(std::make_unique<platform::MessageWindow>([this](UINT msg, WPARAM, platform::Payload&) -> LRESULT {
          if (msg == WM_MODIFY_IP_DONE)
              OnModifyIpDone();
          return 0;
      }))
{
    setWindowTitle(QString::fromStdString(g_strTitle));
    auto* box = new QVBoxLayout(this);
    label1466_->setAlignment(Qt::AlignCenter);
    label1467_->setAlignment(Qt::AlignCenter);
    box->addWidget(label1466_);
    box->addWidget(label1467_);
    resize(300, 90);
    m_findFreeIps = [](int max) {
        // At least one slot is allocated, so a max of zero or less still gives a valid array.
        auto ipSlots = std::make_unique<IpSlot[]>(static_cast<std::size_t>(std::max(max, 1)));
        const int n = FindFreeIps(ipSlots.get(), max);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.emplace_back(ipSlots[static_cast<std::size_t>(i)]);
        return out;
    };
}

CModifyIPDlg::~CModifyIPDlg()
{
    // The flag must be set before the wait; otherwise the worker would go on through its remaining
    // devices and pauses while the destructor waits.
    progress_->stop.store(true);
    // The worker pauses in short steps and ends soon after the stop.
    if (worker_)
        worker_->WaitFinished(10000);
}

void CModifyIPDlg::SetDevList(const std::list<DEV_INFO>& devices)
{
    m_lstDevInfo = devices;
    m_nTotal = static_cast<int>(devices.size());
}

QString CModifyIPDlg::Label1466() const
{
    return QStringLiteral("%1...%2s").arg(LoadStr(kStrChangingIp)).arg(m_nElapsed);
}

QString CModifyIPDlg::Label1467() const
{
    return QStringLiteral("%1:%2  %3:%4").arg(LoadStr(kStrTotal)).arg(m_nTotal).arg(LoadStr(kStrDone)).arg(Done());
}

void CModifyIPDlg::ShowCounts()
{
    label1466_->setText(Label1466());
    label1467_->setText(Label1467());
}

void CModifyIPDlg::keyPressEvent(QKeyEvent* e)
{
    // Only the worker's end closes the dialog.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(e);
}

// OnInitDialog runs before exec(), but the end message is posted, so accept() is called from
// within the modal loop and not before it has begun.
int CModifyIPDlg::DoModal()
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setModal(true);
    OnInitDialog();
    return exec();
}

void CModifyIPDlg::OnInitDialog()
{
    ShowCounts();
    // Without a driver no worker starts; the posted message closes the dialog at once, and
    // Failed() stays 0.
    if (!m_pSearchDriver) {
        PostMessage(window_->Hwnd(), WM_MODIFY_IP_DONE);
        return;
    }
    const int n = std::min(m_nTotal, kMaxDevices);
    // Addresses of devices already found are taken even when they do not
    // answer a ping: ask for enough to skip them.
    const int want = std::min(n + static_cast<int>(taken_.size()), kMaxDevices);
    // The driver is asked for the network values here, on the UI thread; the worker gets them as
    // copies.
    const std::string mask = m_pSearchDriver->GetLocalNetParam(kLocalNetMask);
    const std::string gateway = m_pSearchDriver->GetLocalNetParam(kLocalNetGateway);
    // The members are copied into locals so that the lambda captures values and not this; the scan
    // in find also runs on the worker and leaves the dialog responsive.
    auto find = m_findFreeIps;
    auto devices = m_lstDevInfo;
    auto taken = taken_;
    auto progress = progress_;
    CSearchIPCDriver* driver = m_pSearchDriver;
    const int pause = m_nPauseMs;
    const platform::HWND hwnd = window_->Hwnd();
    // The dialog waits for the worker before it goes, so the worker may use
    // the driver.
    worker_ = std::make_unique<platform::WorkerThread>([=] {
        const std::vector<IpChange> plan = PlanIpChanges(devices, find(want), taken, mask, gateway);
        for (std::size_t i = 0; i < plan.size() && !progress->stop.load(); ++i) {
            const IpChange& c = plan[i];
            const int r = driver->SetNetParam(c.index, reinterpret_cast<const unsigned char*>(&c.info), sizeof c.info);
            if (r != 0) {
                WriteLog(-2, "CModifyIPDlg::ModifyIpThread(): device %d refused the address %s, error = %d", c.index,
                         c.info.szIp, r);
                progress->failed.fetch_add(1);
            } else {
                progress->done.fetch_add(1);  // only a device that took its address is done
            }
            // The pause is cut into slices of at most 50 ms, so 2500 ms takes 50 slices and a stop
            // is noticed after one slice.
            for (int waited = 0; waited < pause && !progress->stop.load(); waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, pause - waited)));
        }
        // Devices that got no free address were not changed either.
        progress->failed.fetch_add(static_cast<int>(std::min<std::size_t>(devices.size(), kMaxDevices) - plan.size()));
        // Posted last, when the counters are final, so the labels drawn by OnModifyIpDone show the
        // end result.
        PostMessage(hwnd, WM_MODIFY_IP_DONE);
    });
    timers_.SetTimer(TIMER_SECOND_TICK, 1000);
}

void CModifyIPDlg::OnTimer(UINT_PTR id)
{
    if (id != TIMER_SECOND_TICK)
        return;
    ++m_nElapsed;
    ShowCounts();
}

void CModifyIPDlg::OnModifyIpDone()
{
    // The worker posts as its last step, so the wait without a limit is short. worker_ is null
    // when there was no driver.
    timers_.KillTimer(TIMER_SECOND_TICK);
    if (worker_)
        worker_->WaitFinished(INFINITE);
    worker_.reset();
    ShowCounts();
    accept();
}

int RunBatchIpChange(const std::list<DEV_INFO>& devices, CSearchIPCDriver* driver,
                     const std::set<std::string>& taken)
{
    CModifyIPDlg dlg;
    dlg.SetDevList(devices);
    dlg.SetSearchCtrl(driver);
    dlg.SetTakenIps(taken);
    dlg.DoModal();
    // Without a driver nothing was tried or counted, so the whole list is returned as unchanged.
    return driver ? dlg.Failed() : static_cast<int>(devices.size());
}
