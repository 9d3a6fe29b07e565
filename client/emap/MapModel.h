// The e-map's model: the maps with their sub-maps and hotspots, the devices
// placed on them, the map shown, and the rules that change them. Kept apart
// from the view so that the rules can be checked without widgets. UI thread
// only. Texts are GBK, as in the files.
#pragma once

#include <list>
#include <string>

#include "emap/MapData.h"

class MapModel {
 public:
  // Strictly within 10 pixels of (x, y) in both directions.
  static bool Near(int x, int y, int px, int py);

  const MAP_INFO* FindMap(const char* name) const;
  // The first placement of the device on any map.
  MAP_DEV_INFO* FindPlacement(const char* devName);
  // Devices placed on the map.
  bool HasDevices(const char* map) const;
  // The first hotspot (a sub-map of the map shown) and the first device of
  // the map shown near the point; null when none.
  const MAP_INFO* HotspotAt(int px, int py) const;
  const MAP_DEV_INFO* DeviceAt(int px, int py) const;

  // Adds a map (kind 0) or a sub-map of the map shown (kind 1, its hotspot
  // at (x, y)). False when a map of that name exists: nothing is added.
  bool AddMap(const char* name, const char* picture, int kind, int x, int y);
  // Removes the map, the devices placed on it and every map below it at any
  // depth with their devices; returns the removed map's parent ("" for a
  // top-level map or when no such map exists).
  std::string DeleteMap(const char* name);
  // A new placement of the device on the map shown.
  void PlaceNew(const char* devName, int x, int y);
  // An existing placement moves to the point on the map shown.
  static void MoveTo(MAP_DEV_INFO& placed, const char* curMap, int x, int y);
  // Removes the first placement of the device; false when there was none.
  bool RemoveDevice(const char* devName);
  // Every placement of the device takes the new name; false when there was
  // none.
  bool RenameDevice(const char* oldName, const char* newName);
  // The state of the device's first placement on the map shown; false when
  // the device is not placed there.
  bool SetDeviceAlarm(const char* devName, int state);

  void SetCurMap(const char* name);
  const char* CurMap() const { return m_szCurMap; }

  std::list<MAP_INFO> m_lstMapInfo;
  std::list<MAP_DEV_INFO> m_lstMapDevInfo;
  char m_szCurMap[1024] = {};
};
