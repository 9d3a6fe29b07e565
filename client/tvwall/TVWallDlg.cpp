/*
 * Turns mouse input on the wall into edits of m_model, paints the result, and exchanges play-list
 * and stop messages with decoders. A press either picks up a monitor or starts a drawing in a
 * cell, moves stretch the drawing, and the release swaps places or adds the monitor. Edits end in
 * SaveTVWall, which hands a snapshot to a background saver. A decoder request changes no status
 * when it is sent: it waits in m_pending until OnDecoderAnswer finds it and applies the new
 * status. The selection is kept as a rectangle, not an id, so code that moves or removes monitors
 * must refresh m_rcSelMonitor.
 */
#include "tvwall/TVWallDlg.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>

#include "app/ConfigRecords.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/devctrl/CAuxPTZ.h"
#include "live/PatrolInfo.h"
#include "platform/StringTable.h"
#include "tvwall/DecoderPlayList.h"
#include "tvwall/TVWallFile.h"
#include "ui/ResMsgDlg.h"

namespace {

RECT RectOf(const MONITOR_INFO& m) { return RECT{m.ptB.x, m.ptB.y, m.ptE.x, m.ptE.y}; }
WallPoint Pt(QPoint p) { return WallPoint{p.x(), p.y()}; }

// A free monitor and any status not listed come out white.
QColor FillOf(int status)
{
    switch (status) {
    case kMonitorBound: return Qt::black;
    case kMonitorDecoding:
    case kMonitorTouring: return Qt::yellow;
    default: return Qt::white;
    }
}

}  // namespace

// The saver is built before the file is read; its thread sleeps until the first SaveTVWall.
CTVWallDlg::CTVWallDlg(QWidget* parent) : QWidget(parent), m_pSaver(std::make_unique<TVWallSaver>())
{
    setObjectName(QStringLiteral("CTVWallDlg"));
    // Moves matter only while a button is held, and Qt delivers those without tracking.
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

CTVWallDlg::~CTVWallDlg()
{
    // The body runs before the base class and the members are destroyed. m_pSaver goes afterwards,
    // and its destructor still writes a snapshot that is waiting.
    delete m_pMsgDlg;
    m_pMsgDlg = nullptr;
}

void CTVWallDlg::OnInitDialog()
{
    // A second run would append the file's monitors to those already in the model and create
    // another message box.
    if (m_bInit)
        return;
    LoadTVWallFile(m_model);
    m_pMsgDlg = new CResMsgDlg(this);
    m_bInit = 1;
    // Without a size there are no cells to build yet; the next SetWallRect or resize builds them,
    // since m_bInit is now set.
    if (width() > 0 && height() > 0)
        m_model.BuildCells(width(), height());
}

// Only the rectangle's size reaches the model; the widget itself is not moved here. Before
// OnInitDialog the rectangle is just remembered.
void CTVWallDlg::SetWallRect(const RECT& rect)
{
    m_rcWall = rect;
    if (!m_bInit)
        return;
    // The selected monitor is remembered by id, because rebuilding the cells can change its
    // rectangle and the old one would then match nothing. 0 stands for no selection.
    const int sel = [&] {
        for (const MONITOR_INFO& m : m_model.m_lstMonitor)
            if (RectOf(m) == m_rcSelMonitor)
                return m.nId;
        return 0;
    }();
    m_model.BuildCells(rect.Width(), rect.Height());
    if (const int i = m_model.FindById(sel); sel && i >= 0)
        m_rcSelMonitor = RectOf(m_model.m_lstMonitor[i]);
    update();
}

void CTVWallDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The comparison avoids a second rebuild when SetWallRect has already set this size. The
    // corner given by the page is kept: a wall from (10,20) to (810,620) resized to 1000 x 600
    // becomes (10,20) to (1010,620).
    if (m_bInit && (width() != m_rcWall.Width() || height() != m_rcWall.Height()))
        SetWallRect(RECT{m_rcWall.left, m_rcWall.top, m_rcWall.left + width(), m_rcWall.top + height()});
}

