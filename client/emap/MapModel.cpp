/*
 * Keeps the map tree and the device placements as two flat lists tied together by text: a map
 * names its parent in szParent, a placement names its map in szMap. Lookups scan a list in order
 * and return the first match. HotspotAt, DeviceAt, AddMap for a sub-map, PlaceNew and
 * SetDeviceAlarm work on m_szCurMap, so SetCurMap has to come before them. IsOf decides which
 * device a placement belongs to, and BindTo writes the fields that IsOf compares.
 */
#include "emap/MapModel.h"

#include <cstring>
#include <set>

#include "app/ConfigDocument.h"
#include "app/DeviceRegistry.h"

bool MapModel::Near(int x, int y, int px, int py) {
  // Both bounds are exclusive: x = 100 accepts px from 91 to 109.
  return x - 10 < px && px < x + 10 && y - 10 < py && py < y + 10;
}

const MAP_INFO* MapModel::FindMap(const char* name) const {
  for (const MAP_INFO& m : m_lstMapInfo)
    if (std::strcmp(m.szName, name) == 0) return &m;
  return nullptr;
}

bool MapModel::IsOf(const MAP_DEV_INFO& placed, const DEV_INFO& dev) {
  // Once an id is stored the name no longer counts, so a renamed device still finds its placement.
  if (!placed.szDevId[0]) return std::strcmp(placed.szDevName, dev.DevName) == 0;
  return std::strcmp(placed.szDevId, dev.DevId) == 0 && placed.nChannel == DeviceRegistry::ChannelOf(dev);
}

void MapModel::BindTo(MAP_DEV_INFO& placed, const DEV_INFO& dev) {
  CopyField(placed.szDevId, dev.DevId);
  placed.nChannel = DeviceRegistry::ChannelOf(dev);
  CopyField(placed.szDevName, dev.DevName);
}

MAP_DEV_INFO* MapModel::FindPlacement(const DEV_INFO& dev) {
  for (MAP_DEV_INFO& d : m_lstMapDevInfo)
    if (IsOf(d, dev)) return &d;
  return nullptr;
}

MAP_DEV_INFO* MapModel::FindPlacement(const char* devName) {
  for (MAP_DEV_INFO& d : m_lstMapDevInfo)
    if (std::strcmp(d.szDevName, devName) == 0) return &d;
  return nullptr;
}

bool MapModel::HasDevices(const char* map) const {
  for (const MAP_DEV_INFO& d : m_lstMapDevInfo)
    if (std::strcmp(d.szMap, map) == 0) return true;
  return false;
}

const MAP_INFO* MapModel::HotspotAt(int px, int py) const {
  // A top-level map has an empty szParent, which would equal an empty m_szCurMap; the szParent[0]
  // test keeps such maps from turning up as hotspots.
  for (const MAP_INFO& m : m_lstMapInfo)
    if (std::strcmp(m.szParent, m_szCurMap) == 0 && m.szParent[0] && Near(m.x, m.y, px, py)) return &m;
  return nullptr;
}

const MAP_DEV_INFO* MapModel::DeviceAt(int px, int py) const {
  for (const MAP_DEV_INFO& d : m_lstMapDevInfo)
    if (std::strcmp(d.szMap, m_szCurMap) == 0 && Near(d.x, d.y, px, py)) return &d;
  return nullptr;
}

bool MapModel::AddMap(const char* name, const char* picture, int kind, int x, int y) {
  // Names must stay unique because sub-maps and placements refer to their map by name alone.
  if (FindMap(name)) return false;
  MAP_INFO m{};
  m.nType = kind;
  CopyField(m.szName, name);
  CopyField(m.szPicture, picture);
  // Only a sub-map has a parent and a hotspot. For other kinds x and y are ignored and the fields
  // stay zero.
  if (kind == 1) {
    CopyField(m.szParent, m_szCurMap);
    m.x = x;
    m.y = y;
  }
  m_lstMapInfo.push_back(m);
  return true;
}

