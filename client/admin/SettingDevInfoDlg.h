// The device management page: sub-page 0 of the configuration page. The
// upper group holds the device groups and the device form (add, delete,
// modify, the local and P2P sources); the lower group the LAN search list
// with its network fields, batch add and batch address change.
#pragma once

#include <QWidget>

#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "admin/DevForm.h"
#include "admin/DeviceAdmin.h"
#include "app/ConfigRecords.h"
#include "platform/Timers.h"

class CGdipButton;
class CReportCtrl;
class CResMsgDlg;
class CSearchIPCDriver;
class CTGroupBox;
class CTransparentStatic;
class CloudDevAdd;
class PlatformServerAdd;
namespace platform {
class MessageWindow;
class WorkerThread;
}  // namespace platform
struct CloudReply;
class DevicePageHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// A found device as the page keeps it: the search record and the index the
// search reported it under.
struct FOUND_IPC {
    SEARCH_IPC_INFO info;
    int index;
};

class CSettingDevInfoDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr UINT_PTR TIMER_IPC_SEARCH = 100;
    static constexpr UINT_PTR TIMER_REOPEN_PANES = 201;
    static constexpr UINT kSearchPollMs = 3000;
    static constexpr UINT kReopenDelayMs = 2000;
    static constexpr int kReopenTries = 30;

    // search: the page's LAN search driver (may hold no component).
    CSettingDevInfoDlg(DevicePageHost& host, std::unique_ptr<CSearchIPCDriver> search, QWidget* parent = nullptr);
    ~CSettingDevInfoDlg() override;

    // Operations the main window calls.
    void DisplayGroupInfo(const DEV_GROUP_INFO* group);
    void DisplayDevInfo(const DEV_INFO* dev);
    void ClearDevInfo();
    void DisplayVssInfo(const char* name);
    void FillGroupCombo();
    void OnStopSearch();

    // Button handlers.
    void OnBnClickedBtnGroupAdd();
    void OnBnClickedBtnGroupDel();
    void OnBnClickedBtnGroupModify();
    void OnBnClickedBtnDevAdd();
    void OnBnClickedBtnDevDel();
    void OnBnClickedBtnDevModify();
    void OnSourceLocal();
    void OnSourceP2P();
    void OnCbnSelchangeDevType(int n);
    void OnCbnSelchangeVisitMod(int n);
    // LAN search.
    void OnBnClickedBtnIpcSearch();
    void OnBeginSearch();
    void OnNMClickListIpc();
    void OnBnClickedChkSelectAll();
    void OnBnClickedChkInvert();
    void OnBnClickedBtnAutoObtain();
    void OnBnClickedBtnIpcModify();
    void OnBnClickedBtnFactoryRestore();
    void OnBnClickedBtnIpcAdd();
    void OnBnClickedBtnBatchModifyIp();
    void OnTimer(UINT_PTR id);
    // True while a found device's network write or factory restore waits on
    // the device.
    bool LanRequestBusy() const;

    // The operator's yes or no to a question; tests answer for the operator.
    std::function<bool(const QString&)> m_confirm;
    // Runs the batch address change over the records (modal) and returns
    // the number of devices left unchanged; tests put their own in place.
    std::function<int(const std::list<DEV_INFO>&, CSearchIPCDriver*, const std::set<std::string>& taken)>
        m_changeAddresses;

    // State the tests and the main window read.
    CResMsgDlg* m_pMsgDlg = nullptr;
    DEV_GROUP_INFO m_GroupInfo{};
    DEV_INFO m_DevInfo{};
    int m_bLocalDev = 1;
    int m_bSearching = 0;
    int m_nIpcCount = 0;
    int m_nSelIpcItem = 0;
    FOUND_IPC* m_pSelIpcInfo = nullptr;
    std::list<REOPEN_PANE> m_lstReopen;
    std::list<FOUND_IPC*> m_lstSelIpc;
    CReportCtrl* m_listIpc = nullptr;
    DeviceAdmin& Admin() { return admin_; }
    CSearchIPCDriver* SearchDriver() { return m_pSearchCtrl.get(); }
    bool IsTimerSet(UINT_PTR id) const { return timers_.IsTimerSet(id); }
    // Reads the form as Add and Modify see it.
    DevForm ReadForm() const;
    void WriteForm(const DevForm& form);
    QLineEdit* Field(int id) const;
    QComboBox* Combo(int id) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void CreateControls();
    void InitIpcList();
    void Layout();
    void ShowMsg(UINT id);
    void ShowMsgText(const QString& text);
    // Shows done once the device file is written, or why it was not.
    void ShowAfterSave(const QString& done);
    // True (and told) when the logged-in role may not change devices.
    bool Refused();
    // The result of Add or Modify: a refusal for a lacking field names the
    // field's label; a registration failure names the devices.
    void ReportRegistration(UINT result, const DevForm& form = {});
    void ShowFormRefusal(UINT refusal, const DevForm& form);
    void FillStreamCombo(bool dvs);
    void FillProtocolCombo(bool kdr);
    void SetAddressLabel(UINT id);
    void Enable(std::initializer_list<int> ids, bool on);
    void ClearFoundList();
    // Writes rec to found device index (or restores it) on a worker; the
    // answer comes back to OnLanRequestDone. One at a time.
    void InitLanRequests();
    void StartLanRequest(bool restore, int index, const SEARCH_IPC_INFO& rec);
    void OnLanRequestDone(bool restore, int index, const SEARCH_IPC_INFO& rec, int result);
    SEARCH_IPC_INFO WithDeviceLogin(const SEARCH_IPC_INFO& found) const;
    void AddP2PDevice();
    void OnCloudAddDone(int result, const CloudReply& reply, const DevForm& form, std::string identity);

    DevicePageHost& host_;
    DeviceAdmin admin_;
    std::unique_ptr<CSearchIPCDriver> m_pSearchCtrl;
    std::unique_ptr<CloudDevAdd> cloud_;
    std::unique_ptr<PlatformServerAdd> platformAdd_;  // the platform-server login of an add
    std::unique_ptr<platform::MessageWindow> lanWnd_;
    std::unique_ptr<platform::WorkerThread> lanRequest_;
    platform::TimerHost timers_;
    int m_bInit = 0;

    CTGroupBox* box1107_ = nullptr;
    CTGroupBox* box1110_ = nullptr;
    QRadioButton* radioLocal_ = nullptr;
    QRadioButton* radioP2P_ = nullptr;
    QCheckBox* chkAll_ = nullptr;
    QCheckBox* chkInvert_ = nullptr;
    CTransparentStatic* label1130_ = nullptr;
    CTransparentStatic* label1132_ = nullptr;
    QLabel* count1301_ = nullptr;
    CGdipButton* btnSearch_ = nullptr;
};
