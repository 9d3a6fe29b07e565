/*
 * Finds devices by sending a probe over UDP again and again and listing those that answer, and
 * changes or resets one of them through a challenge and a signed request. The search runs on its
 * own thread with its own socket and fills found_; each request opens another socket and blocks
 * its caller. A fresh random id in every search and request ties the answers to it. controlMutex_
 * guards starting and stopping, requestMutex_ lets one request run at a time, and dataMutex_
 * guards found_ and is never held while waiting for the network.
 */
#include "components/lansearch/LanSearch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "components/blocks/FixedText.h"
#include "components/blocks/Wire.h"
#include "components/lansearch/LanSearchProto.h"
#include "platform/ProbeScope.h"

using lansearch::Message;

namespace {

using Clock = std::chrono::steady_clock;


// Waits for one datagram on fd until deadline; false on timeout or error.
bool ReceiveUntil(int fd, Clock::time_point deadline, std::string& out) {
  // One byte more than the limit: recv cuts a longer datagram to the buffer, so without the spare
  // byte an oversize one would look like one of exactly the largest size.
  char buf[lansearch::kMaxDatagram + 1];
  for (;;) {
    // Worked out anew each round, so skipped datagrams cannot stretch the wait past the deadline.
    // Less than a whole millisecond left counts as a timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) return false;
    // An oversize datagram is malformed; wait for the next one.
    if (static_cast<std::size_t>(n) > lansearch::kMaxDatagram) continue;
    out.assign(buf, static_cast<std::size_t>(n));
    return true;
  }
}

// The next message of this kind, exchange id and serial; false on timeout.
bool AwaitReply(int fd, Clock::time_point deadline, const char* kind, const std::string& id,
                const std::string& serial, Message& reply) {
  std::string datagram;
  // With broadcast targets other devices may answer too, and damaged or late datagrams can arrive;
  // all of these are passed over while the same deadline runs on.
  while (ReceiveUntil(fd, deadline, datagram)) {
    Message m;
    if (!lansearch::Decode(datagram.data(), datagram.size(), m) || m.kind != kind) continue;
    const std::string* gotId = m.Get("id");
    const std::string* gotSerial = m.Get("serial");
    if (!gotId || *gotId != id || !gotSerial || *gotSerial != serial) continue;
    reply = std::move(m);
    return true;
  }
  return false;
}

}  // namespace

// Reads "host" or "host:port" entries. An entry that cannot be used, such as one with port 0 or
// 70000, is left out without an error, so the result may be shorter than the input or empty.
std::vector<sockaddr_in> ParseTargets(const std::vector<std::string>& targets) {
  std::vector<sockaddr_in> out;
  for (const std::string& t : targets) {
    std::string host = t;
    int port = lansearch::kDefaultPort;
    std::size_t colon = t.find(':');
    if (colon != std::string::npos) {
      host = t.substr(0, colon);
      auto p = lansearch::ParseInt(t.substr(colon + 1));
      if (!p || *p <= 0 || *p > 65535) continue;
      port = *p;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // Dotted IPv4 text has at most 15 characters. Host names are not looked up, so an entry with
    // one is skipped.
    if (host.size() >= 16 || ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) continue;
    out.push_back(a);
  }
  return out;
}

LanSearch::LanSearch(LanSearchOptions options) : options_(std::move(options)) {
  // Only an empty list falls back to broadcast. Targets that are given but all unusable leave
  // targets_ empty, and then nothing is sent.
  if (options_.targets.empty()) options_.targets.push_back("255.255.255.255");
  targets_ = ParseTargets(options_.targets);
  if (options_.maxDevices < 0) options_.maxDevices = 0;
}

// The thread uses this object's members and must be joined before they go; destroying a
// std::thread that is still joinable would also end the program.
LanSearch::~LanSearch() { StopSearch(); }

// Returns a socket that the caller must close, or -1. The port stays 0, so the system picks a free
// one for each socket, and answers to a request do not land in the search's socket.
int LanSearch::OpenSocket() const {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!options_.bindAddress.empty() &&
      ::inet_pton(AF_INET, options_.bindAddress.c_str(), &a.sin_addr) != 1) {
    ::close(fd);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Send errors are not reported: the search probes again later, and a request that did not get out
// ends as a timeout in AwaitReply.
void LanSearch::SendToTargets(int fd, const std::string& datagram) const {
  for (const sockaddr_in& t : targets_)
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&t), sizeof t);
}

