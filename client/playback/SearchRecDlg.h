// The record query page (page 1 of the main window): the operator picks a
// device in a device tree and either searches its local recordings by file
// (a form and a result list of 20 rows a page) or shows its days on the
// time ruler (play by time), and plays them in four player panes.
//
// Searches and file lengths are read on the page's search thread; the
// answers come back to the UI thread, and a search that does not answer in
// time is stopped with a message. UI thread only.
#pragma once

#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <array>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "components/vx/VxTypes.h"
#include "live/AuxPTZEvents.h"
#include "playback/LocalRecSearch.h"
#include "playback/PendingSearches.h"
#include "playback/RecDayInfo.h"
#include "playback/RemoteRecText.h"
#include "playback/RulerRows.h"
#include "ui/GdiManger.h"
#include "ui/Rect.h"

class CDeviceListDlg;
class CGdipButton;
class DevListHost;
class CPlayBackTollBar;
class CReportCtrl;
class CResMsgDlg;
class CTGroupBox;
class CTransparentStatic;
class CVideoToolbarDlg;
class VideoToolbarHost;
class IPlayBack;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;
class QTimer;

namespace pb {
class SearchRunner;
class IVssRecordRoad;
struct VssTarget;
enum class VssOp;
}
namespace platform {
class MessageWindow;
}

class CSearchRecDlg : public QWidget, public IReplayEvents {
public:
    static constexpr int kPanes = 4;
    // The strip of the page's own toolbar on an extended screen.
    static constexpr int kToolbarHeight = 40;
    static constexpr int kRowsPerPage = 20;
    // How long a search may run before the page gives up on it.
    static int s_searchTimeoutMs;

    // treeHost: what the page's own device tree (shown on an extended
    // screen) asks of the main window; without one it has no tree.
    explicit CSearchRecDlg(const RECT& rect);
    CSearchRecDlg(const RECT& rect, std::unique_ptr<DevListHost> treeHost);
    ~CSearchRecDlg() override;

    // Template 149 as a child of parent: controls, players, ruler, and the
    // video toolbar shown on an extended screen, acting through toolbarHost.
    void Create(QWidget* parent, VideoToolbarHost* toolbarHost = nullptr);

    // The main window's calls.
    void SetExtendScreen(int flag);
    void RedrawTimeBar();
    void SetSearchDevInfo(const DEV_INFO* dev);
    void SetSearchRemoteDevInfo(const VSS_KEPT_ITEM* item);
    void StopAllReplay();
    void DestroyPlayers();
    // The video toolbar's calls.
    void ToggleFullScreen();
    void SetPlayerLayout(int n);
    void ToggleSidePanel();
    void SetMouseZoom(int mode);
    void SetFullDisplay(int flag);
    // The storage settings' snapshot folder, saved there: every pane takes it.
    void SetSnapshotPath(int flag, const std::string& folder);

    // Buttons and lists.
    void OnBnClickedBtnSearch();
    void OnBnClickedBtnPrePage();
    void OnBnClickedBtnNextPage();
    void OnBnClickedBtnFilePlayback();
    void OnBnClickedBtnTimePlayback();
    void OnBnClickedCheckSyncPlay();
    void OnSyncPlay();
    void OnSourceChanged();
    void EnableTimeModeButton(bool enable);
    void OnMediaChanged();
    // 0, or -1 when there is nothing to show.
    int ShowFirstResultPage();
    void OnListDoubleClick(int row);
    // WM_PLAYBACK_SEEK from the ruler.
    void OnPlaybackSeek(int row, int second);
    // Starts (or moves) a ruler row's replay at a second of its day.
    void OnTimebarSelect(int row, int second);
    void OnPlayerMouse(int pane, int msg);
    void LayoutControls();
    void ShowSidePanelControls();
    IPlayBack* GetPlayer(int index) const;