// The counts are clamped before BuildCells uses them, and the selection and drag state are dropped
// because they refer to monitors that are gone. Requests in m_pending stay; their late answers are
// ignored once the monitor id is no longer found.
void CTVWallDlg::ResetLayout()
{
    m_model.m_nTVWallX = ClampWallLines(m_model.m_nTVWallX);
    m_model.m_nTVWallY = ClampWallLines(m_model.m_nTVWallY);
    m_model.Clear();
    m_rcSelMonitor = RECT{};
    m_bDrawing = 0;
    m_bDragMonitor = 0;
    m_nDragMonitorId = 0;
    m_model.BuildCells(width(), height());
    SetPatrolLook(kPatrolLookIdle);
    SaveTVWall();
    update();
}

// The model is copied here on the calling thread, so the worker never reads m_model while it is
// being edited. A write that fails later is not reported through this call.
void CTVWallDlg::SaveTVWall() { m_pSaver->Post(SnapshotOf(m_model)); }

bool CTVWallDlg::FlushSaves(int ms) { return m_pSaver->Flush(ms); }

void CTVWallDlg::SetPatrolLook(int png)
{
    m_nPatrolLook = png;
    if (m_setPatrolLook)
        m_setPatrolLook(png);
}

void CTVWallDlg::Select(const MONITOR_INFO& m)
{
    m_rcSelMonitor = RectOf(m);
    update();
}

// Silent until OnInitDialog has created the message box.
void CTVWallDlg::Tell(const QString& text)
{
    if (m_pMsgDlg)
        m_pMsgDlg->ShowMessage(text, 2);
}

// ---- mouse -------------------------------------------------------------

void CTVWallDlg::OnLButtonDown(QPoint p)
{
    setCursor(Qt::SizeAllCursor);
    // Monitors are tried before cells, because a monitor lies over cells that would also match the
    // point.
    if (const int i = m_model.MonitorAt(Pt(p)); i >= 0) {
        const MONITOR_INFO& m = m_model.m_lstMonitor[i];
        Select(m);
        SetPatrolLook(m.Status == kMonitorTouring ? kPatrolLookRunning : kPatrolLookIdle);
        m_bDragMonitor = 1;
        m_nDragMonitorId = m.nId;
        return;
    }
    if (const MONITOR_INFO* cell = m_model.CellAt(Pt(p))) {
        // Both points start at the cell's top left corner, so the drawing has no area until a
        // move. A click without a move reaches AddMonitor with end cell 0 and equal points, and
        // its result decides.
        m_ptBegin = m_ptEnd = cell->ptB;
        m_nBegin = cell->nIndex;
        m_nEnd = 0;
        m_bDrawing = 1;
    } else {
        m_bDrawing = 0;
    }
}

void CTVWallDlg::OnMouseMove(QPoint p)
{
    // Dragging a monitor needs no work here: its target is looked up at the release.
    if (!m_bDrawing)
        return;
    setCursor(Qt::SizeAllCursor);
    // Cancelling is final for this press: with m_bDrawing cleared, later moves and the release do
    // nothing until a new press.
    auto cancel = [this] {
        m_bDrawing = 0;
        m_nDrawingShown = 0;
        update();
    };
    if (m_model.MonitorAt(Pt(p)) >= 0)
        return cancel();
    const MONITOR_INFO* cell = m_model.CellAt(Pt(p));
    if (!cell)
        return;  // on a grid line: the drawing keeps its last cell
    // The start is a cell's top left and the end a cell's bottom right, so a single cell already
    // has a positive size. Drawing works only to the right and down: from a start at (80,60), a
    // cell ending at (80,120) gives width 0 and cancels.
    m_ptEnd = cell->ptE;
    m_nEnd = cell->nIndex;
    if (m_ptEnd.x - m_ptBegin.x <= 0 || m_ptEnd.y - m_ptBegin.y <= 0)
        return cancel();
    // Catches a monitor inside the spanned area that the pointer itself never crossed.
    if (!m_model.IsFreeArea(m_ptBegin.x, m_ptBegin.y, m_ptEnd.x, m_ptEnd.y))
        return cancel();
    m_nDrawingShown = 1;
    update();
}

