/*
 * Keeps the state of one simulated device and answers for it: logins, PTZ texts, coded messages,
 * uploads, downloads and audio counts. Message dispatches on the code and either changes the
 * state, passes work to the cameras or the decoder, or builds an XML reply. Public methods that
 * touch changing state take mu_, while FactoryDefault, ConfigAnswer and ApplyConfig rely on
 * Message already holding it. The device clock is stored as an offset from the system clock, so it
 * keeps running after it is set.
 */
#include "SimDevice.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "components/devctrl/IDeviceControl.h"
#include "components/devctrl/DevSettings.h"

namespace {

constexpr char kConfigPath[] = "/mnt/nand/config.xml";

// The content of the first <tag>..</tag> of a PTZ text, trimmed.
std::string Tag(const std::string& text, const std::string& tag) {
  // A missing opening or closing tag gives an empty string, the same as an empty element, so
  // callers cannot tell the two apart.
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  std::size_t b = text.find(open);
  if (b == std::string::npos) return {};
  b += open.size();
  std::size_t e = text.find(close, b);
  if (e == std::string::npos) return {};
  std::string v = text.substr(b, e - b);
  std::size_t s = v.find_first_not_of(" \t\r\n"), t = v.find_last_not_of(" \t\r\n");
  return s == std::string::npos ? std::string() : v.substr(s, t - s + 1);
}

// The whole text must be a number: "12" gives 12, while "12x", " 12" and an empty text give the
// fallback.
int Number(const std::string& v, int fallback) {
  int n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  return ec == std::errc() && p == v.data() + v.size() ? n : fallback;
}

long long SystemUtc() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "<r><b>08:00</b><e>09:00</e></r>" -> "08:00-09:00"
std::string Window(const std::string& text) {
  // Only the length of five is checked, not that the text is a time. An empty result means no
  // window was given, which decides between a plain and a timed preset in Ptz.
  std::string b = Tag(text, "b"), e = Tag(text, "e");
  if (b.size() != 5 || e.size() != 5) return {};
  return b + "-" + e;
}

}  // namespace

// Only an nvr has channels to report, and they all start as '1'. FactoryDefault runs here without
// the lock, as no other thread can know the object yet.
SimDevice::SimDevice(DevSimSettings settings, std::vector<std::shared_ptr<SimCamera>> cameras)
    : settings_(std::move(settings)), cameras_(std::move(cameras)) {
  channelCount_ = settings_.type == "nvr" ? settings_.channels : 0;
  channelStates_ = std::string(static_cast<std::size_t>(channelCount_), '1');
  FactoryDefault();
  if (settings_.type == "decoder" || settings_.type == "mdecoder") {
    const std::string who = settings_.serial + " " + settings_.bind;
    // The callback captures nothing and so touches no device state; it is called from the
    // decoder's thread and from the window threads as well. Each line is flushed at once.
    decoder_ = std::make_unique<SimDecoder>(who, [](const std::string& line) {
      std::fprintf(stderr, "devsim %s\n", line.c_str());
      std::fflush(stderr);
    });
  }
}

std::string SimDevice::DecoderStatus() const { return decoder_ ? decoder_->StatusXml() : std::string(); }

// Restores the clock, the media, the configuration text, the firmware version and the cameras.
// Settings, channel states, statistics and a running decoder are left as they are. The caller
// holds mu_, except in the constructor.
void SimDevice::FactoryDefault() {
  timedEntries_.clear();
  clockOffset_ = 0;
  media_[0] = {"sd1", true, 7680, 1024};
  media_[1] = {"sd2", false, 0, 0};
  media_[2] = {"usb", true, 15360, 512};
  config_ = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DeviceConfig Serial=\"" + settings_.serial +
            "\" Model=\"" + settings_.ModelText() + "\" />\n";
  firmwareVersion_ = "V2.4.0 build 20261101";
  for (auto& c : cameras_) {
    for (const auto& [n, p] : c->Presets()) c->DeletePreset(n);
    c->Stop();
    c->SetPosition({});
    c->SetClock(std::chrono::system_clock::now());
  }
}

