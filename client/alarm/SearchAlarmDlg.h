// The alarm query page: the operator picks a device (or a platform channel)
// in a device tree, a time range and alarm types, and presses Query; the page
// reads the alarm log files and lists the alarms found. The files grow with
// every alarm a device sends, so they are read on a worker and the list is
// filled when the answer comes back. On an extended screen it shows a device
// tree of its own. UI thread only.
#pragma once

#include <QWidget>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "alarm/AlarmLogQuery.h"
#include "app/ConfigRecords.h"
#include "ui/GdiManger.h"
#include "ui/Rect.h"

class CDeviceListDlg;
class CGdipButton;
class CReportCtrl;
class CResMsgDlg;
class CTGroupBox;
class CTransparentStatic;
class DevListHost;
class QCheckBox;
class QDateTimeEdit;

namespace platform {
class MessageWindow;
class WorkerThread;
}  // namespace platform

class CSearchAlarmDlg : public QWidget {
public:
    static constexpr int kTypeBoxes = 14;

    // treeHost: what the page's own device tree asks of the main window;
    // without one the page has no tree of its own.
    explicit CSearchAlarmDlg(const RECT& rect);
    CSearchAlarmDlg(const RECT& rect, std::unique_ptr<DevListHost> treeHost);
    ~CSearchAlarmDlg() override;

    // Template 148 as a child of parent: captions, list, pickers, boxes.
    void Create(QWidget* parent);

    void SetSearchDevice(const DEV_INFO* dev);
    void SetSearchRemoteChannel(const VSS_KEPT_ITEM* item);
    void SetExtendScreen(int flag);

    void OnBnClickedBtnSearch();
    // 0 the search started (its result is shown when the files are read), -1
    // refused (a message says why) or a search still runs.
    int SearchAlarmLog();
    // True from the start of a search until its result is shown.
    bool Searching() const { return m_bSearching; }
    void ShowSearchResult();
    void OnBnClickedCheckAll();
    void OnBnClickedCheckType(int box);
    void LayoutControls();

    // The query key shown in 1233 (empty while nothing is picked).
    const std::string& Key() const { return m_strKey; }
    QWidget* KeyLabel() const;
    CReportCtrl* List() const { return m_ctlList; }
    CResMsgDlg* MsgDlg() const { return m_pMsgDlg; }
    QDateTimeEdit* FromPicker() const { return m_dtFrom; }
    QDateTimeEdit* ToPicker() const { return m_dtTo; }
    QCheckBox* AllBox() const { return m_chkAll; }
    QCheckBox* TypeBox(int i) const { return m_chkType[i]; }
    CDeviceListDlg* OwnDeviceList() const { return m_pDevListDlg; }

    int m_bInitDone = 0;
    RECT m_rcPage;
    std::list<ALARM_LOG_ITEM> m_lstAlarmLog;
    DEV_INFO m_oDevInfo{};
    int m_nFilterType[kTypeBoxes] = {};
    int m_bShowDevList = 0;
    int m_nMonitor = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The key the logs are read by; labelGbk is what the page shows for it.
    void SetKey(const std::string& keyGbk, const std::string& labelGbk, const std::string& legacyKeyGbk = std::string());
    void ClearResult();
    void OnPositionChanged();
    void OnSearchDone(unsigned ticket, std::vector<ALARM_LOG_ITEM>& found);

    std::unique_ptr<DevListHost> m_pTreeHost;
    std::string m_strKey;
    std::string m_strLegacyKey;  // the name older logs used, read as well
    int m_nKeyDevType = -1;       // the kind of device the key names: its alarm table
    CResMsgDlg* m_pMsgDlg = nullptr;
    CDeviceListDlg* m_pDevListDlg = nullptr;
    CGdiManger m_gdi;
    CReportCtrl* m_ctlList = nullptr;
    QDateTimeEdit* m_dtFrom = nullptr;
    QDateTimeEdit* m_dtTo = nullptr;
    CTGroupBox* m_grpBox = nullptr;
    CTransparentStatic* m_lblDevName = nullptr;
    CTransparentStatic* m_lblKey = nullptr;
    CTransparentStatic* m_lblRange = nullptr;
    CTransparentStatic* m_lblTo = nullptr;
    CTransparentStatic* m_lblRows[4] = {};
    QCheckBox* m_chkAll = nullptr;
    QCheckBox* m_chkType[kTypeBoxes] = {};
    CGdipButton* m_btnQuery = nullptr;
    CGdipButton* m_btnPrev = nullptr;
    CGdipButton* m_btnNext = nullptr;
    bool m_bLaying = false;
    bool m_bSearching = false;
    unsigned m_nSearchTicket = 0;  // a newer key or search drops an older answer
    std::unique_ptr<platform::MessageWindow> m_msgWnd;
    std::unique_ptr<platform::WorkerThread> m_search;
};