int LanSearch::StartSearch() {
  std::lock_guard<std::mutex> control(controlMutex_);
  // The old thread must have ended before the list is cleared, or it could still add a device of
  // the previous search to the new list. If a later step fails, no search runs and the list stays
  // empty.
  StopLocked();
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    found_.clear();
  }
  std::optional<std::string> id = wire::RandomHex(8);
  if (!id) return -1;  // answers to a fixed id could be forged or mixed up
  int fd = OpenSocket();
  if (fd < 0) return -1;
  // StopLocked left this true; it has to be reset before the thread starts, or Run would leave its
  // loop at once.
  stop_ = false;
  // From here the thread owns fd and closes it when Run ends.
  thread_ = std::thread(&LanSearch::Run, this, fd, std::move(*id));
  return 0;
}

int LanSearch::StopSearch() {
  std::lock_guard<std::mutex> control(controlMutex_);
  StopLocked();
  return 0;
}

// Called with controlMutex_ held and without dataMutex_: the thread may be waiting for dataMutex_
// in TakeAnswer, and the join would then never return. Does no harm when no search was started.
void LanSearch::StopLocked() {
  stop_ = true;
  // The thread polls in steps of 100 ms, so the join is short.
  if (thread_.joinable()) thread_.join();
}

void LanSearch::Run(int fd, std::string searchId) {
  Message probe;
  probe.kind = "PROBE";
  probe.Set("id", searchId);
  const std::string probeText = lansearch::Encode(probe);
  // Already due, so the first probe goes out without waiting for the interval.
  auto nextProbe = Clock::now();
  char buf[lansearch::kMaxDatagram + 1];
  while (!stop_) {
    if (Clock::now() >= nextProbe) {
      // Probes repeat: a device may start late or a datagram may be lost.
      SendToTargets(fd, probeText);
      nextProbe = Clock::now() + std::chrono::milliseconds(options_.probeIntervalMs);
    }
    pollfd p{fd, POLLIN, 0};
    // A timeout or error goes back to the loop's head, where stop_ and the next probe are checked,
    // so both can be up to about 100 ms late.
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0 || static_cast<std::size_t>(n) > lansearch::kMaxDatagram) continue;
    TakeAnswer(buf, static_cast<std::size_t>(n), searchId);
  }
  ::close(fd);
}

// Runs on the search thread. Answers to an earlier search carry another id and are dropped, as are
// those from which no identity can be read.
void LanSearch::TakeAnswer(const char* data, std::size_t len, const std::string& searchId) {
  Message m;
  if (!lansearch::Decode(data, len, m) || m.kind != "ANSWER") return;
  const std::string* id = m.Get("id");
  if (!id || *id != searchId) return;
  SEARCH_IPC_INFO info{};
  if (!lansearch::GetIdentity(m, info)) return;
  std::lock_guard<std::mutex> lock(dataMutex_);
  for (SEARCH_IPC_INFO& known : found_) {
    if (std::strncmp(known.szSerial, info.szSerial, sizeof info.szSerial) == 0) {
      // A device answers every probe; its index stays, its settings follow.
      known = info;
      return;
    }
  }
  // When the list is full new devices are ignored, while those already listed are still updated
  // above. Records are only appended, so an index keeps naming the same device until the next
  // StartSearch.
  if (static_cast<int>(found_.size()) < options_.maxDevices) found_.push_back(info);
}

int LanSearch::GetDevCount() {
  std::lock_guard<std::mutex> lock(dataMutex_);
  return static_cast<int>(found_.size());
}

