// What the configuration page and its tool bar ask of the main window. The
// main window implements it; tests give their own. UI thread.
#pragma once

#include <string>

class IDeviceControl;

class CfgPageHost {
public:
    virtual ~CfgPageHost() = default;

    // The main window's sub-page operations (they place the page, then call
    // the page's switcher).
    virtual void ShowDevManagePage() = 0;
    virtual void ShowUserManagePage() = 0;
    virtual void ShowRecordManagePage() = 0;
    virtual void ShowRemoteConfigPage() = 0;
    virtual void ShowRemoteMaintPage() = 0;

    // The main window's scrolling text.
    virtual void SetMarquee(const std::string& text) = 0;
    // The video tool bar's all-record button: 1 every scheme records.
    virtual void SetAllRecordState(int allRecord) = 0;
    // The one device-control control; null while none exists.
    virtual IDeviceControl* DeviceControl() = 0;
    // True once the main window has started closing.
    virtual bool IsClosing() = 0;
};
