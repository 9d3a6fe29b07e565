/*
 * Carries panes over a change of their device's address. Take() stops each pane that shows the
 * channel and queues a record of it through Keep(); the caller then calls Reopen(), which runs
 * TryReopen() on the records that are due and sets a single-shot timer for the earliest of those
 * left. A record passes two stages, picture first and manual recording second, and leaves the
 * queue when both are done, when the pane has been closed or reused, or when its time is up. Times
 * are milliseconds on clock_, and the pane's watch serial tells whether somebody else has used it
 * in between.
 */
#include "mainwnd/MovedDevicePanes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/ConfigRecords.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "emap/MapDlg.h"
#include "emap/MapManagerDlg.h"
#include "emap/MapVideodlg.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/IPCClientDlg.h"

MovedDevicePanes::MovedDevicePanes(CIPCClientDlg& w) : w_(w)
{
    clock_.start();
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, [this] { Reopen(); });
}

void MovedDevicePanes::TakeGridPane(CVideoManagerDlg* grid, const DEV_INFO& dev)
{
    if (!grid)
        return;
    // One grid may show the channel in more than one pane.
    for (int left = CVideoManagerDlg::kPaneCount; left > 0; --left) {
        // A stopped pane should no longer match, so the search moves on to the next one; counting
        // down from kPaneCount ends the loop even if a pane still matched after its stop.
        const int n = grid->FindPaneOfDevice(dev);
        if (n < 0)
            return;
        const CVideoWnd* pane = grid->Pane(n);
        Pane p;
        p.grid = grid;
        p.index = n;
        p.devId = dev.DevId;
        p.channel = dev.CurNVRChannel;
        p.devName = dev.DevName;
        // Read before the stop, while the pane still holds its recording state.
        if (pane->m_bManualRec)
            p.manualFolder = pane->m_szManualRecPath;
        grid->StopWatch(n, 1);
        // Taken after the stop, because TryReopen() treats a different serial as a sign that the
        // pane was used by someone else.
        p.serial = pane->WatchSerial();
        Keep(std::move(p));
    }
}

void MovedDevicePanes::Keep(Pane p)
{
    for (Pane& earlier : waiting_) {
        const bool samePane = p.popup ? earlier.popup == p.popup : (earlier.grid == p.grid && earlier.index == p.index);
        if (!samePane || earlier.devId != p.devId || earlier.channel != p.channel)
            continue;
        // When a device moves twice in quick succession, the second stop may find a pane that is
        // not recording yet; the folder from the first move keeps that recording alive.
        if (p.manualFolder.empty())
            p.manualFolder = earlier.manualFolder;
        earlier = std::move(p);
        // The new move gets the full minute again, and its due of 0 makes it ready at the next
        // Reopen().
        earlier.since = clock_.elapsed();
        return;
    }
    p.since = clock_.elapsed();
    waiting_.push_back(std::move(p));
}

void MovedDevicePanes::Take(const DEV_INFO& dev)
{
    // dev may be a pane's own copy, which a stop clears.
    const DEV_INFO key = dev;
    TakeGridPane(w_.m_pVideoManagerDlg, key);
    for (SCREEN_INFO& s : w_.m_lstScreen)
        TakeGridPane(s.pVideoManager, key);
    CMapDlg* map = w_.m_pMapManagerDlg ? w_.m_pMapManagerDlg->MapView() : nullptr;
    CVideoWnd* popup = map && map->VideoDlg() ? map->VideoDlg()->Pane() : nullptr;
    if (popup && popup->m_bWatching && DeviceRegistry::SameChannel(popup->m_DevInfo, key)) {
        Pane p;
        p.popup = popup;
        p.devId = key.DevId;
        p.channel = key.CurNVRChannel;
        p.devName = key.DevName;
        if (popup->m_bManualRec) {
            p.manualFolder = popup->m_szManualRecPath;
            popup->StopManualRec();
        }
        popup->StopWatch(1);
        p.serial = popup->WatchSerial();
        Keep(std::move(p));
    }
}

