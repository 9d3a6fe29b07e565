// The TV-wall editor: the wall drawn as a grid, monitors drawn by dragging
// over cells, dragged onto each other to trade places, deleted with the
// right button; a decoder dropped on a monitor binds it, a camera dropped on
// a bound monitor is sent to its decoder, the tour button starts and stops
// the decoder's tour.
//
// Decoders are told what to show with device messages 5001 (play list) and
// 5002 (stop). A monitor changes state only once its decoder has accepted:
// the answer comes back through OnDecoderAnswer (the device control's
// answer, routed by the main window); a refusal, a lost request or a decoder
// that is not connected keeps the monitor as it was and is told to the
// operator.
#pragma once

#include <QPoint>
#include <QWidget>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "tvwall/TVWallModel.h"
#include "ui/Rect.h"

struct DEV_INFO;
struct PATROL_INFO;
class CResMsgDlg;
class TVWallSaver;

// Looks of the tour button (1284) of the toolbar that serves the page.
inline constexpr int kPatrolLookRunning = 238;
inline constexpr int kPatrolLookIdle = 240;

class CTVWallDlg : public QWidget {
public:
    explicit CTVWallDlg(QWidget* parent = nullptr);
    ~CTVWallDlg() override;

    // Reads the file, creates the message box. Once.
    void OnInitDialog();
    // Where the page places the editor; rebuilds the cells.
    void SetWallRect(const RECT& rect);
    // Drops every monitor and binding and builds the cells for the current
    // size (the layout dialog, after it set m_nTVWallX / m_nTVWallY).
    void ResetLayout();

    // The page's forwarders (screen coordinates).
    void BindDecoder(QPoint screen, DEV_INFO* decoder);
    void OnDecodeStreaming(QPoint screen, DEV_INFO* camera);
    int OnPatrol();
    void EndDrawMonitor();
    // Device administration: 1 when a monitor uses the decoder; with
    // release set that monitor is also freed.
    int IsDecoderBound(const DEV_INFO& decoder, int release);
    void ClearSourceDevice(const char* devId);
    // A device renamed: the monitors it is the source or the decoder of
    // follow its new name (saved at once).
    void RenameDevice(const char* devId, const char* oldName, const char* newName);
    // The answer of a decoder to 5001 / 5002 (UI thread).
    void OnDecoderAnswer(int auxPtzId, int code, int result);
    // Stops every decoder that shows a camera or a tour (the layout reset).
    void StopAllDecoders();

    // Wiring by the page.
    void SetPatrolLookSetter(std::function<void(int png)> fn) { m_setPatrolLook = std::move(fn); }
    void SetTourSource(std::function<const std::list<PATROL_INFO>*()> fn) { m_tours = std::move(fn); }

    // Saves the model (on the saver's worker); Flush waits for it (tests, exit).
    void SaveTVWall();
    bool FlushSaves(int ms);

    // Model and editing state.
    TVWallModel m_model;
    int& m_nTVWallX = m_model.m_nTVWallX;
    int& m_nTVWallY = m_model.m_nTVWallY;
    int m_bInit = 0;
    int m_bDrawing = 0;
    WallPoint m_ptBegin;
    WallPoint m_ptEnd;
    int m_nBegin = 0;
    int m_nEnd = 0;
    RECT m_rcSelMonitor;
    RECT m_rcWall;
    int m_bDragMonitor = 0;
    int m_nDragMonitorId = 0;   // the dragged monitor, by its run-time id
    int m_nPatrolLook = kPatrolLookIdle;
    CResMsgDlg* MsgDlg() const { return m_pMsgDlg; }
    std::size_t PendingCount() const { return m_pending.size(); }

    // Mouse handlers in client coordinates (the Qt events land here).
    void OnLButtonDown(QPoint p);
    void OnMouseMove(QPoint p);
    void OnLButtonUp(QPoint p);
    void OnRButtonDown(QPoint p);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Pending {
        int auxPtzId;
        int code;
        int monitorId;
        int newStatus;
        std::string decoder;
        MONITOR_INFO source;  // its DevName, DevId and Channel: the channel it shows
    };

    void FinishDrawing();
    void Select(const MONITOR_INFO& m);
    void SetPatrolLook(int png);
    // Sends a decoder message; false (and the operator told) when it could
    // not go out. On success the monitor waits for the answer.
    bool SendToDecoder(const MONITOR_INFO& m, int code, const std::string& xml, int newStatus, const DEV_INFO* source,
                       const char* caller);
    void Tell(const QString& text);

    int m_nDrawingShown = 0;  // the outline of the drawing is shown
    CResMsgDlg* m_pMsgDlg = nullptr;
    std::unique_ptr<TVWallSaver> m_pSaver;
    std::deque<Pending> m_pending;
    std::function<void(int)> m_setPatrolLook;
    std::function<const std::list<PATROL_INFO>*()> m_tours;
};
