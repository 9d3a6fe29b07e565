// The serial PTZ keyboard reader. The reader itself is not built yet: with
// the keyboard switched off (the default) the main window never creates it.
#pragma once

#include <string>

// The keyboard switch of the keyboard parameter file; 0 off.
extern int g_nKbSwitch;

class CPTZKeyboardCtrl {
public:
    CPTZKeyboardCtrl() = default;
    ~CPTZKeyboardCtrl() = default;

    // 0 started, 1 already running, -1 failure.
    int StartHandleKCMsg() { return -1; }
    void GetKeyboardParams(std::string& params) const { params = m_strParams; }
    void SetKeyboardControlParams(const std::string& params) { m_strParams = params; }

private:
    std::string m_strParams;
};
