#include "emap/MapModel.h"

#include <cstring>
#include <set>

#include "app/ConfigDocument.h"

bool MapModel::Near(int x, int y, int px, int py) {
  return x - 10 < px && px < x + 10 && y - 10 < py && py < y + 10;
}

const MAP_INFO* MapModel::FindMap(const char* name) const {
  for (const MAP_INFO& m : m_lstMapInfo)
    if (std::strcmp(m.szName, name) == 0) return &m;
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
  if (FindMap(name)) return false;
  MAP_INFO m{};
  m.nType = kind;
  CopyField(m.szName, name);
  CopyField(m.szPicture, picture);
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
  const std::string parent = target->szParent;
  // The map and everything below it, found level by level.
  std::set<std::string> doomed{name};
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

void MapModel::PlaceNew(const char* devName, int x, int y) {
  MAP_DEV_INFO d{};
  CopyField(d.szDevName, devName);
  CopyField(d.szMap, m_szCurMap);
  d.x = x;
  d.y = y;
  m_lstMapDevInfo.push_back(d);
}

void MapModel::MoveTo(MAP_DEV_INFO& placed, const char* curMap, int x, int y) {
  placed.x = x;
  placed.y = y;
  std::memset(placed.szMap, 0, sizeof placed.szMap);
  CopyField(placed.szMap, curMap);
}

bool MapModel::RemoveDevice(const char* devName) {
  for (auto it = m_lstMapDevInfo.begin(); it != m_lstMapDevInfo.end(); ++it)
    if (std::strcmp(it->szDevName, devName) == 0) {
      m_lstMapDevInfo.erase(it);
      return true;
    }
  return false;
}

bool MapModel::RenameDevice(const char* oldName, const char* newName) {
  bool any = false;
  for (MAP_DEV_INFO& d : m_lstMapDevInfo)
    if (std::strcmp(d.szDevName, oldName) == 0) {
      std::memset(d.szDevName, 0, sizeof d.szDevName);
      CopyField(d.szDevName, newName);
      any = true;
    }
  return any;
}

bool MapModel::SetDeviceAlarm(const char* devName, int state) {
  for (MAP_DEV_INFO& d : m_lstMapDevInfo)
    if (std::strcmp(d.szDevName, devName) == 0 && std::strcmp(d.szMap, m_szCurMap) == 0) {
      d.nAlarm = state;
      return true;
    }
  return false;
}

void MapModel::SetCurMap(const char* name) {
  std::memset(m_szCurMap, 0, sizeof m_szCurMap);
  CopyField(m_szCurMap, name);
}
