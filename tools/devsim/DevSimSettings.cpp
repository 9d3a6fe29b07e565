/*
 * Turns command-line arguments and settings files into one checked DevSimSettings. Both sources
 * end in ApplyDevSimSetting, which knows the keys and their ranges; FinishDevSimSettings must run
 * after them, as it fills what is still empty from the bind address. Failures come back as false
 * with a reason in error, and settings applied before the failure stay in place. The finished
 * settings then give the end time and the identity record a device reports.
 */
#include "DevSimSettings.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

#include "components/lansearch/LanSearchProto.h"
#include "components/p2p/P2pWire.h"

std::string DevSimSettings::ModelText() const {
  if (!model.empty()) return model;
  if (type == "nvr") return "NVR";
  if (type == "dvs") return "VSB4-RK270";
  if (type == "decoder") return "DCB-RK270";
  if (type == "mdecoder") return "MDCB-RK270";
  // A camera has no test of its own above and ends here.
  return "IPC-RK270";
}

// The lifetime counts from this call, so call it when the device starts and keep the result. The
// farthest time lets callers write a plain "now < end" with no special case for an endless run.
std::chrono::steady_clock::time_point DevSimEnd(const DevSimSettings& s) {
  if (s.lifetimeSeconds <= 0) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::now() + std::chrono::seconds(s.lifetimeSeconds);
}

SEARCH_IPC_INFO DevSimSettings::Identity() const {
  using lansearch::PutField;
  // Zeroes the whole record first, so a field not filled below, such as szPassword, goes out
  // empty.
  SEARCH_IPC_INFO r{};
  PutField(r.szSerial, sizeof r.szSerial, serial);
  PutField(r.szModel, sizeof r.szModel, ModelText());
  PutField(r.szUser, sizeof r.szUser, user);
  PutField(r.szStatus, sizeof r.szStatus, status);
  r.Auth = auth;
  r.nVideoPort = videoPort;
  r.nPtzPort = ptzPort;
  r.nWebPort = webPort;
  PutField(r.szMac, sizeof r.szMac, mac);
  r.nDhcp = dhcp;
  PutField(r.szIp, sizeof r.szIp, ip);
  PutField(r.szMask, sizeof r.szMask, mask);
  PutField(r.szGateway, sizeof r.szGateway, gateway);
  PutField(r.szDns1, sizeof r.szDns1, dns1);
  PutField(r.szDns2, sizeof r.szDns2, dns2);
  return r;
}

