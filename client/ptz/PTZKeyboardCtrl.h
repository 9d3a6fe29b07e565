// The serial PTZ keyboard: one reading thread on the keyboard's serial port.
// Whatever bytes arrive are cut into pieces of at most 16 bytes, and each
// piece goes on as a transparent-data command ("trans", the bytes in hex) to
// the sink (the main window's OnKeyboardPtz, which hands it to the panes on
// the UI thread). The client never interprets the bytes.
//
// COM port n is the device /dev/ttyS<n-1>; the environment variable
// IPCCLIENT_KEYBOARD_DEVICE, when set, names the device to use instead (for
// example a USB adapter, /dev/ttyUSB0).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ptz/KeyboardParams.h"

namespace platform {
class WorkerThread;
}

// The keyboard switch of the parameter file as the settings page read it at
// start-up; 0 off.
extern int g_nKbSwitch;

struct KEYBOARD_FRAME {
    int nSize = 0;             // 1..16
    std::uint8_t data[16] = {};
    char text[128] = {};       // the command text
};

class CPTZKeyboardCtrl {
public:
    using Sink = std::function<void(const std::string& text)>;

    // appDir: the folder of KeyboardParams.txt (GetAppDir() when empty).
    explicit CPTZKeyboardCtrl(Sink sink = {}, std::string appDir = {});
    ~CPTZKeyboardCtrl();
    CPTZKeyboardCtrl(const CPTZKeyboardCtrl&) = delete;
    CPTZKeyboardCtrl& operator=(const CPTZKeyboardCtrl&) = delete;

    // 0 thread started; -1 thread not created; 1 already running or the
    // parameters could not be applied.
    int StartHandleKCMsg();
    // Stops and joins the thread (it wakes at once); 0.
    int StopHandleKBMsg();
    // 1 already applied, 0 applied now, -1 file unreadable or refused.
    int InitComParams();
    // 0 parsed (the string is kept), -1 refused.
    int SetKeyboardParams(const std::string& params);
    int GetKeyboardParams(std::string& params) const;
    // Stop, parse, save the file when it parsed, start; the parse result.
    int SetKeyboardControlParams(const std::string& params);

    // The device of a COM port number.
    static std::string DevicePath(int comPort);
    // Cuts n bytes into pieces: the first n % 16 bytes (16 when that is 0),
    // then pieces of 16.
    static std::vector<KEYBOARD_FRAME> SplitFrames(const std::uint8_t* bytes, int n);

    bool IsRunning() const;
    const kb::Params& Params() const { return m_params; }
    // The device path to use in place of DevicePath (tests).
    void SetDeviceOverride(std::string path) { m_strDevice = std::move(path); }

private:
    struct Shared;
    int ReadParamsFile(std::string& line);
    int SaveParamsFile();

    Sink m_sink;
    std::string m_strAppDir;
    std::string m_strDevice;
    int m_bParamsApplied = 0;
    kb::Params m_params;
    std::string m_strParams;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<platform::WorkerThread> m_thread;
};