void CTVWallDlg::OnLButtonUp(QPoint p)
{
    setCursor(Qt::ArrowCursor);
    if (m_bDragMonitor && m_nDragMonitorId) {
        m_bDragMonitor = 0;
        const int target = m_model.MonitorAt(Pt(p));
        // Looked up by id, since a right click during the drag may have erased a monitor and
        // shifted the indexes. If the dragged one is gone, nothing is swapped.
        const int dragged = m_model.FindById(m_nDragMonitorId);
        if (target >= 0 && dragged >= 0) {
            const MONITOR_INFO& t = m_model.m_lstMonitor[target];
            const MONITOR_INFO& d = m_model.m_lstMonitor[dragged];
            // A plain click finds the dragged monitor as its own target; the equal cells then
            // prevent a swap, while the selection and the save still follow.
            if (t.nBegin != d.nBegin && t.nEnd != d.nEnd)
                m_model.SwapPlaces(target, dragged);
            // The rectangle is read after the swap, so the selection follows to the new place.
            Select(m_model.m_lstMonitor[dragged]);
            SaveTVWall();
        }
    }
    m_nDragMonitorId = 0;
    m_bDragMonitor = 0;
    if (m_bDrawing)
        FinishDrawing();
}

void CTVWallDlg::FinishDrawing()
{
    // Cleared first, so that EndDrawMonitor after a release, or the reverse, finds nothing left to
    // finish.
    m_bDrawing = 0;
    m_nDrawingShown = 0;
    if (m_model.AddMonitor(m_nBegin, m_nEnd, m_ptBegin, m_ptEnd))
        SaveTVWall();
    update();
}

// Ends a drawing without a release position: the monitor gets the last cell that OnMouseMove
// recorded.
void CTVWallDlg::EndDrawMonitor()
{
    setCursor(Qt::ArrowCursor);
    if (m_bDrawing)
        FinishDrawing();
}

void CTVWallDlg::OnRButtonDown(QPoint p)
{
    const int i = m_model.MonitorAt(Pt(p));
    if (i < 0)
        return;
    // Compared before the erase, while the monitor's rectangle can still be read.
    if (RectOf(m_model.m_lstMonitor[i]) == m_rcSelMonitor)
        m_rcSelMonitor = RECT{};
    m_model.m_lstMonitor.erase(m_model.m_lstMonitor.begin() + i);
    SetPatrolLook(kPatrolLookIdle);
    update();
    SaveTVWall();
}

void CTVWallDlg::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonDown(e->position().toPoint());
    else if (e->button() == Qt::RightButton)
        OnRButtonDown(e->position().toPoint());
}

void CTVWallDlg::mouseMoveEvent(QMouseEvent* e) { OnMouseMove(e->position().toPoint()); }

void CTVWallDlg::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonUp(e->position().toPoint());
}

void CTVWallDlg::keyPressEvent(QKeyEvent* e)
{
    // Enter and Esc neither close nor confirm the editor.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(e);
}

// ---- painting ----------------------------------------------------------

