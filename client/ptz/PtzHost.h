// What the PTZ panel, its pages and its settings pages need of the main
// window and the live view. The main window implements it; the panel keeps
// no binding to a pane: every call acts on the pane selected when it is made.
#pragma once

#include <QString>

#include <string>

#include "platform/WinTypes.h"

struct DEV_INFO;
class PtzProtocolLibrary;
class CPTZKeyboardCtrl;
class CPTZDlg;

class IPtzHost {
public:
    virtual ~IPtzHost() = default;

    // Hands a command text to the selected pane of the current grid.
    virtual void SendPtzCmd(const char* text) = 0;
    // Platform channel of the selected pane: direction code with speeds,
    // advanced code; both do nothing for a pane that plays no platform channel.
    virtual void SetPlatformPtzDirection(int code, int pan, int tilt) = 0;
    virtual void SetPlatformPtzAdvance(int code) = 0;
    // True when the selected pane plays a platform channel and the preset
    // operation went to the platform library.
    virtual bool SetPlatformPtzPreset(int operation, const char* entry) = 0;
    // The record of the device shown by the selected pane of the current
    // grid (the list's record), or null.
    virtual DEV_INFO* SelectedDevice() = 0;
    // The PTZ protocol library (never null; loaded or not).
    virtual PtzProtocolLibrary& ProtocolLibrary() = 0;
    // The application's message pane, OK only.
    virtual void ShowMessage(const QString& text) = 0;
    // A modal message box with OK, captioned caption (empty: the
    // application's name).
    virtual void MessageBox(const QString& text, const QString& caption) = 0;
    // This node's MAC text, for the platform key of a preset-list answer.
    virtual std::string LocalMac() = 0;
    // Passes a preset-list answer on to a parent node that asked for it.
    virtual void RspInvitePreset(const std::string& key, int channel, const std::string& answer) = 0;
    // The PTZ panel (null before it exists) and the keyboard controller
    // (null while the keyboard was off at start-up).
    virtual CPTZDlg* PtzPanel() = 0;
    virtual CPTZKeyboardCtrl* KeyboardCtrl() = 0;
};
