/*
 * Keeps the wall as two lists of rectangles: the grid cells, and the monitors that span them.
 * BuildCells derives the cells from the line counts and the pixel size, then moves the monitors
 * onto them by cell index. Hit and overlap tests compare pixel corners only, so BuildCells has to
 * follow a change of size or grid before their answers match the view.
 */
#include "tvwall/TVWallModel.h"

#include <algorithm>
#include <utility>

#include "app/DeviceLabel.h"
#include "app/ConfigRecords.h"
#include "app/DeviceRegistry.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"
#include "platform/StringTable.h"

int ClampWallLines(int n) { return std::clamp(n, kWallMinLines, kWallMaxLines); }

void TVWallModel::BuildCells(int width, int height)
{
    // Clamped here too, because the counts are public fields and divide the size below.
    m_nTVWallX = ClampWallLines(m_nTVWallX);
    m_nTVWallY = ClampWallLines(m_nTVWallY);
    m_lstCell.clear();
    const int rowH = std::max(height, 0) / m_nTVWallX;
    const int colW = std::max(width, 0) / m_nTVWallY;
    for (int c = 0; c < m_nTVWallY; ++c)
        for (int r = 0; r < m_nTVWallX; ++r) {
            MONITOR_INFO cell;
            // Cells are numbered down each column: with 8 rows, index 10 is column 1, row 2. The
            // loops must push in this same order, since nBegin and nEnd are used directly as
            // positions in m_lstCell.
            cell.nIndex = c * m_nTVWallX + r;
            cell.ptB = {c * colW, r * rowH};
            cell.ptE = {(c + 1) * colW, (r + 1) * rowH};
            m_lstCell.push_back(cell);
        }
    // Too small a wall counts as well: 5 pixels over 8 columns gives width 0, and seating monitors
    // on such cells would collapse them to nothing.
    if (rowH == 0 || colW == 0)
        return;  // not laid out yet: the stored corners stay
    for (MONITOR_INFO& m : m_lstMonitor)
        if (IsPlaced(m)) {
            m.ptB = m_lstCell[m.nBegin].ptB;
            m.ptE = m_lstCell[m.nEnd].ptE;
        }
}

const MONITOR_INFO* TVWallModel::CellAt(WallPoint p) const
{
    for (const MONITOR_INFO& c : m_lstCell)
        if (c.ptB.x < p.x && p.x < c.ptE.x && c.ptB.y < p.y && p.y < c.ptE.y)
            return &c;
    return nullptr;
}

bool TVWallModel::IsPlaced(const MONITOR_INFO& m) const
{
    // Until BuildCells has run, n is 0 and no monitor counts as placed.
    const int n = static_cast<int>(m_lstCell.size());
    if (m.nBegin < 0 || m.nEnd < 0 || m.nBegin >= n || m.nEnd >= n)
        return false;
    const int rows = m_nTVWallX;
    // Index / rows is the column, index % rows the row. With 8 rows, begin 10 (column 1, row 2)
    // and end 17 (column 2, row 1) fail although 17 is larger, because the end lies higher. Equal
    // cells pass: a monitor may cover one cell.
    return m.nEnd / rows >= m.nBegin / rows && m.nEnd % rows >= m.nBegin % rows;
}

int TVWallModel::IsFreeArea(int x1, int y1, int x2, int y2) const
{
    // Expects x1 <= x2 and y1 <= y2. Comparisons are strict, so monitors may share an edge: one
    // ending at x = 200 leaves the area from 200 on free.
    for (const MONITOR_INFO& m : m_lstMonitor) {
        if (x1 == x2 && y1 == y2) {
            if (m.ptB.x < x1 && x1 < m.ptE.x && m.ptB.y < y1 && y1 < m.ptE.y)
                return 0;
            continue;
        }
        // Insides meet: this also catches two rectangles that cross like a
        // plus sign, where no corner of either lies inside the other.
        if (x1 < m.ptE.x && m.ptB.x < x2 && y1 < m.ptE.y && m.ptB.y < y2)
            return 0;
    }
    return 1;
}

int TVWallModel::MonitorAt(WallPoint p) const
{
    for (std::size_t i = 0; i < m_lstMonitor.size(); ++i) {
        const MONITOR_INFO& m = m_lstMonitor[i];
        if (m.ptB.x < p.x && p.x < m.ptE.x && m.ptB.y < p.y && p.y < m.ptE.y)
            return static_cast<int>(i);
    }
    return -1;
}