void CTVWallDlg::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    // X holds the number of rows and Y the number of columns. Clamping keeps the divisors below
    // from being zero.
    const int rows = ClampWallLines(m_model.m_nTVWallX);
    const int cols = ClampWallLines(m_model.m_nTVWallY);
    const int rowH = height() / rows;
    const int colW = width() / cols;
    // The cells end where the last whole row and column end: the few pixels
    // the division leaves over show the page behind, not a part of a row.
    // The closing lines stay inside the window.
    const int bottom = std::min(rows * rowH, height() - 1);
    // With width 800 and 10 columns the last line would fall on 800, outside the window, and is
    // drawn at 799. With width 805 colW is still 80 and the grid ends at 800.
    const int right = std::min(cols * colW, width() - 1);
    dc.fillRect(QRect(0, 0, right + 1, bottom + 1), QColor(236, 240, 245));
    dc.setPen(QPen(Qt::black, 1));
    for (int i = 0; i <= rows; ++i)
        dc.drawLine(0, std::min(i * rowH, bottom), right, std::min(i * rowH, bottom));
    for (int j = 0; j <= cols; ++j)
        dc.drawLine(std::min(j * colW, right), 0, std::min(j * colW, right), bottom);

    auto drawMonitor = [&](const RECT& r, int status, const QString& text) {
        // One pixel in on each side, so that the grid lines around the monitor stay visible.
        const QRect inner = r.ToQRect().adjusted(1, 1, -1, -1);
        dc.fillRect(inner, FillOf(status));
        dc.setPen(QPen(Qt::black, 1));
        dc.setBrush(Qt::NoBrush);
        // A one pixel pen draws a rectangle one pixel wider and higher than its size; shrinking it
        // keeps the frame on the filled area.
        dc.drawRect(inner.adjusted(0, 0, -1, -1));
        if (!text.isEmpty()) {
            dc.setPen(Qt::red);
            dc.drawText(r.ToQRect().adjusted(3, 3, -3, -3), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        }
    };
    for (const MONITOR_INFO& m : m_model.m_lstMonitor)
        if (m_model.IsPlaced(m))  // a monitor whose cells do not exist has no place
            drawMonitor(RectOf(m), m.Status, MonitorText(m));
    // Between the press and the first accepted move there is no outline to show.
    if (m_bDrawing && m_nDrawingShown)
        drawMonitor(RECT{m_ptBegin.x, m_ptBegin.y, m_ptEnd.x, m_ptEnd.y}, kMonitorDrawing, {});
    // The selection last, so that no monitor's fill hides it.
    if (m_rcSelMonitor.left != m_rcSelMonitor.right || m_rcSelMonitor.top != m_rcSelMonitor.bottom) {
        dc.setPen(QPen(Qt::red, 2));
        dc.setBrush(Qt::NoBrush);
        dc.drawRect(m_rcSelMonitor.ToQRect().adjusted(1, 1, -1, -1));
    }
}

// ---- devices -----------------------------------------------------------

int CTVWallDlg::IsDecoderBound(const DEV_INFO& decoder, int release)
{
    const int i = m_model.MonitorOfDecoder(decoder.DevName);
    if (i < 0)
        return 0;
    if (release) {
        MONITOR_INFO& m = m_model.m_lstMonitor[i];
        // Status, decoder and source are cleared together, so that a free monitor names no device.
        // Nothing is saved here; BindDecoder saves after setting the new binding.
        m.Status = kMonitorFree;
        m.DecName.clear();
        SetWallSource(m, nullptr);
        update();
    }
    return 1;
}

void CTVWallDlg::ClearSourceDevice(const char* devId)
{
    if (!devId)
        return;
    bool changed = false;
    for (MONITOR_INFO& m : m_model.m_lstMonitor) {
        // A monitor counts only if its source can still be looked up, so this has to be called
        // while the device is known. Status and decoder binding stay as they are.
        const DEV_INFO* d = FindWallSource(m);
        if (d && std::strcmp(d->DevId, devId) == 0) {
            SetWallSource(m, nullptr);
            changed = true;
        }
    }
    // Saved at once, so that the file never names a device that is gone.
    if (changed) {
        SaveTVWall();
        update();
    }
}

