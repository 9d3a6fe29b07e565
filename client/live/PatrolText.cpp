/*
 * Splits a tour text into its parts, builds the text that a device or platform item goes by, and
 * finds the record behind a text. The look-ups compare whole keys; the parts only decide which
 * list is searched first. The pointers returned lead into the global lists, so they are good only
 * while those lists stay unchanged.
 */
#include "live/PatrolText.h"

#include <cstring>

#include "components/blocks/FixedText.h"

namespace {

// A ':' (or '-') at index 1 or later.
bool HasAfterFirst(const std::string& s, char c) { return s.size() > 1 && s.find(c, 1) != std::string::npos; }

using fixedtext::Text;

DEV_INFO* FindDevice(const std::string& text) {
  for (DEV_INFO& d : g_lstDevInfo)
    if (PatrolDeviceKey(d) == text) return &d;
  return nullptr;
}

bool FindItem(const std::string& text, PatrolTarget& out) {
  for (const VSS_INFO& s : g_lstVssInfo) {
    if (!s.pDevList) continue;
    for (VSS_KEPT_ITEM& k : *s.pDevList)
      if (PatrolVssKey(k.Item) == text) {
        out.server = &s;
        out.item = &k;
        return true;
      }
  }
  return false;
}

}  // namespace

// Splits from the right: "NodeMac:Address:cam-1" gives tail "cam-1", middle "Address" and head
// "NodeMac", with hyphen set. A leading ':' does not count, so ":cam" stays a plain name, and null
// is treated as empty.
PatrolTextParts SplitPatrolText(const char* text) {
  PatrolTextParts p;
  p.whole = text ? text : "";
  if (!HasAfterFirst(p.whole, ':')) return p;
  p.colon = true;
  const std::size_t last = p.whole.rfind(':');
  p.tail = p.whole.substr(last + 1);
  p.head = p.whole.substr(0, last);
  p.hyphen = !p.tail.empty() && HasAfterFirst(p.tail, '-');
  if (!p.head.empty() && HasAfterFirst(p.head, ':')) {
    p.threePart = true;
    const std::size_t mid = p.head.rfind(':');
    p.middle = p.head.substr(mid + 1);
    p.head = p.head.substr(0, mid);
  }
  return p;
}

std::string PatrolDeviceKey(const DEV_INFO& d) {
  const std::string name = Text(d.DevName);
  return d.DevType == DEV_TYPE_NVR ? Text(d.IPAddr) + ":" + name : name;
}

std::string PatrolVssKey(const VSS_DEV_ITEM& item) {
  const std::string mac = Text(item.szNodeMac);
  const std::string name = Text(item.szName);
  if (item.nKind == 4) return mac + ":" + Text(item.szAddress) + ":" + name;
  return mac + ":" + name;
}

PatrolTarget FindPatrolTarget(const PatrolTextParts& parts) {
  // The order matters when both lists hold the same key: DeviceText() lets the local device win,
  // otherwise the platform item does.
  PatrolTarget t;
  if (parts.DeviceText()) {
    t.dev = FindDevice(parts.whole);
    // A platform video server's channel ("NodeMac:dvs-2") also carries a
    // '-': it is a platform text when no device has that key.
    if (!t.dev && parts.colon) FindItem(parts.whole, t);
    return t;
  }
  if (!FindItem(parts.whole, t)) t.dev = FindDevice(parts.whole);
  return t;
}
