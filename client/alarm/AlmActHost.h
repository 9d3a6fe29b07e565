// What the alarm linkage pop-up needs of the main window and the video
// toolbar. With no host set every answer is "nothing runs".
#pragma once

#include <QString>

class AlmActHost {
public:
    virtual ~AlmActHost() = default;
    virtual bool MainMinimized() { return false; }
    // The video toolbar runs a voice broadcast.
    virtual bool BroadcastRunning() { return false; }
    // -1 when a talk runs in any pane, else 0.
    virtual int CheckTalkFree() { return 0; }
    // Turns the sound off in every pane that plays it (this pop-up's too).
    virtual int CloseOtherSound() { return -1; }
    virtual void ShowMainMessage(const QString&) {}
    // The video toolbar's talk and sound buttons back to their idle pictures.
    virtual void ResetToolbarTalk() {}
    virtual void ResetToolbarSound() {}
};
