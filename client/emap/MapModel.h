// The e-map's model: the maps with their sub-maps and hotspots, the devices
// placed on them, the map shown, and the rules that change them. Kept apart
// from the view so that the rules can be checked without widgets. UI thread
// only. Texts are GBK, as in the files.
#pragma once

#include <list>
#include <string>

#include "app/ConfigRecords.h"
#include "emap/MapData.h"

class MapModel {
 public:
  // Strictly within 10 pixels of (x, y) in both directions.
  static bool Near(int x, int y, int px, int py);

  const MAP_INFO* FindMap(const char* name) const;
  // A placement stands for one channel: its device id and number. One that
  // has no id yet (read from an earlier release's file and not bound) answers
  // to its DevName.
  static bool IsOf(const MAP_DEV_INFO& placed, const DEV_INFO& dev);
  // The placement's channel becomes the device's (id, number and name).
  static void BindTo(MAP_DEV_INFO& placed, const DEV_INFO& dev);
  // The placement of the channel on any map.
  MAP_DEV_INFO* FindPlacement(const DEV_INFO& dev);
  // The first placement whose stored DevName is the text: for display and
  // tests, never an identity.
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
  // A new placement of the channel on the map shown.
  void PlaceNew(const DEV_INFO& dev, int x, int y);
  // An existing placement moves to the point on the map shown.
  static void MoveTo(MAP_DEV_INFO& placed, const char* curMap, int x, int y);
  // Removes the placements of the channel; false when there was none.
  bool RemoveDevice(const DEV_INFO& dev);
  // Removes the placement that is the one given (its id and number, or its
  // name for one without an id) on its map; false when there was none.
  bool RemovePlacement(const MAP_DEV_INFO& which);
  // The placements of was's channel stand for now's from here on: its id,
  // number and DevName (a rename, or a device that took another id). False
  // when there was none or nothing changed.
  bool RenameDevice(const DEV_INFO& was, const DEV_INFO& now);
  // The state of the channel's placement on the map shown; false when the
  // channel is not placed there.
  bool SetDeviceAlarm(const DEV_INFO& dev, int state);

  void SetCurMap(const char* name);
  const char* CurMap() const { return m_szCurMap; }

  std::list<MAP_INFO> m_lstMapInfo;
  std::list<MAP_DEV_INFO> m_lstMapDevInfo;
  char m_szCurMap[1024] = {};
};