    // Where the device-control event sink posts the page's answers.
    platform::HWND Hwnd() const;
    // Camera search: sends the form's search for a result page (from 0) to
    // the picked camera; 0 sent.
    int WriteAUXStringEx(int page);
    // A camera's search answer, read off the UI thread (nullopt: the text
    // was no XML). result 0 or the failure's code; a failure's answer may
    // name the search it fails.
    int OnSearchRemoteRecFileResponse(int auxPtzId, int result, const std::optional<pb::CameraAnswer>& a);
    // What a failed search of a device's own storage tells the operator
    // besides "Network connect timeout" (490, a search not answered in time).
    static constexpr UINT kMsgAnswerUnreadable = 70301;
    static constexpr UINT kMsgDeviceWentAway = 70302;
    static constexpr UINT kMsgSearchRefused = 70303;
    // A recorder's channel is searched by time only.
    static constexpr UINT kStrRecorderByTime = 70311;
    // A recorder channel's day map; 0 sent.
    int SearchNVRRecByDate(const DEV_INFO& dev, const pb::RecDayInfo& day);
    // A recorder's day map, read off the UI thread (nullopt: not read, or
    // the search failed).
    int OnQueryNVRRecFileResponse(int auxPtzId, int result, const std::optional<pb::DayMapAnswer>& a);
    // Where the devices' answers (WM_SEARCH_REC_FILE_RESPONSE,
    // WM_QUERY_NVR_REC_FILE_RESPONSE, WM_TRANSFER_PROGRESS) are read: one pooled thread, in their
    // order, never the UI thread. The read value comes back as a message.
    std::function<void(std::function<void()>)> offUi;
    // A parent node's camera search (key: the camera and the request). With
    // a request text the page sends it; without, the caller sent it. Answered
    // through onParentAnswer, with "nothing found" when the camera gives no
    // answer within s_searchTimeoutMs. False when it could not be sent
    // (nobody is answered then).
    bool AddPendingSearch(pb::ParentSearch parent);
    std::function<void(const pb::ParentSearch&, int result, int count, const std::string& text)> onParentAnswer;

    // Players and transport.
    int StartCameraReplay(const std::string& remotePath, int row);
    void OnPlayerCommand(int pane, int command, int argument);
    void OnPlayerNotify(int pane, int kind, const std::string& text);
    void OnPlayStatusTimer();
    // IReplayEvents: media, states and progress of device replays and exports.
    void OnMediaDataRecv(int auxPtzId, const unsigned char* data, int len, const media::FrameInfo& info,
                         int first) override;
    void OnMediaParamRecv(int auxPtzId, const ReplayMediaDesc& desc, int kind) override;
    void OnReplayStateChange(int auxPtzId, int state, int value) override;
    void OnNVRReplayProgress(int auxPtzId, int value) override;

    // The platform road. The main window hands the platform's answers
    // (messages 9046 to 9088) to OnVxRecordMessage; true when it took one.
    bool OnVxRecordMessage(UINT msg, WPARAM wParam, platform::Payload& payload);
    int SearchVssRecFile(int page);
    void OnReplaySearchResponse(const VX_SEARCH_ANSWER* answer);
    void OnReplaySearchByDateResponse(const std::string& key, int channel, const std::string& map, int year,
                                      int month, int day);
    void OnReplayStartResponse(const VX_REPLAY_ANSWER& answer);
    void OnReplayStopped(const std::string& path);
    void OnReplayByDateStopped(const std::string& key, int channel);
    void OnDownloadFinished(const std::string& path);
    // A platform download refused, or ended by the platform before its end
    // (its server lost): the row says it failed and the partial copy goes.
    void OnDownloadFailed(const std::string& path);
    // From the platform library's threads.
    int OnReplayDataByFile(int kind, const unsigned char* data, int size, const VX_FRAME_HEADER& header,
                           const char* path);
    int OnReplayDataByDate(const char* key, int channel, int kind, const unsigned char* data, int size,
                           const VX_FRAME_HEADER& header, const media::VideoParams* video,
                           const media::AudioParams* audio, int firstFrame, int length, int startSecond);
    void OnDownloadData(const unsigned char* data, int length, std::int64_t offset, std::int64_t total,
                        const char* path);
    const pb::VssPbStatus& VssRow(int k) const { return m_oVssPBStatus[k]; }
    std::string SlotPath(int pane) const;
    std::string VssTempPath(const std::string& platformPath) const;