void CTVWallDlg::RenameDevice(const char* devId, const char* oldName, const char* newName)
{
    if (!devId || !oldName || !newName)
        return;
    const std::string id = devId;
    // Searched by the new name, so the registry must already carry it when this is called. Without
    // a match, the fallback by old name and the decoder rename are both skipped.
    DEV_INFO* renamed = DeviceRegistry::Shared().FindIf(
        [&](const DEV_INFO& d) { return id == d.DevId && std::strcmp(d.DevName, newName) == 0; });
    bool changed = false;
    for (MONITOR_INFO& m : m_model.m_lstMonitor) {
        // A source by its id and channel, or (files of older versions) by
        // the name it had.
        DEV_INFO* source = FindWallSource(m);
        // A monitor with no DevId and the name "Gate", renamed to "Door", takes the renamed record
        // here; the names differ below, so SetWallSource stores the new one.
        if (!source && m.DevId.empty() && m.DevName == oldName)
            source = renamed;
        if (source && id == source->DevId && m.DevName != source->DevName) {
            SetWallSource(m, source);
            changed = true;
        }
        // Decoders are referenced by name alone, so a stale name would leave the monitor without
        // its decoder.
        if (renamed && m.DecName == oldName) {
            m.DecName = newName;
            changed = true;
        }
    }
    if (changed) {
        SaveTVWall();
        update();
    }
}

void CTVWallDlg::BindDecoder(QPoint screen, DEV_INFO* decoder)
{
    if (!decoder)
        return;
    const int i = m_model.MonitorAt(Pt(mapFromGlobal(screen)));
    if (i < 0)
        return;
    // Frees the monitor that had this decoder. It must come before the new binding is set: when
    // the decoder is dropped on the monitor it already serves, freeing it afterwards would wipe
    // the binding.
    IsDecoderBound(*decoder, 1);
    MONITOR_INFO& m = m_model.m_lstMonitor[i];
    Select(m);
    m.Status = kMonitorBound;
    m.DecName = decoder->DevName;
    SetPatrolLook(kPatrolLookIdle);
    update();
    SaveTVWall();
}

bool CTVWallDlg::SendToDecoder(const MONITOR_INFO& m, int code, const std::string& xml, int newStatus,
                               const DEV_INFO* source, const char* caller)
{
    DEV_INFO* dec = FindWallDevice(m.DecName);
    const long id = dec ? dec->AuxPtzId : 0;
    // Starting at -1 sends a missing or unconnected decoder down the same failure path as a
    // refused send.
    int rc = -1;
    if (dec && dec->AuxPtz && id >= 1)
        rc = dec->AuxPtz->SendMessage(dec->AuxPtzId, kSystemControlMessage, code, kDecoderMessageFlag, xml.c_str());
    if (rc != 0) {
        WriteLog(3, " CTVWallDlg::%s() failed, lAuxPtzId=%ld", caller, id);
        Tell(LoadStr(39431).arg(GbkToWide(m.DecName)));
        return false;
    }
    // The source is copied now, so the camera record need not exist any more when the answer
    // arrives.
    MONITOR_INFO shown;
    SetWallSource(shown, source);
    m_pending.push_back(Pending{static_cast<int>(id), code, m.nId, newStatus, m.DecName, shown});
    return true;
}

void CTVWallDlg::OnDecodeStreaming(QPoint screen, DEV_INFO* camera)
{
    if (!camera)
        return;
    const int i = m_model.MonitorAt(Pt(mapFromGlobal(screen)));
    if (i < 0)
        return;
    const MONITOR_INFO& m = m_model.m_lstMonitor[i];
    Select(m);
    // Relies on the free status being numerically below the bound one.
    if (m.Status < kMonitorBound)
        return;  // no decoder: nothing to send
    // The dropped record itself: recorders' channels share their names.
    const std::string xml = SingleCameraPlayList(*camera);
    WriteLog(6, "CTVWallDlg::OnDecodeStreaming(): %s", SingleCameraPlayList(*camera, true).c_str());
    SendToDecoder(m, kMsgDecoderStart, xml, kMonitorDecoding, camera, "OnDecodeStreaming");
}