namespace {

// Takes whole numbers from lo to hi, both included. On failure out keeps its old value, so a bad
// setting does not disturb the one before it.
bool ToInt(const std::string& v, int lo, int hi, int& out) {
  auto n = lansearch::ParseInt(v);
  if (!n || *n < lo || *n > hi) return false;
  out = *n;
  return true;
}

bool Text(const std::string& v, std::size_t width, std::string& out) {
  // width is the size of a fixed character field and one byte stays free for the closing zero: a
  // width of 32 takes at most 31 bytes.
  if (v.size() >= width || v.find_first_of("\r\n") != std::string::npos) return false;
  out = v;
  return true;
}

// An empty address is accepted because it has a meaning: an empty ip or gateway is derived in
// FinishDevSimSettings, and an empty DNS entry is none at all.
bool OptionalIp(const std::string& v, std::string& out) {
  if (!v.empty() && !lansearch::IsIpv4(v)) return false;
  out = v;
  return true;
}

std::string Trim(const std::string& s) {
  // The carriage return is in the set so that files with Windows line ends read the same.
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

// Checks and stores one value. A refused value leaves the stored setting unchanged, and when a key
// is given again the later value wins.
bool ApplyDevSimSetting(DevSimSettings& s, const std::string& key, const std::string& value,
                        bool fromFile, std::string& error) {
  // Serves only to name the record's fields inside sizeof, which does not evaluate its operand, so
  // the null pointer is never followed.
  const SEARCH_IPC_INFO* r = nullptr;
  bool ok = true;
  if (key == "type") {
    ok = value == "camera" || value == "nvr" || value == "dvs" || value == "decoder" || value == "mdecoder";
    if (ok) s.type = value;
  } else if (key == "model") {
    ok = Text(value, sizeof r->szModel, s.model);
  } else if (key == "serial") {
    ok = Text(value, sizeof r->szSerial, s.serial);
  } else if (key == "user") {
    ok = Text(value, sizeof r->szUser, s.user);
  } else if (key == "password") {
    if (!fromFile) {
      error = "the password is read from the settings file only";
      return false;
    }
    ok = Text(value, sizeof r->szPassword, s.password);
  } else if (key == "status") {
    ok = Text(value, 64, s.status);
  } else if (key == "mac") {
    ok = Text(value, 32, s.mac);
  } else if (key == "bind") {
    ok = lansearch::IsIpv4(value);
    if (ok) s.bind = value;
  } else if (key == "port") {
    ok = ToInt(value, 0, 65535, s.port);
  } else if (key == "ip") {
    ok = OptionalIp(value, s.ip);
  } else if (key == "mask") {
    ok = OptionalIp(value, s.mask);
  } else if (key == "gateway") {
    ok = OptionalIp(value, s.gateway);
  } else if (key == "dns1") {
    ok = OptionalIp(value, s.dns1);
  } else if (key == "dns2") {
    ok = OptionalIp(value, s.dns2);
  } else if (key == "dhcp") {
    ok = ToInt(value, 0, 1, s.dhcp);
  } else if (key == "auth") {
    ok = ToInt(value, INT32_MIN, INT32_MAX, s.auth);
  } else if (key == "videoport") {
    ok = ToInt(value, 0, 65535, s.videoPort);
  } else if (key == "video") {
    ok = ToInt(value, 0, 1, s.video);
  } else if (key == "ptzport") {
    ok = ToInt(value, 0, 65535, s.ptzPort);
    // Remembers that the port was chosen, so that a recorder given 8091 outright keeps it and is
    // not moved to its video port + 1.
    s.ptzPortGiven = ok;
  } else if (key == "webport") {
    ok = ToInt(value, 0, 65535, s.webPort);
  } else if (key == "channels") {
    ok = ToInt(value, 0, 64, s.channels);
  } else if (key == "devices") {
    ok = ToInt(value, 1, kDevSimMaxDevices, s.devices);
  } else if (key == "talk") {
    ok = value == "echo" || value == "tone";
    if (ok) s.talk = value;
  } else if (key == "alarm-every") {
    ok = ToInt(value, 0, 3600, s.alarmEvery);
  } else if (key == "control") {
    ok = !value.empty() && value.find('\n') == std::string::npos;
    if (ok) s.control = value;
  } else if (key == "p2p-relay") {
    ok = !value.empty() && value.size() <= 512 && value.find_first_of(" \n") == std::string::npos;
    if (ok) s.p2pRelays = value;
  } else if (key == "p2p-devid") {
    ok = p2p::ValidDevId(value);
    if (ok) s.p2pDevId = value;
  } else if (key == "cloud") {
    // The port has to be written out: a value without a colon is refused before ParseServer is
    // asked.
    ok = value.find(':') != std::string::npos && p2p::ParseServer(value).has_value();
    if (ok) s.cloud = value;
  } else if (key == "cloud-devid") {
    // Up to 18 digits always fit a signed 64-bit number. The last test refuses an id of zeros
    // only: "000" fails, "007" passes.
    ok = !value.empty() && value.size() <= 18 && value.find_first_not_of("0123456789") == std::string::npos &&
         value.find_first_not_of('0') != std::string::npos;
    if (ok) s.cloudDevId = value;
  } else if (key == "reboot-seconds") {
    ok = ToInt(value, 1, 60, s.rebootSeconds);
  } else if (key == "misbehave") {
    ok = value == "none" || value == "wrong-password" || value == "silent" || value == "garbage" ||
         value == "oversize" || value == "nested" || value == "drop-after-login";
    if (ok) s.misbehave = value;
  } else if (key == "drop-after") {
    ok = ToInt(value, 0, 3600, s.dropAfter);
  } else if (key == "protocol") {
    ok = ToInt(value, 1, 2, s.protocol);
  } else if (key == "history-days") {
    ok = ToInt(value, 1, 60, s.historyDays);
  } else if (key == "history-fps") {
    ok = ToInt(value, 1, 30, s.historyFps);
  } else if (key == "record-misbehave") {
    ok = value == "none" || value == "search-silent" || value == "search-late" || value == "replay-stall" ||
         value == "transfer-break" || value == "transfer-short";
    if (ok) s.recordMisbehave = value;
  } else if (key == "lifetime") {
    ok = ToInt(value, 0, std::numeric_limits<int>::max(), s.lifetimeSeconds);
  } else {
    error = "unknown setting: " + key;
    return false;
  }
  // Names the key but not the value, so a refused password does not appear in the message.
  if (!ok) error = "bad value for " + key;
  return ok;
}

bool LoadDevSimFile(DevSimSettings& s, const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too; the 1001st line ends the reading with an error.
    if (++lines > 1000) {
      error = "settings file too long";
      return false;
    }
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Splits at the first '=', so a value may hold more of them: "model = a=b" gives the model
    // "a=b". A '#' after the start of a line belongs to the value.
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) {
      error = "line without '=': " + t;
      return false;
    }
    // Passing true is what lets the password through. A "config" key is unknown here, so one
    // settings file cannot pull in another.
    if (!ApplyDevSimSetting(s, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), true, error)) return false;
  }
  return true;
}

