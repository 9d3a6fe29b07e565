/*
 * Adapts the main window to the interface the alarm pop-up calls, so the pop-up needs no knowledge
 * of the window class. The factory returns the adapter as its interface, and the class itself
 * stays private here.
 */
#include "mainwnd/MainWndAlarmHost.h"

#include "live/VideoToolbarDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "ui/ResMsgDlg.h"

namespace {

class MainWindowAlmActHost final : public AlmActHost {
public:
    explicit MainWindowAlmActHost(CIPCClientDlg& w) : w_(w) {}

    bool MainMinimized() override { return w_.m_bMinimized != 0; }
    int CheckTalkFree() override { return w_.CheckTalkFree(); }
    int CloseOtherSound() override { return w_.CloseOtherSound(); }
    void ShowMainMessage(const QString& text) override
    {
        if (w_.m_pResMsgDlg)
            w_.m_pResMsgDlg->ShowMessage(text, 2);
    }
    void ResetToolbarSound() override
    {
        if (w_.m_pVideoToolbarDlg)
            w_.m_pVideoToolbarDlg->ResetSoundButton();
    }

private:
    // Held by reference and not owned: the window must outlive this host.
    CIPCClientDlg& w_;
};

}  // namespace

std::unique_ptr<AlmActHost> MakeMainWindowAlmActHost(CIPCClientDlg& wnd)
{
    return std::make_unique<MainWindowAlmActHost>(wnd);
}