// Channels count from 1: channel 3 is cameras_[2]. Everything up to 1, including 0, means the
// first camera; a number beyond the last camera gives null, which callers must check.
std::shared_ptr<SimCamera> SimDevice::Camera(int channel) const {
  const std::size_t i = channel <= 1 ? 0 : static_cast<std::size_t>(channel - 1);
  return i < cameras_.size() ? cameras_[i] : nullptr;
}

// An empty password or nonce refuses the login before any digest is compared, so a device set up
// without a password lets nobody in. Each attempt raises exactly one of four counters, chosen by
// outcome and by whether it came over the relay.
bool SimDevice::CheckLogin(const std::string& nonce, const devproto::Element& login, bool overRelay) {
  std::lock_guard lk(mu_);
  const bool ok = settings_.misbehave != "wrong-password" && !settings_.password.empty() && !nonce.empty() &&
                  login.Str("User") == settings_.user &&
                  devproto::DigestEquals(devproto::LoginDigest(settings_.password, nonce), login.Str("Digest"));
  if (overRelay)
    (ok ? stats_.relayLogins : stats_.refusedRelayLogins)++;
  else
    (ok ? stats_.logins : stats_.refusedLogins)++;
  return ok;
}

void SimDevice::CountRefusedRelayPtz() {
  std::lock_guard lk(mu_);
  ++stats_.refusedRelayPtz;
}

