// The panes of a channel whose stream address changed (a cloud device that
// moved): every pane that shows it (each screen's grid, tours included, and
// the map's pop-up) is stopped before its stream objects are replaced and
// opened again at the new address, its manual recording going on in a new
// file. A pane whose device cannot be reached yet (its login at the new
// address still runs) is tried again every second for a minute; each retry
// and a pane given up are said in the log. A pane open again whose manual
// recording waits for the stream's first picture is tried every 100 ms, so
// that the recording is back before the stream's next key frame, where the
// scheme's file of the stream begins: both then take the stream's sound.
// A move that comes while an earlier one still waits (the device moved and
// moved back) goes on with the earlier one's recording. A pane given anything
// else to show meanwhile (by the operator or a tour, opened or not) keeps it,
// and the moved device is not opened there. UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <string>
#include <vector>

struct DEV_INFO;
class CIPCClientDlg;
class CVideoManagerDlg;
class CVideoWnd;

class MovedDevicePanes {
public:
    explicit MovedDevicePanes(CIPCClientDlg& w);

    // Stops every pane that shows the channel and keeps what it showed.
    void Take(const DEV_INFO& dev);
    // Opens the panes taken again, now and later for those that must wait.
    void Reopen();

    static constexpr int kRetryMs = 1000;
    static constexpr int kRecordRetryMs = 100;
    static constexpr int kTries = 60;  // a minute of tries a second apart

private:
    struct Pane {
        QPointer<CVideoManagerDlg> grid;  // a grid's pane by its index, or
        int index = -1;
        QPointer<CVideoWnd> popup;  // the map's pop-up pane
        std::string devId;
        int channel = 0;
        std::string devName;
        std::string manualFolder;  // the manual recording's folder until it runs again
        bool open = false;
        unsigned serial = 0;  // the pane's watch serial when it was last stopped or opened here
        qint64 since = 0;     // taken, on clock_
        qint64 due = 0;       // next try, on clock_
        bool toldRecordWait = false;
    };
    void TakeGridPane(CVideoManagerDlg* grid, const DEV_INFO& dev);
    // Keeps a stopped pane: an earlier move's entry of the same pane and
    // channel starts over, with its recording unless the pane held one.
    void Keep(Pane p);
    // True when done with the pane (open again with its recording, or given up).
    bool TryReopen(Pane& p, qint64 now);

    CIPCClientDlg& w_;
    std::vector<Pane> waiting_;
    QElapsedTimer clock_;
    QTimer retry_;
};