// Collects all pairs before applying any, because the files must be applied first wherever
// "--config" stands among the arguments.
bool ParseDevSimArgs(DevSimSettings& s, const std::vector<std::string>& args, std::string& error) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      error = "unexpected argument: " + a;
      return false;
    }
    std::string key = a.substr(2), value;
    std::size_t eq = key.find('=');
    if (eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.resize(eq);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as it is, so a value may itself begin with a dash.
      value = args[++i];
    } else {
      error = "missing value for " + a;
      return false;
    }
    pairs.emplace_back(key, value);
  }
  // With "--port 1 --config f" and "port = 2" in f, this pass sets 2 and the next one sets 1.
  // Several files apply in the order given.
  for (const auto& [k, v] : pairs)
    if (k == "config" && !LoadDevSimFile(s, v, error)) return false;
  for (const auto& [k, v] : pairs)
    if (k != "config" && !ApplyDevSimSetting(s, k, v, false, error)) return false;
  return true;
}

bool FinishDevSimSettings(DevSimSettings& s, std::string& error) {
  in_addr a{};
  if (::inet_pton(AF_INET, s.bind.c_str(), &a) != 1) {
    error = "bad bind address";
    return false;
  }
  const unsigned host = ntohl(a.s_addr);
  char buf[40];
  if (s.serial.empty()) {
    std::snprintf(buf, sizeof buf, "SIM%08X", host);
    s.serial = buf;
  }
  if (s.mac.empty()) {
    std::snprintf(buf, sizeof buf, "02:51:4A:%02X:%02X:%02X", (host >> 16) & 255, (host >> 8) & 255, host & 255);
    s.mac = buf;
  }
  // Must come before the gateway below, which is cut from this address.
  if (s.ip.empty()) s.ip = s.bind;
  // Both set or both empty passes; one without the other is an error.
  if (s.p2pRelays.empty() != s.p2pDevId.empty()) {
    error = "--p2p-relay and --p2p-devid go together";
    return false;
  }
  if (s.cloud.empty() != s.cloudDevId.empty()) {
    error = "--cloud and --cloud-devid go together";
    return false;
  }
  // The default 554 gives 555. A video port of 0 is not known yet and 65535 has no successor, so
  // in both cases ptzPort stays as it is.
  if (s.type == "nvr" && !s.ptzPortGiven && s.videoPort > 0 && s.videoPort < 65535) s.ptzPort = s.videoPort + 1;
  if (s.gateway.empty()) {
    std::size_t dot = s.ip.rfind('.');
    s.gateway = s.ip.substr(0, dot) + ".1";
  }
  return true;
}