int LanSearch::GetDevInfo(int index, unsigned char* buffer, int size) {
  if (!buffer || size != static_cast<int>(sizeof(SEARCH_IPC_INFO))) return kLanBadArgument;
  std::lock_guard<std::mutex> lock(dataMutex_);
  if (index < 0 || index >= static_cast<int>(found_.size())) return kLanBadArgument;
  std::memcpy(buffer, &found_[index], sizeof(SEARCH_IPC_INFO));
  return 0;
}

int LanSearch::SetNetParam(int index, const unsigned char* buffer, int size) {
  return Request(false, index, buffer, size);
}

int LanSearch::FactoryRestore(int index, const unsigned char* buffer, int size) {
  return Request(true, index, buffer, size);
}

int LanSearch::Request(bool restore, int index, const unsigned char* buffer, int size) {
  if (!buffer || size != static_cast<int>(sizeof(SEARCH_IPC_INFO))) return kLanBadArgument;
  SEARCH_IPC_INFO want;
  std::memcpy(&want, buffer, sizeof want);
  // A copy, so that the lock is released before the network is used; otherwise callers polling the
  // list would hang for the whole exchange. It also stays valid if a new search clears the list
  // meanwhile.
  SEARCH_IPC_INFO known;
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (index < 0 || index >= static_cast<int>(found_.size())) return kLanBadArgument;
    known = found_[index];
  }
  // The device is named by what it reported, not by what the caller edited.
  const std::string serial = fixedtext::Text(known.szSerial);
  const std::string mac = fixedtext::Text(known.szMac);
  // Taken from the caller's record, like the user name. It is not set as a field of the request
  // but only handed to Sign.
  const std::string password = fixedtext::Text(want.szPassword);

  // A second caller waits here until the first exchange is over. Starting or stopping a search is
  // not held up, as that uses controlMutex_.
  std::lock_guard<std::mutex> one(requestMutex_);
  const std::optional<std::string> newId = wire::RandomHex(8);
  if (!newId) return kLanFailed;
  const std::string& id = *newId;
  int fd = OpenSocket();
  if (fd < 0) return kLanFailed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options_.requestTimeoutMs);

  Message ask;
  ask.kind = "CHALLENGE";
  ask.Set("id", id);
  ask.Set("serial", serial);
  ask.Set("mac", mac);
  SendToTargets(fd, lansearch::Encode(ask));
  Message nonce;
  // A NONCE message that lacks its nonce field ends the request in the same way as silence.
  if (!AwaitReply(fd, deadline, "NONCE", id, serial, nonce) || !nonce.Get("nonce")) {
    ::close(fd);
    return kLanNoAnswer;
  }

  Message req;
  req.kind = restore ? "RESTORE" : "SETNET";
  req.Set("id", id);
  req.Set("serial", serial);
  req.Set("mac", mac);
  req.Set("user", fixedtext::Text(want.szUser));
  // The device's own nonce goes back inside the signed text, which binds the signature to this
  // exchange.
  req.Set("nonce", *nonce.Get("nonce"));
  // A restore sends no settings; the addresses in the caller's record are ignored then.
  if (!restore) {
    req.Set("ip", fixedtext::Text(want.szIp));
    req.Set("mask", fixedtext::Text(want.szMask));
    req.Set("gateway", fixedtext::Text(want.szGateway));
    req.Set("dns1", fixedtext::Text(want.szDns1));
    req.Set("dns2", fixedtext::Text(want.szDns2));
    req.Set("dhcp", std::to_string(want.nDhcp));
  }
  SendToTargets(fd, lansearch::Sign(lansearch::Encode(req), password));
  Message result;
  // The second wait gets a full timeout of its own, so with 2,000 ms the two waits can take about
  // 4 seconds together.
  bool answered = AwaitReply(fd, Clock::now() + std::chrono::milliseconds(options_.requestTimeoutMs),
                             "RESULT", id, serial, result);
  ::close(fd);
  // The device may still have carried out the request, since the lost message can be the result
  // itself. The list is left as it was.
  if (!answered) return kLanNoAnswer;
  const std::string* codeText = result.Get("code");
  auto code = codeText ? lansearch::ParseInt(*codeText) : std::nullopt;
  if (!code) return kLanFailed;
  switch (*code) {
    case lansearch::kResultOk:
      break;
    case lansearch::kResultAuthFailed:
      return kLanRefused;
    case lansearch::kResultBadValue:
      return kLanBadValue;
    default:
      return kLanFailed;
  }
  if (!restore) {
    // The list shows the new settings before the next answer confirms them.
    std::lock_guard<std::mutex> lock(dataMutex_);
    // Looked up by serial rather than by index, because a new search may have rebuilt the list
    // during the exchange. If the device is not in it, nothing is changed and the call still
    // succeeds.
    for (SEARCH_IPC_INFO& k : found_) {
      if (fixedtext::Text(k.szSerial) != serial) continue;
      std::memcpy(k.szIp, want.szIp, sizeof k.szIp);
      std::memcpy(k.szMask, want.szMask, sizeof k.szMask);
      std::memcpy(k.szGateway, want.szGateway, sizeof k.szGateway);
      std::memcpy(k.szDns1, want.szDns1, sizeof k.szDns1);
      std::memcpy(k.szDns2, want.szDns2, sizeof k.szDns2);
      k.nDhcp = want.nDhcp;
      // Fixed fields from the caller may lack their NUL; keep them terminated.
      k.szIp[sizeof k.szIp - 1] = k.szMask[sizeof k.szMask - 1] = '\0';
      k.szGateway[sizeof k.szGateway - 1] = k.szDns1[sizeof k.szDns1 - 1] = '\0';
      k.szDns2[sizeof k.szDns2 - 1] = '\0';
    }
  }
  return 0;
}