    // Downloads and export.
    void OnBnClickedDownload();
    void OnTransferFailed(int auxPtzId, int event);
    // A transfer's progress, read off the UI thread (nullopt: no XML).
    void OnDownloadProgress(int auxPtzId, const std::optional<pb::TransferProgress>& p);
    void OnBnClickedExport();
    void OnBnClickedStopExport();

    // State the tests read.
    CReportCtrl* List() const { return m_ctlList; }
    CResMsgDlg* MsgDlg() const { return m_pMsgDlg; }
    // The page's own device tree (shown on an extended screen), or none.
    CDeviceListDlg* DevList() const { return m_pDevListDlg; }
    CPlayBackTollBar* TimeBar() const { return m_pTimeBar; }
    CVideoToolbarDlg* Toolbar() const { return m_pVideoToolbar; }
    QString StatusText() const;
    QString DeviceText() const;
    QComboBox* SourceList() const { return m_cmbSource; }
    QComboBox* TypeList() const { return m_cmbType; }
    QComboBox* MediaList() const { return m_cmbMedia; }
    QComboBox* StreamList() const { return m_cmbStream; }
    QDateTimeEdit* FromPicker() const { return m_dtFrom; }
    QDateTimeEdit* ToPicker() const { return m_dtTo; }
    QDateEdit* DayPicker() const { return m_dtDay; }
    QLineEdit* MinSizeEdit() const { return m_edMin; }
    QLineEdit* MaxSizeEdit() const { return m_edMax; }
    CGdipButton* PrevButton() const { return m_btnPrev; }
    CGdipButton* NextButton() const { return m_btnNext; }
    CGdipButton* QueryButton() const { return m_btnQuery; }
    QCheckBox* SyncCheck() const { return m_chkSync; }
    QTimeEdit* SyncTime() const { return m_tmSync; }
    bool Searching() const;
    const pb::PbStatus& Row(int k) const { return m_oPBStatus[k]; }
    const std::string& DownloadPath() const { return m_strDownloadPath; }
    CGdipButton* DownloadButton() const { return m_btnDownload; }
    QTimeEdit* ExportFrom() const { return m_tmExportFrom; }
    QTimeEdit* ExportTo() const { return m_tmExportTo; }
    QString ExportProgressText() const;
    // The export panel's device: the recorder channel a range is exported of.
    QString ExportDeviceText() const;
    const std::string& ExportPath() const { return m_strExportPath; }
    int PaneOf(int auxPtzId) const;
    const pb::PendingSearches& Pending() const { return m_pending; }

    std::vector<pb::RecFileItem> m_lstRecFile;
    DEV_INFO m_oDevInfo{};
    VSS_KEPT_ITEM m_oVssDevItem{};
    int m_bRemoteDev = 0;
    int m_nCurPage = 0;
    int m_nPageIndex = 0;
    int m_nFirstRow = 0;
    int m_nPageCount = 0;
    int m_nFileCount = 0;
    int m_nPaneRow[kPanes] = {-1, -1, -1, -1};
    int m_bDownload = 0;
    int m_bInitDone = 0;
    int m_bTimeMode = 0;
    int m_nNextRow = 0;
    int m_nRowCount = pb::kRowsInUse;
    int m_nLayout = 4;
    int m_bFullScreen = 0;
    int m_bShowSidePanel = 1;
    int m_nCurPane = 0;
    int m_bPane1FullScreen = 0;
    int m_nMouseMode = 0;
    int m_bExtendScreen = 0;
    int m_nScreenNo = 0;        // the monitor the page sits on: 0 main, 1..3 extended (the main window writes it)
    int m_nTimeBarRedraws = 0;  // the main window's moves between screens
    RECT m_rect;
    RECT m_rcSaved{};
    pb::PbStatus m_oPBStatus[pb::kRulerRows];
    pb::VssPbStatus m_oVssPBStatus[pb::kRulerRows];
    DEV_INFO m_oExportDevInfo{};
    std::string m_strDownloadPath;
    // AuxPtzId of a camera or recorder replay to the pane that shows it.
    std::map<int, int> m_map;
    int m_bIgnoreEnd = 0;
    // Per pane, a camera's file replay is paused (or stepped) from the pane.
    bool m_bPanePaused[kPanes] = {};
    // Download batch: the row being fetched, the device, and whether the
    // batch ended by itself.
    int m_nDownRow = -1;
    int m_nDownAuxPtzId = 0;
    int m_bBatchEnded = 0;
    std::string m_strExportPath;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PaneSink;

