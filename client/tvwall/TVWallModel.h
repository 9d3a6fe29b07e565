// The TV wall's model: the grid of cells the wall is divided into and the
// monitors drawn over whole cells, with their state and the devices they
// name. No widget and no device call here: the editor (TVWallDlg) works on
// it, the file (TVWallFile) reads and writes it.
//
// Devices are named by their DevName (the key the file stores) and looked up
// in g_lstDevInfo on every use, so a device changed or deleted meanwhile is
// simply not found instead of being reached through a stale pointer.
#pragma once

#include <QString>

#include <string>
#include <vector>

struct DEV_INFO;

// A point in the editor's client pixels.
struct WallPoint {
    int x = 0;
    int y = 0;
    bool operator==(const WallPoint&) const = default;
};

// Monitor states.
enum : int {
    kMonitorDrawing = 0,  // outline while being drawn; never stored
    kMonitorFree = 1,     // no decoder
    kMonitorBound = 2,    // decoder bound, idle
    kMonitorDecoding = 3, // the decoder shows one camera
    kMonitorTouring = 4,  // the decoder runs its tour
};

// Grid sizes the wall accepts (rows and columns); a stored 0 or negative
// size would be a divisor of the cell size.
inline constexpr int kWallMinLines = 1;
inline constexpr int kWallMaxLines = 20;
int ClampWallLines(int n);

// One monitor, or one cell of the cell list.
struct MONITOR_INFO {
    int nIndex = 0;       // a cell's index; 0 in a monitor
    int nBegin = 0;       // top-left cell
    int nEnd = 0;         // bottom-right cell
    int Status = 0;
    WallPoint ptB;        // top-left corner
    WallPoint ptE;        // bottom-right corner
    std::string DecName;  // the decoder's DevName, empty: none
    std::string DevName;  // the source camera's DevName, empty: none
    // The source's identity: its device and channel number (every recorder
    // has a "Channel-2"). DevId empty: known by DevName alone (a file an
    // older version wrote).
    std::string DevId;
    int Channel = 0;
    int nId = 0;          // run-time identity (answers of decoders find their monitor by it)
};

class TVWallModel {
public:
    int m_nTVWallX = 8;  // rows
    int m_nTVWallY = 8;  // columns
    std::vector<MONITOR_INFO> m_lstCell;
    std::vector<MONITOR_INFO> m_lstMonitor;

    // Rebuilds the cells for a wall of width x height pixels and puts every
    // monitor whose cells exist onto the corners of its cells, so that what
    // is drawn, clicked and tested for overlap is one rectangle.
    void BuildCells(int width, int height);
    int CellCount() const { return m_nTVWallX * m_nTVWallY; }
    // The cell that strictly contains the point, or null (grid lines and the
    // pixels left over at the right and bottom belong to no cell).
    const MONITOR_INFO* CellAt(WallPoint p) const;
    // True when the monitor's two cells exist and the end cell lies right of
    // and below the begin cell.
    bool IsPlaced(const MONITOR_INFO& m) const;

    // 1 when the rectangle overlaps no monitor. Rectangles overlap when
    // their insides meet, also when they cross without a corner of either
    // inside the other. A point (x1 == x2, y1 == y2) is free unless it lies
    // strictly inside a monitor.
    int IsFreeArea(int x1, int y1, int x2, int y2) const;
    // The first monitor that strictly contains the point; -1 none.
    int MonitorAt(WallPoint p) const;
    int FindById(int id) const;

    // Appends a drawn monitor (state free) when the rectangle is proper and
    // free; true when added.
    bool AddMonitor(int nBegin, int nEnd, WallPoint ptB, WallPoint ptE);
    // Trades place (cells and corners) between two monitors: their contents
    // change places on the wall.
    void SwapPlaces(int a, int b);
    // Appends a monitor read from the file (gets a run-time id).
    void AppendLoaded(MONITOR_INFO m);
    void Clear();

    // The first monitor whose decoder is named name; -1 none.
    int MonitorOfDecoder(const std::string& name) const;

private:
    int m_nNextId = 1;
};

// The first record of g_lstDevInfo named name (exactly), or null. UI thread.
DEV_INFO* FindWallDevice(const std::string& name);
// The record of the monitor's source channel, or null.
DEV_INFO* FindWallSource(const MONITOR_INFO& m);
// Makes the channel the monitor's source (null: none).
void SetWallSource(MONITOR_INFO& m, const DEV_INFO* channel);

// What a monitor shows: "Decoder:" + decoder name, then a line with
// "Encoder:" + the source (by its label, app/DeviceLabel.h: a recorder's
// channel names its recorder) or "Encoder:Patrol..." (strings 958, 959, 964).
QString MonitorText(const MONITOR_INFO& m);