int TVWallModel::FindById(int id) const
{
    for (std::size_t i = 0; i < m_lstMonitor.size(); ++i)
        if (m_lstMonitor[i].nId == id)
            return static_cast<int>(i);
    return -1;
}

bool TVWallModel::AddMonitor(int nBegin, int nEnd, WallPoint ptB, WallPoint ptE)
{
    // The size test comes first because the overlap test relies on ordered corners. A refusal
    // changes nothing and uses up no id.
    if (ptE.x - ptB.x <= 0 || ptE.y - ptB.y <= 0 || !IsFreeArea(ptB.x, ptB.y, ptE.x, ptE.y))
        return false;
    MONITOR_INFO m;
    m.nBegin = nBegin;
    m.nEnd = nEnd;
    m.Status = kMonitorFree;
    m.ptB = ptB;
    m.ptE = ptE;
    m.nId = m_nNextId++;
    m_lstMonitor.push_back(m);
    return true;
}

void TVWallModel::SwapPlaces(int a, int b)
{
    // Ids, states and device names stay with their records. at() throws for a bad index, including
    // the -1 of a failed search.
    MONITOR_INFO& x = m_lstMonitor.at(a);
    MONITOR_INFO& y = m_lstMonitor.at(b);
    std::swap(x.nBegin, y.nBegin);
    std::swap(x.nEnd, y.nEnd);
    std::swap(x.ptB, y.ptB);
    std::swap(x.ptE, y.ptE);
}

void TVWallModel::AppendLoaded(MONITOR_INFO m)
{
    // Unlike AddMonitor, this makes no overlap test and takes cells and corners as they come; the
    // next BuildCells seats the monitor if its cells exist.
    m.nIndex = 0;
    m.nId = m_nNextId++;
    m_lstMonitor.push_back(std::move(m));
}

void TVWallModel::Clear()
{
    // m_nNextId runs on, so an id given out earlier does not match a monitor added later.
    m_lstMonitor.clear();
    m_lstCell.clear();
}

int TVWallModel::MonitorOfDecoder(const std::string& name) const
{
    // An empty name would otherwise match the first monitor without a decoder.
    if (name.empty())
        return -1;
    for (std::size_t i = 0; i < m_lstMonitor.size(); ++i)
        if (m_lstMonitor[i].DecName == name)
            return static_cast<int>(i);
    return -1;
}

DEV_INFO* FindWallDevice(const std::string& name)
{
    return name.empty() ? nullptr : DeviceRegistry::Shared().FindByName(name);
}

DEV_INFO* FindWallSource(const MONITOR_INFO& m)
{
    if (m.DevName.empty())
        return nullptr;
    if (m.DevId.empty())
        return FindWallDevice(m.DevName);
    return DeviceRegistry::Shared().FindChannel(m.DevId, m.Channel);
}

void SetWallSource(MONITOR_INFO& m, const DEV_INFO* channel)
{
    // The three fields change together, so FindWallSource does not pair one channel's name with
    // another's identity.
    m.DevName = channel ? fixedtext::Text(channel->DevName) : std::string();
    m.DevId = channel ? fixedtext::Text(channel->DevId) : std::string();
    m.Channel = channel ? DeviceRegistry::ChannelOf(*channel) : 0;
}

QString MonitorText(const MONITOR_INFO& m)
{
    // A name is shown only while its device exists.
    auto shown = [](const std::string& name) {
        return FindWallDevice(name) ? GbkToWide(name) : QString();
    };
    switch (m.Status) {
    case kMonitorBound:
        return LoadStr(958) + shown(m.DecName);
    case kMonitorDecoding: {
        // The source by its label: a recorder's channels share their names.
        const DEV_INFO* source = FindWallSource(m);
        return LoadStr(958) + shown(m.DecName) + QLatin1Char('\n') + LoadStr(959) +
               (source ? GbkToWide(DeviceLabel(*source)) : QString());
    }
    case kMonitorTouring:
        return LoadStr(958) + shown(m.DecName) + QLatin1Char('\n') + LoadStr(964);
    default:
        return {};
    }
}
