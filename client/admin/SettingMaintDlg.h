// The device maintenance page: sub-page 4 of the configuration page. Lists
// the devices that answered a version request; for the ticked ones it
// uploads firmware, uploads or downloads the configuration file, reboots,
// restores factory defaults and sets the clock; for the device selected in
// the tree it shows the storage media and formats or unmounts them. Every
// action goes to the device-control control; answers come back as window
// messages on the page's own window. UI thread.
#pragma once

#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "admin/MaintText.h"
#include "app/ConfigRecords.h"
#include "platform/MessageWindow.h"
#include "platform/Timers.h"

class CGdipButton;
class CReportCtrl;
class CResMsgDlg;
class CTGroupBox;
class CTransparentStatic;
class IDeviceControl;
class QCheckBox;
class QLineEdit;
struct MaintAnswer;

class CSettingMaintDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr UINT_PTR TIMER_UPGRADE = 100, TIMER_CFG_UPLOAD = 200, TIMER_CFG_DOWNLOAD = 300,
                              TIMER_STORAGE_WAIT = 400;
    // A version request is asked again at most this often, each pause
    // twice the one before.
    static constexpr int kVersionRetries = 5;
    static constexpr int kVersionRetryFirstMs = 1000;

    CSettingMaintDlg(std::function<IDeviceControl*()> control, QWidget* parent = nullptr);
    ~CSettingMaintDlg() override;

    platform::HWND Hwnd() const { return wnd_.Hwnd(); }

    void SelectDevice(const DEV_INFO* dev);
    void RemoveDevice(const char* ipAddr);

    void OnBnClickedBtnUpgrade();
    void OnBnClickedBtnUploadCnf();
    void OnBnClickedBtnDownload();
    void OnBnClickedBtnRestart();
    void OnBnClickedBtnReset();
    void OnBnClickedBtnSetTime();
    // medium 0 sd1, 1 sd2, 2 usb.
    void OnFormat(int medium);
    void OnUnmount(int medium);
    void OnBnClickedChkAll();
    void OnBnClickedChkInvert();
    void OnTimer(UINT_PTR id);

    // Answers posted to Hwnd() by the device-control event sink are read
    // off the UI thread (a device's text may be large); the results come
    // back here.
    void OnDispDevInfo(const maint::ReadAnswer& a);
    void OnStorageInfo(const maint::ReadAnswer& a);
    void OnRestartDev(int auxPtzId);
    void OnUpgradeFailed(int auxPtzId);
    void OnFormatResult(int result, bool unmount);
    void OnTransferFailed(int auxPtzId, int event);

    // The operator's answers and the clock; tests put their own in place.
    std::function<bool(const QString& text, bool yesNo)> m_confirm;
    std::function<bool()> m_closing = [] { return false; };
    std::function<std::time_t()> m_now = [] { return std::time(nullptr); };
    // How a version request is asked again later (tests run it at once).
    std::function<void(int ms, std::function<void()>)> m_later;
    // Where a device's answer is read: a pooled thread, never the UI thread.
    std::function<void(std::function<void()>)> m_offUi;

    CResMsgDlg* m_pMsgDlg = nullptr;
    CReportCtrl* m_lstDev = nullptr;
    int m_bUpgrading = 0, m_bCfgUploading = 0, m_bCfgDownloading = 0, m_bFormatting = 0, m_bUnmounting = 0;
    // The selected device by its key; looked up in g_lstDevInfo when used.
    std::string m_strCurDevId, m_strCurDevName;
    DEV_INFO* CurrentDevice() const;
    QLineEdit* Edit(int id) const;
    QWidget* Ctrl(int id) const;
    QString LabelText(int id) const;
    int Row(const char* ipAddr) const;
    QString Status(int row) const;
    bool IsTimerSet(UINT_PTR id) const { return timers_.IsTimerSet(id); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    LRESULT WindowProc(UINT msg, WPARAM wParam, platform::Payload& payload);
    void CreateControls();
    void Layout();
    void ShowMsg(UINT id);
    IDeviceControl* Control() const;
    int Send(const DEV_INFO& dev, int code, const std::string& body);
    void AskVersion(const DEV_INFO& dev);
    void AskStorage(const DEV_INFO& dev);
    void ResetStorage();
    void SetStorageButtons(bool on);
    void ShowDevLabel(const DEV_INFO& dev, const QString& tail);
    // The busy checks shared by the ticked-row operations; 0 = free.
    UINT Busy(UINT upgradingMsg) const;
    // The records of the ticked rows, in list order.
    std::vector<DEV_INFO*> TickedDevices() const;
    DEV_INFO* RowDevice(int row) const;
    // Reboot and factory default: the right, the busy checks, the ticked
    // devices and the operator's yes; empty when any of them says no.
    std::vector<DEV_INFO*> TickedAfterQuestion(UINT question);
    void StartTransfer(int kind);
    void Progress(UINT_PTR timer);
    void Browse(int edit, bool folder, const QString& filter);
    // Format (or unmount) one medium of the selected device, after a question.
    void StorageCommand(int medium, bool unmount);

    std::function<IDeviceControl*()> control_;
    platform::MessageWindow wnd_;
    platform::TimerHost timers_;
    int m_bInit = 0;
    std::map<int, int> versionTries_;  // AuxPtzId -> version requests asked again
    QThreadPool readers_;               // reads devices' answers; waited for when the page goes
    CTGroupBox* boxes_[7] = {};
    QCheckBox* chkAll_ = nullptr;
    QCheckBox* chkInvert_ = nullptr;
};
