// The text by which a tour names a channel, and the look-ups behind it:
//   "DevName"                 a device
//   "IPAddr:DevName"          a recorder's channel (DevType 4)
//   "NodeMac:DevName"         a platform channel
//   "NodeMac:Address:DevName" a platform recorder channel (kind 4)
// The look-ups walk g_lstDevInfo and g_lstVssInfo; callers hold g_csConfig
// (the tour tick may ask from its own thread).
#pragma once

#include <string>

#include "app/ConfigRecords.h"

struct PatrolTextParts {
  std::string whole;
  std::string head;    // before the last ':' (and before the middle part)
  std::string middle;  // the address of a three-part text
  std::string tail;    // after the last ':'
  bool colon = false;      // a ':' after the first character
  bool hyphen = false;     // the tail holds a '-' after its first character
  bool threePart = false;  // the head holds a ':' after its first character
  // Names a local device first (a plain name, or "IPAddr:DevName" of a
  // recorder channel, whose name carries a '-').
  bool DeviceText() const { return !colon || (hyphen && !threePart); }
};

PatrolTextParts SplitPatrolText(const char* text);

// A device's and a platform item's tour text.
std::string PatrolDeviceKey(const DEV_INFO& dev);
std::string PatrolVssKey(const VSS_DEV_ITEM& item);

struct PatrolTarget {
  DEV_INFO* dev = nullptr;
  const VSS_INFO* server = nullptr;  // with item: the server whose list holds it
  VSS_KEPT_ITEM* item = nullptr;
  bool Found() const { return dev || item; }
};

// Device texts are looked for among the devices first; a text that names no
// device there is tried as a platform channel (and the other way round).
PatrolTarget FindPatrolTarget(const PatrolTextParts& parts);