std::string MapModel::DeleteMap(const char* name) {
  const MAP_INFO* target = FindMap(name);
  if (!target) return {};
  // Copied now because target points into the list and its entry is erased below.
  const std::string parent = target->szParent;
  // The map and everything below it, found level by level.
  std::set<std::string> doomed{name};
  // Passes repeat until one adds nothing, so list order does not matter. With C (under B), B
  // (under A), A in that order, deleting A adds B in the first pass, C in the second, and the
  // third ends the loop. A name already in the set does not count as growth, so parents that form
  // a ring end it too.
  for (bool grew = true; grew;) {
    grew = false;
    for (const MAP_INFO& m : m_lstMapInfo)
      if (doomed.count(m.szParent) && doomed.insert(m.szName).second) grew = true;
  }
  // Devices of the sub-maps go too: no map could show them again.
  m_lstMapDevInfo.remove_if([&](const MAP_DEV_INFO& d) { return doomed.count(d.szMap) != 0; });
  m_lstMapInfo.remove_if([&](const MAP_INFO& m) { return doomed.count(m.szName) != 0; });
  return parent;
}

void MapModel::PlaceNew(const DEV_INFO& dev, int x, int y) {
  // Does not look for an existing placement. A second call for the same channel adds a second
  // entry, and FindPlacement keeps returning the earlier one.
  MAP_DEV_INFO d{};
  BindTo(d, dev);
  CopyField(d.szMap, m_szCurMap);
  d.x = x;
  d.y = y;
  m_lstMapDevInfo.push_back(d);
}

void MapModel::MoveTo(MAP_DEV_INFO& placed, const char* curMap, int x, int y) {
  placed.x = x;
  placed.y = y;
  // Clears the rest of a longer old name. curMap must not point into placed.szMap, or it would be
  // wiped before the copy.
  std::memset(placed.szMap, 0, sizeof placed.szMap);
  CopyField(placed.szMap, curMap);
}

bool MapModel::RemoveDevice(const DEV_INFO& dev) {
  // The size is compared because the channel may be placed on several maps, and all of those
  // entries go.
  const std::size_t before = m_lstMapDevInfo.size();
  m_lstMapDevInfo.remove_if([&](const MAP_DEV_INFO& d) { return IsOf(d, dev); });
  return m_lstMapDevInfo.size() != before;
}

bool MapModel::RemovePlacement(const MAP_DEV_INFO& which) {
  for (auto it = m_lstMapDevInfo.begin(); it != m_lstMapDevInfo.end(); ++it) {
    // An entry without an id matches only entries that also lack one, so a bound placement with
    // the same name is left alone.
    const bool same = which.szDevId[0] ? std::strcmp(it->szDevId, which.szDevId) == 0 && it->nChannel == which.nChannel
                                       : !it->szDevId[0] && std::strcmp(it->szDevName, which.szDevName) == 0;
    if (same && std::strcmp(it->szMap, which.szMap) == 0) {
      m_lstMapDevInfo.erase(it);
      return true;
    }
  }
  return false;
}

bool MapModel::RenameDevice(const DEV_INFO& was, const DEV_INFO& now) {
  bool any = false;
  for (MAP_DEV_INFO& d : m_lstMapDevInfo) {
    if (!IsOf(d, was)) continue;
    // The copy lets a rebind to identical values be told from a real change, so the result is true
    // only when some stored byte differs.
    const MAP_DEV_INFO before = d;
    BindTo(d, now);
    if (std::memcmp(&before, &d, sizeof d) != 0) any = true;
  }
  return any;
}

bool MapModel::SetDeviceAlarm(const DEV_INFO& dev, int state) {
  for (MAP_DEV_INFO& d : m_lstMapDevInfo)
    if (IsOf(d, dev) && std::strcmp(d.szMap, m_szCurMap) == 0) {
      d.nAlarm = state;
      return true;
    }
  return false;
}

void MapModel::SetCurMap(const char* name) {
  // name must not be CurMap() itself: the buffer is cleared before it is read.
  std::memset(m_szCurMap, 0, sizeof m_szCurMap);
  CopyField(m_szCurMap, name);
}