void MovedDevicePanes::Reopen()
{
    const qint64 now = clock_.elapsed();
    // Records that are not due or not finished are collected and swapped in; the finished ones
    // drop out.
    std::vector<Pane> later;
    for (Pane& p : waiting_)
        if (p.due > now || !TryReopen(p, now))
            later.push_back(p);
    waiting_.swap(later);
    if (waiting_.empty())
        return;
    qint64 next = waiting_.front().due;
    for (const Pane& p : waiting_)
        next = std::min(next, p.due);
    // Starting the timer again replaces a pending shot. With now at 5000 and dues of 5100 and 6000
    // it fires in 100 ms.
    retry_.start(static_cast<int>(std::max<qint64>(0, next - now)));
}

bool MovedDevicePanes::TryReopen(Pane& p, qint64 now)
{
    CVideoWnd* pane = p.popup ? p.popup.data() : (p.grid ? p.grid->Pane(p.index) : nullptr);
    if (!pane)
        return true;  // its window closed meanwhile
    // Looked up afresh on each try, so the entry has the current address and online state, and a
    // removed device is noticed.
    DEV_INFO* entry = DeviceRegistry::Shared().FindChannel(p.devId, p.channel);
    if (!entry) {
        WriteLog(6, "MovedDevicePanes: %s was removed; its pane stays closed.", p.devName.c_str());
        return true;
    }
    const char* waitingFor = nullptr;
    if (!p.open) {
        // Both tests are needed: a pane that was given something else and then stopped is not
        // watching, but its serial has changed.
        if (pane->m_bWatching || pane->WatchSerial() != p.serial) {
            WriteLog(6, "MovedDevicePanes: the pane of %s was given another device meanwhile and keeps it; %s is not "
                        "opened there%s.",
                     entry->DevName, entry->DevName, p.manualFolder.empty() ? "" : " and its manual recording ends");
            return true;
        }
        int r = -1;
        if (entry->Online) {
            if (p.popup) {
                DEV_INFO want = *entry;
                r = pane->AddWatch(&want, 0);
            } else {
                r = p.grid->AddWatch(p.index, entry, 1, 0, 0, 0, 1);
            }
        }
        p.open = r == 0 && pane->m_bWatching;
        // Updated after a failed try too; otherwise the pane's own attempt could look like someone
        // else's use at the next try.
        p.serial = pane->WatchSerial();
        if (p.open)
            WriteLog(6, "MovedDevicePanes: the pane of %s plays again at %s.", entry->DevName, entry->IPAddr);
        else
            waitingFor = entry->Online ? "the pane did not open" : "off line";
    }
    // Reached in the same pass that opened the pane, so a recording can resume without waiting for
    // the timer.
    if (p.open && !p.manualFolder.empty()) {
        if (!pane->m_bWatching || pane->WatchSerial() != p.serial ||
            !DeviceRegistry::SameChannel(pane->m_DevInfo, *entry)) {
            WriteLog(6, "MovedDevicePanes: the pane of %s was closed or given another device; its manual recording ends.",
                     entry->DevName);
            return true;
        }
        MakeDirs(p.manualFolder);
        // An empty folder marks the recording as resumed, or as never needed.
        if (pane->StartManualRec(p.manualFolder.c_str()) > 0)
            p.manualFolder.clear();
        else
            waitingFor = "its manual recording waits for the stream";
    }
    if (!waitingFor)
        return true;
    // 60 tries x 1000 ms = 60000 ms since the pane was taken; the limit covers the wait for the
    // picture and for the recording together.
    if (now - p.since >= qint64(kTries) * kRetryMs) {
        WriteLog(-2, "MovedDevicePanes: %s at its new address %s: %s; given up after %lld s.", entry->DevName,
                 entry->IPAddr, waitingFor, static_cast<long long>((now - p.since) / 1000));
        return true;
    }
    // A recording that waits for its stream is tried again soon, and said
    // once; the pane's own tries are said each time.
    const int in = p.open ? kRecordRetryMs : kRetryMs;
    p.due = now + in;
    if (!p.open || !p.toldRecordWait)
        WriteLog(6, "MovedDevicePanes: %s at its new address %s: %s; tried again in %d ms.", entry->DevName,
                 entry->IPAddr, waitingFor, in);
    p.toldRecordWait = p.open;
    return false;
}