// Acts as a toggle on the selected monitor. 0 means only that the message went out; the status and
// the button change when the decoder answers.
int CTVWallDlg::OnPatrol()
{
    int i = -1;
    for (std::size_t k = 0; k < m_model.m_lstMonitor.size(); ++k)
        if (RectOf(m_model.m_lstMonitor[k]) == m_rcSelMonitor) {
            i = static_cast<int>(k);
            break;
        }
    if (i < 0)
        return -1;
    const MONITOR_INFO& m = m_model.m_lstMonitor[i];
    if (m.Status == kMonitorTouring)
        return SendToDecoder(m, kMsgDecoderStop, "", kMonitorBound, nullptr, "OnPatrol") ? 0 : -1;
    if (m.Status != kMonitorBound && m.Status != kMonitorDecoding) {
        Tell(LoadStr(921));
        return -1;
    }
    static const std::list<PATROL_INFO> kNoTours;
    const std::list<PATROL_INFO>* tours = m_tours ? m_tours() : nullptr;
    const std::string xml = BuildPatrolPlayList(m.DecName, tours ? *tours : kNoTours);
    // A list without entries is not sent, so a running picture is not replaced by an empty tour.
    if (!HasPlayEntry(xml)) {
        Tell(LoadStr(920));
        return -1;
    }
    if (!SendToDecoder(m, kMsgDecoderStart, xml, kMonitorTouring, nullptr, "OnPatrol"))
        return -1;
    WriteLog(6, "CTVWallDlg::OnPatrol(): begin patrol xml: %s",
             BuildPatrolPlayList(m.DecName, tours ? *tours : kNoTours, true).c_str());
    return 0;
}

// Has to run before ResetLayout, which empties the list this loop reads. Decoders that cannot be
// reached are passed over without telling the operator.
void CTVWallDlg::StopAllDecoders()
{
    for (const MONITOR_INFO& m : m_model.m_lstMonitor) {
        if (m.Status != kMonitorDecoding && m.Status != kMonitorTouring)
            continue;
        DEV_INFO* dec = FindWallDevice(m.DecName);
        if (!dec || !dec->AuxPtz || dec->AuxPtzId < 1)
            continue;
        if (dec->AuxPtz->SendMessage(dec->AuxPtzId, kSystemControlMessage, kMsgDecoderStop, kDecoderMessageFlag, "") ==
            0)
            m_pending.push_back(Pending{dec->AuxPtzId, kMsgDecoderStop, 0, kMonitorBound, m.DecName, MONITOR_INFO{}});
    }
}

void CTVWallDlg::OnDecoderAnswer(int auxPtzId, int code, int result)
{
    // The oldest matching request is taken: with two play lists sent to one decoder, the first
    // answer settles the first.
    auto it = m_pending.begin();
    while (it != m_pending.end() && !(it->auxPtzId == auxPtzId && it->code == code))
        ++it;
    if (it == m_pending.end())
        return;
    // Copied, because the erase invalidates the iterator.
    const Pending p = *it;
    m_pending.erase(it);
    if (result != 0) {
        WriteLog(3, "CTVWallDlg: decoder %s refused message %d, result=%d", p.decoder.c_str(), code, result);
        if (p.monitorId)
            Tell(LoadStr(39430).arg(GbkToWide(p.decoder)));
        return;
    }
    const int i = m_model.FindById(p.monitorId);
    if (i < 0)
        return;  // deleted or reset meanwhile
    MONITOR_INFO& m = m_model.m_lstMonitor[i];
    if (m.DecName != p.decoder)
        return;  // another decoder was bound meanwhile
    m.Status = p.newStatus;
    // Only a single camera brings a source with it; starting or stopping a tour leaves the stored
    // one alone. Just these three fields are taken, as the rest of p.source was never filled.
    if (p.newStatus == kMonitorDecoding) {
        m.DevName = p.source.DevName;
        m.DevId = p.source.DevId;
        m.Channel = p.source.Channel;
    }
    if (RectOf(m) == m_rcSelMonitor)
        SetPatrolLook(p.newStatus == kMonitorTouring ? kPatrolLookRunning : kPatrolLookIdle);
    update();
    SaveTVWall();
}