    void CreateControls();
    void CreatePlayers();
    void SetStatus(const QString& text);
    void SetPageText();
    void ClearRows();
    void ShowRows(int first);
    void ResetPaneRows();
    void Message(UINT id);
    // The message for a failed search of a device's own storage, by the
    // reason the device control gives (timed out, malformed answer, ...).
    static UINT SearchFailureMessage(const std::string& reason);
    pb::FileQuery ReadForm() const;
    void StartLocalFileSearch();
    void OnLocalFileAnswer(int result, std::vector<pb::RecFileItem> files);
    void OnSearchTimeout();
    // A parent's camera search: its answer, and "nothing found" for those
    // that waited too long.
    // Sends a record search text to the device of that id; 0 sent.
    int SendCameraSearch(int auxPtzId, const std::string& text);
    void AnswerParent(const pb::ParentSearch& p, int result, int count, const std::string& text);
    void OnParentSearchTimeout();
    void ArmParentTimer();
    void StartDaySearch(int k, pb::RecDayInfo day, std::string name);
    void OnDayAnswer(int k, std::uint64_t ticket, pb::RecDayInfo day, std::string name);
    void PlayFile(int pane, const std::string& path, int offset);
    void DrawPaneFrame(QPainter& p, int pane, bool selected);
    void SetModeControls(bool timeMode);
    void PlaceAt(QWidget* w, int x, int y, int cx, int cy);
    LRESULT OnPageMessage(UINT msg, WPARAM wParam, platform::Payload& payload);
    bool LiveDevice(DEV_INFO& out) const;
    bool NvrChannel(const std::string& name, int channel, DEV_INFO& out) const;
    // The export panel names the recorder channel it exports: the row being
    // played, or, while no recorder row plays, the channel picked last.
    void SetExportDevice(const DEV_INFO& channel);
    bool RecorderRowPlaying() const;
    void StartRemoteSearch();
    int FreePane(bool unassigned) const;
    bool HasFreePane() const;
    bool PaneAssigned(int pane) const;
    void SetPlayCell(int pane, const QString& text);
    void EndCameraReplay(int pane, bool stopDevice);
    void OpenReplay(int row, int second);
    int OnNVRReplay(int row, int second);
    void OnCtrolNVRReplay(int command, int argument, int row);
    void ForwardCameraCommand(int pane, int command, int argument);
    void ReplayFailed(int pane, UINT message);
    void StopDownloadBatch(bool byOperator);
    int StartRowDownload(int row);
    void SetDownCell(int row, const QString& text);
    void SetDownloadLock(bool on);
    pb::VssTarget VssTargetOf(const std::string& key, int channel, int stream) const;
    pb::VssTarget PickedVssTarget() const;
    pb::VssTarget VssTargetOfItem(const VSS_KEPT_ITEM& item) const;
    void OpenVssReplay(int row, int second);
    bool VssCommand(int pane, int command, int argument);
    void SourceStepped(int pane, pb::VssOp o);
    void StopVssReplays();
    int StartVssDownload(int row);
    void StopVssBatch();
    void CloseVssDownload(bool keep);