// Returns 0 when the command is taken and -1 when it is refused. list is filled only for a list
// request, which also works without a camera and then holds just the timed entries.
int SimDevice::Ptz(int channel, const std::string& text, std::string& list, bool& isListRequest) {
  std::lock_guard lk(mu_);
  ++stats_.ptzCommands;
  const std::string cmd = Tag(text, "cmd");
  isListRequest = cmd == "GetPresetList";
  auto cam = Camera(channel);
  if (isListRequest) {
    std::vector<std::string> entries;
    if (cam)
      for (const auto& [n, p] : cam->Presets()) entries.push_back(std::to_string(n));
    entries.insert(entries.end(), timedEntries_.begin(), timedEntries_.end());
    // The count comes first and each item ends with ^. Presets 1 and 3 with one timed entry give
    // "3^1^3^2#08:00-09:00^".
    list = std::to_string(entries.size()) + "^";
    for (const auto& e : entries) list += e + "^";
    return 0;
  }
  if (!cam) return -1;
  // A missing or unreadable speed counts as 5, which gives 30 for pan and 15 for tilt. Others are
  // held within 1 to 10, so 20 is treated as 10 and gives 60 for pan.
  const double pan = 6.0 * std::clamp(Number(Tag(text, "panspeed"), 5), 1, 10);
  const double tilt = 3.0 * std::clamp(Number(Tag(text, "tiltspeed"), 5), 1, 10);
  const std::string preset = Tag(text, "preset");
  const std::string window = Window(text);
  struct Move { const char* verb; int p, t; };
  // The signs give the direction: left and down are negative. left_up at the default speeds
  // becomes a pan of -30 and a tilt of 15.
  static const Move kMoves[] = {{"up", 0, 1},       {"down", 0, -1},     {"left", -1, 0},      {"right", 1, 0},
                                {"left_up", -1, 1}, {"right_up", 1, 1},  {"left_down", -1, -1}, {"right_down", 1, -1}};
  for (const Move& m : kMoves)
    if (cmd == m.verb) {
      cam->SetVelocity(m.p * pan, m.t * tilt, 0);
      return 0;
    }
  // Keeps at most one entry per prefix; an empty entry just deletes. The prefix must match from
  // the start, so "3#" replaces the timed preset 3 but leaves "s3#" and "o3#" alone.
  auto replaceEntry = [&](const std::string& prefix, const std::string& entry) {
    std::erase_if(timedEntries_, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    if (!entry.empty()) timedEntries_.push_back(entry);
  };
  // -1 stands for a missing or unreadable number and fails every range test below.
  const int n = Number(preset, -1);
  if (cmd == "stop") {
    cam->Stop();
  } else if (cmd == "auto") {
    cam->SetAutoScan(true);
  } else if (cmd == "zoomtele") {
    cam->SetVelocity(0, 0, 2.0);
  } else if (cmd == "zoomwide") {
    cam->SetVelocity(0, 0, -2.0);
  } else if (cmd == "setpreset") {
    // With a time window this is a timed entry, numbers 1 to 8, kept here as text. Without one it
    // is an ordinary preset, 1 to 255, stored by the camera.
    if (!window.empty()) {
      if (n < 1 || n > 8) return -1;
      replaceEntry(std::to_string(n) + "#", std::to_string(n) + "#" + window);
    } else {
      if (n < 1 || n > 255) return -1;
      cam->SetPreset(n);
    }
  } else if (cmd == "callpreset") {
    return n >= 1 && n <= 255 && cam->CallPreset(n) ? 0 : -1;
  } else if (cmd == "clearpreset") {
    // A text with # names a timed entry and must equal the stored one in full, as the preset list
    // returned it. Comparing the sizes tells whether anything was removed.
    if (preset.find('#') != std::string::npos) {
      auto before = timedEntries_.size();
      std::erase(timedEntries_, preset);
      return timedEntries_.size() < before ? 0 : -1;
    }
    return cam->DeletePreset(n) ? 0 : -1;
  } else if (cmd == "SetOrbit" || cmd == "SetScan") {
    if (n < 1 || n > 8 || window.empty()) return -1;
    // Orbits are marked s and scans o: SetOrbit with preset 2 from 08:00 to 09:00 is kept as
    // "s2#08:00-09:00". The deleting verbs below must use the same letters.
    const std::string p = (cmd == "SetOrbit" ? "s" : "o") + std::to_string(n) + "#";
    replaceEntry(p, p + window);
  } else if (cmd == "DelOrbit" || cmd == "DelScan") {
    if (n < 1 || n > 8) return -1;
    // Deleting an entry that is not there still succeeds.
    replaceEntry((cmd == "DelOrbit" ? "s" : "o") + std::to_string(n) + "#", {});
  } else if (cmd == "ScanOn" || cmd == "Orbit") {
    cam->SetAutoScan(true);
  } else if (cmd == "ScanOff" || cmd == "OrbitStop") {
    cam->SetAutoScan(false);
  } else if (cmd == "trans") {
    // Only the first 256 texts are kept; later ones are accepted but not recorded.
    if (stats_.serialData.size() < 256) stats_.serialData.push_back(Tag(text, "data"));
  } else if (cmd.empty()) {
    return -1;
  }
  // Lens, light and other auxiliary verbs change nothing the picture shows.
  return 0;
}

// Holds mu_ for the whole message, so the helpers called from here must not take it. a.result and
// a.xml are the answer; a case that leaves the XML empty gets a plain Result element at the end.
SimDevice::MessageAnswer SimDevice::Message(const devproto::Element& message) {
  std::lock_guard lk(mu_);
  const int code = static_cast<int>(message.Int("Code").value_or(0));
  const int flag = static_cast<int>(message.Int("Flag").value_or(0));
  const std::string& body = message.text;
  stats_.messages.push_back(code);
  const bool decoder = settings_.type == "decoder" || settings_.type == "mdecoder";
  MessageAnswer a;
  // Looks for the medium's name in double quotes anywhere in the body, and the first match in the
  // order of media_ wins. Null means that no known medium was named.
  auto medium = [&]() -> Medium* {
    for (Medium& m : media_)
      if (body.find(std::string("\"") + m.name + "\"") != std::string::npos) return &m;
    return nullptr;
  };
  switch (code) {
    case kMsgFactoryDefault:
      FactoryDefault();
      break;
    case kMsgSetTime: {
      auto req = devproto::ParseElement(body);
      std::tm t{};
      const std::string when = req ? req->Str("Time") : std::string();
      auto zone = req ? req->Int("TimeZone") : std::nullopt;
      // All six fields and the zone must be there, otherwise the clock stays as it was.
      if (!zone || std::sscanf(when.c_str(), "%4d%2d%2d %2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                               &t.tm_min, &t.tm_sec) != 6) {
        a.result = -1;
        break;
      }
      // std::tm counts years from 1900 and months from 0, so "20260305" becomes year 126 and month
      // 2.
      t.tm_year -= 1900;
      t.tm_mon -= 1;
      // The text is the sender's local time; TimeZone is 720 plus its offset
      // from UTC in minutes.
      const long long utc = static_cast<long long>(timegm(&t)) - (*zone - 720) * 60;
      // With TimeZone 840 the offset is 120 minutes, so 14:30:00 in the text is 12:30:00 UTC. Only
      // the difference from the system clock is kept; the cameras get the resulting time itself.
      clockOffset_ = utc - SystemUtc();
      for (auto& c : cameras_) c->SetClock(std::chrono::system_clock::time_point(std::chrono::seconds(utc)));
      break;
    }
    case kMsgReboot:
      // Only a request to the caller; nothing is restarted here.
      a.reboot = true;
      break;
    case kMsgVersion:
      a.xml = "<RESPONSE_PARAM FileSystemVersion=\"" + devproto::EscapeXml(firmwareVersion_) + "\" Model=\"" +
              devproto::EscapeXml(settings_.ModelText()) + "\" />";
      break;
    case kMsgStorage:
      a.xml = "<RESPONSE_PARAM>";
      for (const Medium& m : media_) {
        const int free = m.totalMb - m.usedMb;
        // Rounded down: 1024 of 7680 MB is 13 percent. The test avoids a division by zero for an
        // empty slot such as sd2.
        const int pct = m.totalMb ? m.usedMb * 100 / m.totalMb : 0;
        char line[200];
        std::snprintf(line, sizeof line,
                      "<Storage DevName=\"%s\" Mounted=\"%d\" Total=\"%d\" Used=\"%d\" Free=\"%d\" Percent=\"%d\" />",
                      m.name, m.mounted ? 1 : 0, m.totalMb, m.usedMb, free, pct);
        a.xml += line;
      }
      a.xml += "</RESPONSE_PARAM>";
      break;
    case kMsgFormat:
      // A slot without capacity cannot be formatted. Formatting also mounts the medium, so it
      // brings back one that was unmounted.
      if (Medium* m = medium(); m && m->totalMb > 0) {
        m->usedMb = 0;
        m->mounted = true;
      } else {
        a.result = -1;
      }
      break;
    case kMsgUnmount:
      // Unmounting a medium that is not mounted fails, so a second request in a row gets -1.
      if (Medium* m = medium(); m && m->mounted)
        m->mounted = false;
      else
        a.result = -1;
      break;
    case kMsgGetConfig:
      a.xml = ConfigAnswer();
      break;
    case kMsgSetConfig:
      a.result = ApplyConfig(body, a.xml);
      break;
    case kMsgDecoderStart: {
      // The first text applies when the device is no decoder; Play overwrites it when it refuses
      // the list, and a wrong flag replaces it below. Play only queues the list, so no stream is
      // waited for while mu_ is held.
      std::string reason = "not a decoder";
      a.result = decoder && flag == kDecoderMessageFlag && decoder_ ? decoder_->Play(body, reason) : -1;
      if (decoder && flag != kDecoderMessageFlag) reason = "bad flag";
      if (a.result != 0) a.xml = "<RESPONSE_PARAM Result=\"-1\" Reason=\"" + devproto::EscapeXml(reason) + "\" />";
      break;
    }
    case kMsgDecoderStop:
      a.result = decoder && flag == kDecoderMessageFlag && decoder_ ? 0 : -1;
      if (a.result == 0) decoder_->Stop();
      break;
    case kMsgDecoderStatus:
      // Unlike start and stop, the status does not depend on the flag.
      a.result = decoder_ ? 0 : -1;
      if (decoder_) a.xml = decoder_->StatusXml();
      break;
    default:  // record search and the day map included: not kept by this device
      a.result = -1;
      a.xml = "<RESPONSE_PARAM Error=\"not supported\" />";
      break;
  }
  if (a.xml.empty()) a.xml = "<RESPONSE_PARAM Result=\"" + std::to_string(a.result) + "\" />";
  return a;
}

long long SimDevice::ClockUtc() const {
  std::lock_guard lk(mu_);
  return SystemUtc() + clockOffset_;
}

void SimDevice::SetClockUtc(long long utc) {
  std::lock_guard lk(mu_);
  // The same pair of steps as in the set-time message: offset here, absolute time to the cameras.
  // Doing only one would let the device clock and the picture clocks drift apart.
  clockOffset_ = utc - SystemUtc();
  for (auto& c : cameras_) c->SetClock(std::chrono::system_clock::time_point(std::chrono::seconds(utc)));
}

std::string SimDevice::ClockText() const {
  // ClockUtc takes the lock itself, so none is taken here. The text is in the local time of the
  // process and has 14 digits.
  std::time_t t = static_cast<std::time_t>(ClockUtc());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[20];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

std::string SimDevice::ChannelsBody() const {
  std::lock_guard lk(mu_);
  if (settings_.type != "nvr") return {};
  return devproto::MakeElement({"Channels", {{"Count", std::to_string(channelCount_)}, {"States", channelStates_}}, {}});
}

void SimDevice::SetChannels(int count, const std::string& states) {
  std::lock_guard lk(mu_);
  channelCount_ = std::clamp(count, 0, 64);
  // The states are compared with the count after clamping. A count of 70 with 70 states becomes 64
  // channels, the lengths differ, and all channels are set to '1'.
  channelStates_ = states.size() == static_cast<std::size_t>(channelCount_) ? states
                                                                           : std::string(channelCount_, '1');
}

// Kind 0 is the configuration and 1 the firmware, each with its own size limit. An empty upload is
// refused.
bool SimDevice::AcceptUpload(int kind, std::uint64_t size) const {
  return (kind == 0 || kind == 1) && size > 0 &&
         size <= (kind == 1 ? devproto::kMaxFirmwareSize : devproto::kMaxConfigSize);
}

// Does not repeat the checks of AcceptUpload and takes every kind but 0 as firmware, so
// AcceptUpload has to be asked first. A firmware of 1000 bytes shows as "V2.4.1 build 1000". A
// stored configuration is returned by DownloadFile but changes no stream setting.
void SimDevice::StoreUpload(int kind, std::string data) {
  std::lock_guard lk(mu_);
  ++stats_.uploads;
  stats_.lastUploadKind = kind;
  if (kind == 0)
    config_ = data;
  else
    firmwareVersion_ = "V2.4.1 build " + std::to_string(data.size());
  stats_.lastUpload = std::move(data);
}

// The configuration is the one file on offer; for another path data is left untouched.
bool SimDevice::DownloadFile(const std::string& path, std::string& data) const {
  std::lock_guard lk(mu_);
  if (path != kConfigPath) return false;
  data = config_;
  return true;
}

void SimDevice::CountAudio(std::string_view payload, std::uint8_t streamType) {
  std::lock_guard lk(mu_);
  // Every byte is counted, but what is kept is bounded: the first 256 AAC payloads, each whole, or
  // the first 4096 bytes of other audio. With 4000 bytes kept, a payload of 300 adds only 96.
  stats_.audioBytes += payload.size();
  if (streamType == devproto::kAudioAacAdts) {
    if (stats_.aacFrames.size() < 256) stats_.aacFrames.emplace_back(payload);
    return;
  }
  if (stats_.audioHead.size() < 4096)
    stats_.audioHead.append(payload.substr(0, 4096 - stats_.audioHead.size()));
}

void SimDevice::CountTalkStart(const std::string& codec) {
  std::lock_guard lk(mu_);
  ++stats_.talkStarts;
  stats_.talkCodec = codec;
}

// Returns a copy taken under the lock, so the caller can read it while the device goes on
// counting.
SimDeviceStats SimDevice::Stats() const {
  std::lock_guard lk(mu_);
  return stats_;
}

// The caller holds mu_. Channels is the number of cameras here, not the channel count of an nvr.
std::string SimDevice::ConfigAnswer() const {
  devproto::Element e{"RESPONSE_PARAM", {}, {}};
  e.attrs["DeviceName"] = cameras_.empty() ? settings_.serial : cameras_.front()->DeviceName();
  std::time_t t = static_cast<std::time_t>(SystemUtc() + clockOffset_);
  std::tm tm{};
  localtime_r(&t, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y%m%d %H:%M:%S", &tm);
  e.attrs["Time"] = when;
  // The same form the set-time message reads: two hours east of UTC is 7200 seconds, which gives
  // 720 + 120 = 840.
  e.attrs["TimeZone"] = std::to_string(720 + tm.tm_gmtoff / 60);
  e.attrs["Channels"] = std::to_string(cameras_.size());
  for (const auto& c : cameras_)
    for (int st = 0; st < 2; ++st) {
      const SimStreamSettings s = c->Stream(st);
      e.attrs[devproto::StreamKey(c->Channel(), st)] =
          devproto::StreamValue({c->Channel(), st, s.width, s.height, s.fps, s.bitrateKbps});
    }
  return devproto::MakeElement(e);
}

// The caller holds mu_. On success reply stays empty and Message fills in the plain result.
int SimDevice::ApplyConfig(const std::string& body, std::string& reply) {
  auto req = devproto::ParseElement(body);
  auto refuse = [&](const std::string& why) {
    reply = devproto::MakeElement({"RESPONSE_PARAM", {{"Result", "-1"}, {"Reason", why}}, {}});
    return -1;
  };
  if (!req || req->name != "REQUEST_PARAM") return refuse("unreadable request");
  // Every value is checked before anything changes.
  struct Change {
    std::shared_ptr<SimCamera> cam;
    int stream;
    SimStreamSettings s;
  };
  // Collected first and applied only after the name has passed too, so one bad value leaves all
  // cameras unchanged. A stream the request does not mention keeps its setting.
  std::vector<Change> changes;
  for (const auto& c : cameras_)
    for (int st = 0; st < 2; ++st)
      if (const std::string* v = req->Get(devproto::StreamKey(c->Channel(), st))) {
        auto parsed = devproto::ParseStreamValue(*v, c->Channel(), st);
        if (!parsed) return refuse("bad stream setting " + devproto::StreamKey(c->Channel(), st));
        changes.push_back({c, st, {parsed->width, parsed->height, parsed->fps, parsed->kbps}});
      }
  const std::string* name = req->Get("DeviceName");
  // The limit of 63 is in bytes, not characters. A request without a name is fine and keeps the
  // present one, while an empty name is refused.
  if (name && (name->empty() || name->size() > 63)) return refuse("bad device name");
  for (const Change& ch : changes) ch.cam->SetStream(ch.stream, ch.s);
  if (name)
    for (const auto& c : cameras_) c->SetDeviceName(*name);
  return 0;
}