std::vector<lansearch::LocalInterface> LanSearch::Interfaces() const {
  // A function given in the options replaces the system's interface list, for the mask as well as
  // for the free address.
  return options_.interfaces ? options_.interfaces() : lansearch::SystemInterfaces();
}

// Nothing is cached: every call reads the interfaces or files again and so follows changes on this
// PC. The mask is that of the first interface.
std::string LanSearch::GetLocalNetParam(unsigned which) {
  switch (which) {
    case kLocalNetMask: {
      auto ifs = Interfaces();
      return ifs.empty() ? std::string() : ifs.front().mask;
    }
    case kLocalNetGateway:
      return lansearch::DefaultGateway(lansearch::ReadSmallFile(options_.routePath));
    case kLocalNetDns1:
    case kLocalNetDns2: {
      auto servers = lansearch::NameServers(lansearch::ReadSmallFile(options_.resolvPath));
      // The selectors 3 and 4 become positions 0 and 1; with a single name server the second one
      // is empty.
      std::size_t i = which - kLocalNetDns1;
      return i < servers.size() ? servers[i] : std::string();
    }
    default:
      return std::string();
  }
}

std::string LanSearch::GetFreeIp() {
  if (options_.freeIp) return options_.freeIp();
  // Known as taken are the addresses of the devices found so far and the gateway, so the
  // suggestion takes account of more devices once a search has run.
  std::set<std::string> taken;
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    for (const SEARCH_IPC_INFO& k : found_) taken.insert(fixedtext::Text(k.szIp));
  }
  std::string gw = lansearch::DefaultGateway(lansearch::ReadSmallFile(options_.routePath));
  if (!gw.empty()) taken.insert(gw);
  return lansearch::SuggestFreeIp(Interfaces(), taken);
}

std::unique_ptr<ILanSearch> CreateLanSearch() {
  LanSearchOptions options;
  // A developer may aim the search at simulated devices instead of the
  // broadcast address.
  options.targets = platform::ProbeTargets();
  // If that list is empty, the constructor puts in the broadcast address.
  return std::make_unique<LanSearch>(std::move(options));
}