    CGdiManger m_gdi;
    std::unique_ptr<pb::SearchRunner> m_runner;
    std::array<std::unique_ptr<IPlayBack>, kPanes> m_pPlayer;
    std::array<std::unique_ptr<PaneSink>, kPanes> m_sinks;
    std::uint64_t m_fileTicket = 0;
    std::uint64_t m_dayTicket[pb::kRulerRows] = {};
    QTimer* m_searchTimer = nullptr;
    QTimer* m_parentTimer = nullptr;
    QTimer* m_playTimer = nullptr;
    std::unique_ptr<pb::IVssRecordRoad> m_vss;
    // The platform channel's search that waits for its answer.
    std::string m_vssSearchKey;
    int m_vssSearchChannel = -1;
    // Per pane, the platform file it plays (path, login handle, channel).
    struct VssSlot {
        std::string path;
        long handle = -1;
        std::string key;
        int stream = 0, channel = 0;
    };
    VssSlot m_slot[kPanes];
    // Guards the slots and the platform rows against the library's threads.
    mutable std::mutex m_vssLock;
    // The platform download being written: its platform path and file.
    std::mutex m_downLock;
    std::string m_strDownName;  // set before the request leaves: its data may come at once
    std::FILE* m_downFile = nullptr;
    std::int64_t m_downBytes = 0;  // written so far
    std::int64_t m_downTotal = -1; // the file's length, as the platform said
    bool m_downBroken = false;     // a piece was lost or not written: the copy is not kept
    bool m_downRefused = false;    // the platform refused it before any byte came
    std::int64_t m_lastProgressMs = 0;
    std::unique_ptr<platform::MessageWindow> m_wnd;
    QThreadPool m_readers;  // reads the devices' answers; waited for before the window goes
    pb::PendingSearches m_pending;
    // The camera search's form, kept for its pages.
    std::string m_searchFrom, m_searchTo;
    QTimeEdit* m_tmExportFrom = nullptr;
    QTimeEdit* m_tmExportTo = nullptr;
    QLabel* m_lblExportDev = nullptr;
    QLabel* m_lblExportProgress = nullptr;
    CGdipButton* m_btnExport = nullptr;
    CGdipButton* m_btnStopExport = nullptr;

    CResMsgDlg* m_pMsgDlg = nullptr;
    CPlayBackTollBar* m_pTimeBar = nullptr;
    CVideoToolbarDlg* m_pVideoToolbar = nullptr;
    CReportCtrl* m_ctlList = nullptr;
    CTGroupBox* m_grpBox = nullptr;
    CGdipButton* m_btnFileMode = nullptr;
    CGdipButton* m_btnTimeMode = nullptr;
    CGdipButton* m_btnQuery = nullptr;
    CGdipButton* m_btnPrev = nullptr;
    CGdipButton* m_btnNext = nullptr;
    CGdipButton* m_btnStopDown = nullptr;
    CGdipButton* m_btnDownload = nullptr;
    QComboBox* m_cmbSource = nullptr;
    QComboBox* m_cmbType = nullptr;
    QComboBox* m_cmbMedia = nullptr;
    QComboBox* m_cmbStream = nullptr;
    QDateTimeEdit* m_dtFrom = nullptr;
    QDateTimeEdit* m_dtTo = nullptr;
    QDateEdit* m_dtDay = nullptr;
    QLineEdit* m_edMin = nullptr;
    QLineEdit* m_edMax = nullptr;
    QCheckBox* m_chkSync = nullptr;
    QTimeEdit* m_tmSync = nullptr;
    QWidget* m_btnSync = nullptr;
    QLabel* m_lblStatus = nullptr;
    QLabel* m_lblDevice = nullptr;
    QLabel* m_lblHint = nullptr;
    QLabel* m_lblDay = nullptr;
    // Form labels by control id, and the legend.
    std::vector<std::pair<int, QLabel*>> m_labels;
    QLabel* m_lblLegend[4] = {};
    std::unique_ptr<DevListHost> m_pTreeHost;
    CDeviceListDlg* m_pDevListDlg = nullptr;
};
