// The PTZ panel: a floating window of the main window that steers the camera
// of the selected pane. A direction pad of eight press-to-move buttons around
// the auto-pan toggle, six lens buttons, two speed lists, the call-preset
// row, the advanced-function row and four sub-pages (presets, timed homing,
// timed patrol, timed scan).
//
// A press on a move or lens button sends its command; the panel then holds
// the mouse, and the next left-button release sends the stop wherever it
// happens. The auto toggle is not held: its release sends nothing.
#pragma once

#include <QPoint>
#include <QWidget>

#include <string>
#include <vector>

#include "app/MsgPayloads.h"
#include "platform/MessageWindow.h"
#include "ptz/PresetEntries.h"
#include "ui/GdiManger.h"

class CGdipButton;
class CTransparentStatic;
class CPTZPresetDlg;
class CPTZHomingDlg;
class CPTZPatrolDlg;
class CPTZScanDlg;
class IPtzHost;
class QComboBox;
class QLineEdit;
class QTabWidget;
struct DEV_INFO;

namespace ptz {
struct MoveButton;
}

class CPTZDlg : public QWidget {
public:
    // The panel's own size: the picture's 225 x 300 and the sub-pages below.
    static constexpr int kWidth = 225;
    static constexpr int kHeight = 560;

    explicit CPTZDlg(QWidget* parent, IPtzHost* host = nullptr);
    ~CPTZDlg() override;

    void SetHost(IPtzHost* host) { m_pHost = host; }
    IPtzHost* Host() const { return m_pHost; }
    platform::HWND Hwnd() const { return m_wnd.Hwnd(); }

    // A left-button press at screen point (x, y): -1 on no button of the
    // move set, -2 when the auto toggle finds no device, else 0.
    int OnMousePTZ(int x, int y);
    // A left-button release at screen point (x, y).
    void OnMouseRelease(int x, int y);
    // Sends the stop when a press has left the camera moving.
    void StopPtzMove();
    void OnBnClickedBtnAdvancePtz();
    void OnBnClickedBtnCallPreset();
    // The forty built-in advanced entries at 0..39 (the list is not emptied
    // first); selects entry 0.
    void InitAdvanceList();
    // The eighteen entries of the PTZ protocol library at 40..57.
    void AddLibraryAdvanceEntries();
    // Empties the call and delete lists and the add edit; the four lists of
    // the last answer stay.
    void ClearPresetLists();
    void OnPtzResponse(const PtzAnswerMsg& msg);

    // The PTZ address for the protocol library: that of the device in the
    // pane that receives the command; 0 when it shows nothing.
    int TargetPtzAddr() const;
    // Sends a text through the host unless it is empty or too long for the
    // sender's buffer; true when sent.
    bool Send(const std::string& text, std::size_t bufferSize);

    QWidget* Control(int id) const;
    int IsMoving() const { return m_bPtzMoving; }

    // The lists of the last preset-list answer.
    std::vector<int> m_vecPreset;
    std::vector<PTZ_TIME_INFO> m_vecHoming;
    std::vector<PTZ_TIME_INFO> m_vecPatrol;
    std::vector<PTZ_TIME_INFO> m_vecScan;
    int m_nCallPresetSel = -1;

    QComboBox* m_cmbHSpeed = nullptr;     // 1044
    QComboBox* m_cmbVSpeed = nullptr;     // 1045
    QComboBox* m_cmbCallPreset = nullptr; // 1050
    QComboBox* m_cmbDelPreset = nullptr;  // 1052 (hidden)
    QComboBox* m_cmbAdvance = nullptr;    // 1054
    QLineEdit* m_editAddPreset = nullptr; // 1048 (hidden)
    QTabWidget* m_tab = nullptr;          // 1366
    CPTZPresetDlg* m_pPresetDlg = nullptr;
    CPTZHomingDlg* m_pHomingDlg = nullptr;
    CPTZPatrolDlg* m_pPatrolDlg = nullptr;
    CPTZScanDlg* m_pScanDlg = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void childEvent(QChildEvent* e) override;

private:
    void OnInitDialog();
    const ptz::MoveButton* HitTest(int x, int y) const;
    void FilterTree(QObject* o);
    std::vector<std::string> DeleteEntries() const;

    struct SeenEvent {
        int type = 0;
        quint64 time = 0;
        QPoint at;
        bool operator==(const SeenEvent&) const = default;
    };
    SeenEvent m_lastMouse;
    IPtzHost* m_pHost = nullptr;
    int m_bPtzMoving = 0;
    CGdiManger m_bk;
    std::vector<std::pair<int, CGdipButton*>> m_buttons;
    platform::MessageWindow m_wnd;
};
