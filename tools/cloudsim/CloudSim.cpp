/*
 * Plays a cloud service for clients and devices: XML answers over HTTP for login, look-up,
 * registration and renaming, and a UDP channel that pushes notices about devices. Start must
 * succeed first; after that each Poll is one round over all sockets, where a request passes from
 * AcceptHttp through ServeHttp to Answer and its handler. Register and Command change the book
 * and, through Notify, tell the alarm clients logged in under the device's account. The book,
 * sessions and clients are shared by all of these without a lock, so Poll and Command must not run
 * at the same time.
 */
#include "CloudSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "CloudSimWire.h"
#include "cloud/AlarmSvrProto.h"
#include "cloud/CloudHttp.h"
#include "components/blocks/Base64.h"
#include "components/blocks/FixedText.h"
#include "components/blocks/Wire.h"

namespace cloudsim {

namespace {

constexpr char kCookieName[] = "CSID=";
constexpr char kUnavailable[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";

std::string Xml(const std::string& text)
{
  return CloudXmlEscape(text);
}

std::string Element(const char* name, const std::string& text)
{
  return std::string("<") + name + ">" + Xml(text) + "</" + name + ">";
}

// Printable form of a text from outside, for the console.
std::string Shown(const std::string& text)
{
  // Cuts at 160 bytes and masks control characters, so a request can neither flood the console nor
  // fake a line of its own. UTF-8 bytes pass unchanged.
  std::string out = text.substr(0, 160);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '?';
  return out;
}

int HexDigit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// %XX decoded; every other character kept (the client encodes all but the
// unreserved ones, and its login code carries '+' as %2B).
std::string FormDecode(const std::string& text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int hi, lo;
    // Both digits must be present and valid, otherwise the percent sign is kept as it is. "%41"
    // gives 4 * 16 + 1 = 65, the letter A; "%4" at the end stays "%4".
    if (text[i] == '%' && i + 2 < text.size() && (hi = HexDigit(text[i + 1])) >= 0 &&
        (lo = HexDigit(text[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at '&' before decoding, so an encoded "%26" stays inside its value. The '=' is part of
// the comparison, so "ip" does not match "ipx=1". The first match wins, and a missing key reads
// the same as an empty value.
std::string FormValue(const std::string& body, const std::string& key)
{
  std::istringstream in(body);
  std::string pair;
  while (std::getline(in, pair, '&'))
    if (pair.compare(0, key.size() + 1, key + "=") == 0)
      return FormDecode(pair.substr(key.size() + 1));
  return std::string();
}

// Gives an empty string for a missing root, child or text, so XML that does not parse ends up as
// an unknown user rather than a special case.
std::string ChildText(const TiXmlElement* root, const char* name)
{
  const TiXmlElement* e = root ? root->FirstChildElement(name) : nullptr;
  return e && e->GetText() ? e->GetText() : std::string();
}

// Compares the MD5 of the stored password with the hex digest sent, in either letter case. The
// length check must come before the loop, which reads 32 characters.
bool SameDigest(const std::string& password, const std::string& digest)
{
  char hex[33];
  Md5HexLower(password.data(), password.size(), hex);
  if (digest.size() != 32)
    return false;
  for (int i = 0; i < 32; ++i)
    if (std::tolower(static_cast<unsigned char>(digest[static_cast<std::size_t>(i)])) != hex[i])
      return false;
  return true;
}

// Returns the bound descriptor, or -1 with the reason in error. Port 0 lets the kernel choose, and
// PortOf then tells which. Stream sockets are made non-blocking because AcceptHttp accepts until
// nothing is left and would otherwise hang there.
int Bind(int type, const std::string& address, int port, std::string& error)
{
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    error = "not an IPv4 address: " + Shown(address);
    return -1;
  }
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
      (type == SOCK_STREAM && (listen(fd, 128) != 0 || fcntl(fd, F_SETFL, O_NONBLOCK) != 0))) {
    // The text is built before the close, which may change errno.
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0)
      close(fd);
    return -1;
  }
  return fd;
}

int PortOf(int fd)
{
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

}  // namespace

CloudSim::CloudSim(CloudBook book, CloudSimOptions options)
    : book_(std::move(book)), options_(std::move(options))
{
  // An address not given falls back to the main one, which lets Start serve several roles from one
  // listener.
  if (options_.web.empty())
    options_.web = options_.bind;
  if (options_.report.empty())
    options_.report = options_.bind;
}

CloudSim::~CloudSim()
{
  stop_ = true;
  for (Listener& l : listeners_)
    close(l.fd);
  for (HttpConn& c : conns_)
    close(c.fd);
  if (alarmFd_ >= 0)
    close(alarmFd_);
}

bool CloudSim::Start(std::string& error)
{
  // The login key's salt is the service's; the client's key derivation reads it.
  CloudServers servers = GetCloudServers();
  // The current server settings are read, changed in this one field and put back, so the others
  // keep their values.
  servers.salt = book_.salt;
  SetCloudServers(servers);

  const std::pair<std::string, int> roles[] = {
      {options_.bind, kAccount}, {options_.web, kWeb}, {options_.report, kReport}};
  std::vector<std::pair<std::string, int>> addresses;
  // Two listeners cannot share an address and port, so roles with equal addresses are joined. With
  // one address for all three, the result is a single listener carrying all the role bits.
  for (const auto& [address, role] : roles) {
    bool merged = false;
    for (auto& a : addresses)
      if (a.first == address) {
        a.second |= role;
        merged = true;
      }
    if (!merged)
      addresses.emplace_back(address, role);
  }
  // Every HTTP server of the service answers on the same port.
  int port = options_.httpPort;
  for (const auto& [address, role] : addresses) {
    const int fd = Bind(SOCK_STREAM, address, port, error);
    if (fd < 0)
      return false;
    // With port 0 the first listener gets a free port, say 40000, and the following addresses are
    // then asked for 40000 too. A given port simply stays the same.
    port = PortOf(fd);
    // Stored at once, so the destructor closes it even when a later bind fails.
    listeners_.push_back({fd, role});
    std::printf("cloudsim http %s:%d%s%s%s\n", address.c_str(), port,
                role & kAccount ? " account" : "", role & kWeb ? " web" : "",
                role & kReport ? " report" : "");
  }
  httpPort_ = port;
  alarmFd_ = Bind(SOCK_DGRAM, options_.bind, options_.alarmPort, error);
  if (alarmFd_ < 0)
    return false;
  alarmPort_ = PortOf(alarmFd_);
  std::printf("cloudsim alarm %s:%d\n", options_.bind.c_str(), alarmPort_);
  // Flushed so that a program reading the output through a pipe learns the chosen ports right
  // away.
  std::fflush(stdout);
  return true;
}

void CloudSim::Poll(int waitMs)
{
  using Clock = std::chrono::steady_clock;
  // The entries are the listeners, then the alarm socket, then the connections in the order of
  // conns_. The code after poll finds each one by position, so this order must not change alone.
  std::vector<pollfd> fds;
  // While the connections served are at their bound, new ones wait in the
  // listen queue.
  const bool room = conns_.size() < kMaxConnections;
  for (const Listener& l : listeners_)
    fds.push_back({l.fd, static_cast<short>(room ? POLLIN : 0), 0});
  fds.push_back({alarmFd_, POLLIN, 0});
  const auto now = Clock::now();
  for (const HttpConn& c : conns_) {
    // A connection is either still reading its request or sending its answer; a non-empty out
    // marks the second.
    fds.push_back({c.fd, static_cast<short>(c.out.empty() ? POLLIN : POLLOUT), 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
    // Shortens the wait to the nearest deadline. With waitMs 200 and 49 ms left it becomes 50; the
    // extra millisecond makes up for the fraction cut off, so poll does not wake just before the
    // deadline. The clamp needs waitMs to be zero or more.
    waitMs = static_cast<int>(std::clamp<long long>(left + 1, 0, waitMs));
  }
  const int ready = poll(fds.data(), fds.size(), waitMs);
  const std::size_t connAt = listeners_.size() + 1;
  std::vector<bool> done(conns_.size(), false);
  const auto then = Clock::now();
  for (std::size_t i = 0; i < conns_.size(); ++i) {
    // After a timeout or a failed poll the events count as none, but the deadlines are still
    // checked.
    const short re = ready > 0 ? fds[connAt + i].revents : 0;
    if (re != 0 && !ServeHttp(conns_[i], re))
      done[i] = true;
    else if (then >= conns_[i].deadline) {
      Refused("cloudsim http refused: a request over " + std::to_string(kMaxRequest) + " bytes or not whole in " +
              std::to_string(options_.requestMs) + " ms");
      done[i] = true;
    }
  }
  // Runs backwards because erasing moves the later entries down, and done would no longer match
  // the indexes still to come.
  for (std::size_t i = conns_.size(); i-- > 0;)
    if (done[i]) {
      close(conns_[i].fd);
      conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  // The count of the refusals not printed, once their second is over.
  if (refusalsNotShown_ > 0 && then - lastRefusal_ >= std::chrono::seconds(1)) {
    std::printf("cloudsim: %llu more refusals not shown\n", static_cast<unsigned long long>(refusalsNotShown_));
    refusalsNotShown_ = 0;
  }
  // New connections are taken only after the existing ones are served, since neither fds nor done
  // has an entry for them.
  if (ready > 0) {
    for (std::size_t i = 0; i < listeners_.size(); ++i)
      if (fds[i].revents & POLLIN)
        AcceptHttp(listeners_[i].fd, listeners_[i].roles);
    if (fds[listeners_.size()].revents & POLLIN)
      ServeAlarm();
  }
  std::fflush(stdout);
}

void CloudSim::AcceptHttp(int listenFd, int roles)
{
  // Takes whatever is waiting until accept finds nothing or the bound is reached; the rest stays
  // queued for a later round.
  while (conns_.size() < kMaxConnections) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
      return;
    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
    char peerText[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof(peerText));
    HttpConn c;
    c.fd = fd;
    c.roles = roles;
    c.peer = peerText;
    // The deadline is set once here and never extended, so it covers reading the request and
    // sending the answer together.
    c.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.requestMs);
    conns_.push_back(std::move(c));
  }
}

// Moves one connection on as far as it goes without blocking. True keeps it for the next round;
// false tells Poll to close it, whether it was answered or failed.
bool CloudSim::ServeHttp(HttpConn& c, short revents)
{
  if (c.out.empty()) {
    char buf[4096];
    for (;;) {
      // Reads up to one byte past the bound, which is enough to tell a request that is too long
      // from one that just fits. The size asked for cannot reach zero, as reading ends once that
      // byte has come.
      const ssize_t n = recv(c.fd, buf, std::min(sizeof(buf), kMaxRequest + 1 - c.in.size()), 0);
      if (n > 0) {
        c.in.append(buf, static_cast<std::size_t>(n));
        if (c.in.size() <= kMaxRequest)
          continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!(revents & (POLLHUP | POLLERR)))
          break;
      } else if (n < 0 && errno == EINTR) {
        continue;
      }
      break;
    }
    const HttpRequestState state = HttpRequestStateOf(c.in, kMaxRequest);
    if (state == HttpRequestState::kNeedMore) {
      if (!(revents & (POLLHUP | POLLERR)) && c.in.size() <= kMaxRequest) {
        // Still open: wait for the rest, unless it closed before it came.
        char probe;
        // Peeking leaves the byte in place for the next read. Zero means the peer has closed its
        // sending side and the rest will never come; a failure for lack of data means it is still
        // open.
        const ssize_t n = recv(c.fd, &probe, 1, MSG_PEEK);
        if (n != 0)
          return true;
      }
      Refused("cloudsim http refused: a request over " + std::to_string(kMaxRequest) + " bytes or not whole in " +
              std::to_string(options_.requestMs) + " ms");
      return false;
    }
    if (state == HttpRequestState::kTooBig) {
      Refused("cloudsim http refused: a request over " + std::to_string(kMaxRequest) + " bytes or not whole in " +
              std::to_string(options_.requestMs) + " ms");
      c.out = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    } else {
      // Runs once per connection: out is filled from here on, so later calls go straight to
      // sending.
      c.out = Answer(c.in, c.roles, c.peer);
    }
  }
  while (c.sent < c.out.size()) {
    // The sent count lets a partly sent answer continue in a later round. MSG_NOSIGNAL turns a
    // peer that has gone into an error instead of a SIGPIPE that would end the process.
    const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n > 0) {
      c.sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return true;
    return false;
  }
  return false;  // answered: the connection ends
}

void CloudSim::Refused(const std::string& line)
{
  const auto now = std::chrono::steady_clock::now();
  // At most one refusal line is printed per second; the others are counted. Of five within a
  // second the first is shown, and the other four appear as a number, printed here or by Poll,
  // whichever comes first after that second.
  if (now - lastRefusal_ < std::chrono::seconds(1)) {
    ++refusalsNotShown_;
    return;
  }
  if (refusalsNotShown_ > 0)
    std::printf("cloudsim: %llu more refusals not shown\n", static_cast<unsigned long long>(refusalsNotShown_));
  refusalsNotShown_ = 0;
  lastRefusal_ = now;
  std::printf("%s\n", line.c_str());
}

std::string CloudSim::Answer(const std::string& request, int roles, const std::string& peer)
{
  // Relies on ServeHttp passing whole requests only: without the blank line, both the head and the
  // body would be cut wrongly.
  const std::size_t headEnd = request.find("\r\n\r\n");
  const std::string head = request.substr(0, headEnd);
  const std::string body = request.substr(headEnd + 4);
  std::istringstream line(head.substr(0, head.find("\r\n")));
  std::string method, path;
  line >> method >> path;
  // A path is served only on a listener that has its role, and must match in full, so a query
  // string after it leads to the 404, as does any method but POST.
  if (method == "POST") {
    if (roles & kAccount) {
      if (path == "/comm/getrand.php")
        return GetRand();
      if (path == "/client/login.php")
        return Login(head, body, peer);
      if (path == "/client/getdevinfo.php")
        return DevInfo(body);
      if (path == "/device/register.php")
        return Register(head, body);
    }
    if ((roles & kWeb) && (path == "/client/setdevname.php" || path == "/ajax/setdevname.php"))
      return Rename(head, body);
    if ((roles & kReport) && (path == "/report/postreport.php" || path == "/report/postphonepv.php"))
      return Report(path, body);
  }
  Refused("cloudsim http " + Shown(method) + " " + Shown(path) + ": not served here");
  return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
}

std::string CloudSim::GetRand()
{
  // Makes room by dropping the oldest session, so clients that never come back cannot fill the
  // memory. The client that held it has to ask for a new random value.
  if (sessions_.size() >= kMaxSessions)
    sessions_.pop_front();
  const std::optional<std::string> id = wire::RandomHex(16), rnd = wire::RandomHex(8);
  if (!id || !rnd) {
    std::printf("cloudsim: no random source for a session\n");
    return kUnavailable;
  }
  Session s;
  s.id = *id;
  s.rnd = *rnd;
  sessions_.push_back(s);
  return HttpOk("<xml><err>0</err><rnd>" + s.rnd + "</rnd></xml>",
                "Set-Cookie: " + std::string(kCookieName) + s.id + "; path=/\r\n");
}

CloudSim::Session* CloudSim::FindSession(const std::string& head)
{
  // Goes through every Cookie line of the head. The value starts 9 characters on, past the line
  // break and "Cookie:"; with at 100 and end 150 it is 41 long. The last header has no line break
  // after it, hence the case without an end.
  for (std::size_t at = head.find("\r\nCookie:"); at != std::string::npos;
       at = head.find("\r\nCookie:", at + 1)) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string value = head.substr(at + 9, end == std::string::npos ? end : end - at - 9);
    const std::size_t name = value.find(kCookieName);
    if (name == std::string::npos)
      continue;
    const std::string id = value.substr(name + std::strlen(kCookieName), 32);
    // The pointer returned goes straight into sessions_, so it must be used before sessions are
    // added or removed.
    for (Session& s : sessions_)
      if (s.id == id)
        return &s;
  }
  return nullptr;
}

std::string CloudSim::Login(const std::string& head, const std::string& body, const std::string& peer)
{
  Session* s = FindSession(head);
  const std::optional<std::string> scrambled = base64::Decode(FormValue(body, "authcode"));
  if (!s || !scrambled || scrambled->size() > 4096) {
    Refused("cloudsim login refused: no session or no login code");
    return HttpOk("<xml><err>3</err></xml>");
  }
  char key[129];
  DeriveCloudKey(s->rnd.c_str(), key);
  std::string text = *scrambled;
  // XOR undoes itself, so applying the derived key again gives the plain XML. The key repeats
  // every 128 bytes: byte 130 uses key[2].
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(text[i] ^ key[i % 128]);
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  const std::string user = ChildText(doc.RootElement(), "user");
  const std::string digest = ChildText(doc.RootElement(), "pass");
  const CloudAccount* account = book_.Account(user);
  // The random value serves one login only.
  const std::optional<std::string> rnd = wire::RandomHex(8);
  if (!rnd) {
    std::printf("cloudsim: no random source for the next login\n");
    // Without a fresh value the session has to go, or the used one would serve a second login.
    std::erase_if(sessions_, [s](const Session& one) { return &one == s; });
    return kUnavailable;
  }
  // Replaced before the password is checked, so a failed attempt uses up the value as well.
  s->rnd = *rnd;
  // An unknown user and a wrong password get the same answer, so the reply does not tell which
  // names exist.
  if (!account || !SameDigest(account->password, digest)) {
    Refused("cloudsim login " + Shown(user) + " refused");
    return HttpOk("<xml><err>1</err></xml>");
  }
  // Marks the session as logged in, which Rename requires. It stays so even if the device id below
  // is refused.
  s->account = account->name;

  // Zero stands for "all devices", which is unambiguous because ParseDevId never accepts it.
  std::int64_t only = 0;
  const std::string devId = FormValue(body, "devid");
  if (!devId.empty() && !ParseDevId(devId, only))
    return HttpOk("<xml><err>2</err></xml>");
  std::string reply = "<xml><err>0</err>" + Element("ip", peer) + P2pElements();
  int listed = 0;
  for (CloudDev& d : book_.devices) {
    // Unlisted devices are left out of the full list only; asking for one by its id returns it,
    // provided the account owns it.
    if (d.account != account->name || (only != 0 && d.devId != only) || (only == 0 && !d.listed))
      continue;
    reply += DeviceXml(d, true);
    ++listed;
  }
  reply += "</xml>";
  std::printf("cloudsim login %s: %d device(s)%s\n", account->name.c_str(), listed,
              only ? (" for devid=" + std::to_string(only)).c_str() : "");
  return HttpOk(reply);
}

std::string CloudSim::DeviceXml(const CloudDev& d, bool withLogin) const
{
  std::string x = "<ls>" + Element("DevID", std::to_string(d.devId)) + Element("devsn", d.serial) +
                  Element("devname", d.name) + Element("devtype", std::to_string(d.cloudType)) +
                  Element("devip", d.ip) + Element("devwebport", "80") +
                  Element("devptzport", std::to_string(d.ptzPort)) +
                  Element("devvideoport", std::to_string(d.videoPort)) +
                  Element("devisonline", d.online ? "1" : "0");
  if (withLogin)
    x += Element("devloginuser", d.login) + Element("devloginpass", d.loginPassword);
  if (d.channels > 0)
    x += Element("devchannelcount", std::to_string(d.channels)) +
         Element("devchannelstate", std::string(static_cast<std::size_t>(d.channels), d.online ? '1' : '0'));
  // This inner document is escaped as a whole by Element below, so it travels as text that the
  // receiver must parse a second time.
  const std::string reg = "<xml><network>" + Element("ip", d.ip) + Element("web", "80") +
                          Element("ptz", std::to_string(d.ptzPort)) +
                          Element("video", std::to_string(d.videoPort)) + "</network></xml>";
  x += Element("devreginfo", reg) + "</ls>";
  return x;
}

std::string CloudSim::P2pElements() const
{
  std::string x;
  if (!book_.p2pServer.empty())
    x += Element("p2pserver", book_.p2pServer);
  if (!book_.relayList.empty())
    x += Element("relaysvrlist", book_.relayList);
  return x;
}

std::string CloudSim::DevInfo(const std::string& body)
{
  // By the device id, or by the serial number.
  std::int64_t id = 0;
  const std::string serial = FormValue(body, "devsn");
  // A serial number takes precedence, and the id is not looked at when one is given. An unlisted
  // device is found here but answered as unknown.
  CloudDev* d = serial.empty() ? (ParseDevId(FormValue(body, "devid"), id) ? book_.Device(id) : nullptr)
                               : book_.DeviceBySerial(serial);
  std::printf("cloudsim devinfo %s: %s\n", Shown(serial.empty() ? FormValue(body, "devid") : serial).c_str(),
              d && d->listed ? "found" : "unknown");
  if (!d || !d->listed)
    return HttpOk("<xml><err>4</err></xml>");
  // A look-up without a login: the device's place, never its login.
  return HttpOk("<xml><err>0</err>" + P2pElements() + DeviceXml(*d, false) + "</xml>");
}

std::string CloudSim::Register(const std::string& head, const std::string& body)
{
  // A device of the book tells where it is now. It proves itself with its
  // own password (the book's) over the session's random value, which serves
  // one registration only.
  Session* s = FindSession(head);
  std::int64_t id = 0;
  CloudDev* d = ParseDevId(FormValue(body, "devid"), id) ? book_.Device(id) : nullptr;
  const std::string shownId = Shown(FormValue(body, "devid"));
  auto refuse = [&](const char* why) {
    std::printf("cloudsim register %s refused: %s\n", shownId.c_str(), why);
    return HttpOk("<xml><err>1</err></xml>");
  };
  if (!s || !d)
    return refuse(!s ? "no session" : "no such device");
  // Copied first, because the proof was made with this value and the session gets its next one
  // before the check. A wrong proof therefore uses it up too.
  const std::string rnd = s->rnd;
  const std::optional<std::string> next = wire::RandomHex(8);
  if (!next)
    return kUnavailable;
  s->rnd = *next;
  const std::string serial = FormValue(body, "devsn");
  const std::string want = RegistrationProof(rnd, d->serial, d->loginPassword);
  const std::string proof = FormValue(body, "proof");
  // An empty expected proof is refused, or an empty one sent would match it. The lengths must
  // agree before CRYPTO_memcmp, which reads the same number of bytes from both and takes equal
  // time wherever they differ.
  if (serial != d->serial || want.empty() || proof.size() != want.size() ||
      CRYPTO_memcmp(proof.data(), want.data(), want.size()) != 0)
    return refuse("the serial number or the proof does not match");
  // Everything is read and checked before the device is touched, so a refusal leaves its address
  // and ports as they were.
  const std::string ip = FormValue(body, "ip"), relay = FormValue(body, "p2p");
  in_addr a{};
  int ptz = 0, video = 0;
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1 || !ParsePort(FormValue(body, "ptzport"), ptz) ||
      !ParsePort(FormValue(body, "videoport"), video))
    return refuse("an address or a port does not read");
  // The relay may be empty. Blanks and markup characters are refused because the text can become
  // the book's server, which later answers pass on.
  if (relay.size() > kMaxField || relay.find_first_of(" \t\r\n<>&") != std::string::npos)
    return refuse("the P2P server does not read");

  // Must be worked out before the new values overwrite the old ones.
  const bool moved = d->ip != ip || d->ptzPort != ptz || d->videoPort != video;
  d->ip = ip;
  d->ptzPort = ptz;
  d->videoPort = video;
  // A book without a P2P server names the one the device registered with.
  if (book_.p2pServer.empty() && !relay.empty())
    book_.p2pServer = relay;
  std::printf("cloudsim register %lld %s %d %d%s%s\n", static_cast<long long>(d->devId), ip.c_str(), ptz, video,
              relay.empty() ? "" : " p2p ", Shown(relay).c_str());
  // A device seen for the first time sends one added notice. A listed one sends its new address
  // first and then that it is online, each only on a change; registering again with the same data
  // sends nothing.
  if (!d->listed) {
    d->listed = true;
    d->online = true;
    Notify(*d, kNoticeDevAdded, "");
  } else {
    if (moved)
      NotifyAddress(*d);
    if (!d->online) {
      d->online = true;
      Notify(*d, kNoticeDevOnline, "");
    }
  }
  return HttpOk("<xml><err>0</err></xml>");
}

std::string CloudSim::Rename(const std::string& head, const std::string& body)
{
  const Session* s = FindSession(head);
  std::int64_t id = 0;
  CloudDev* d = ParseDevId(FormValue(body, "devid"), id) ? book_.Device(id) : nullptr;
  const std::string name = FormValue(body, "devname");
  // Only a session that has logged in may rename, and only devices of its own account. Unlike most
  // answers here, this one reports its result in ret instead of err.
  if (!s || s->account.empty() || !d || d->account != s->account || name.empty() ||
      name.size() > kMaxDevName) {
    std::printf("cloudsim rename %s refused\n", Shown(FormValue(body, "devid")).c_str());
    return HttpOk("<xml><ret>1</ret></xml>");
  }
  d->name = name;
  std::printf("cloudsim rename %lld %s\n", static_cast<long long>(d->devId), Shown(name).c_str());
  return HttpOk("<xml><ret>0</ret></xml>");
}

std::string CloudSim::Report(const std::string& path, const std::string& body)
{
  if (path == "/report/postphonepv.php") {
    std::printf("cloudsim phonepv %ld\n", ++phonePv_);
  } else {
    std::printf("cloudsim report devid=%s constat=%s p2ptype=%s\n",
                Shown(FormValue(body, "devid")).c_str(), Shown(FormValue(body, "constat")).c_str(),
                Shown(FormValue(body, "p2ptype")).c_str());
  }
  return HttpOk("<xml><err>0</err></xml>");
}

void CloudSim::ServeAlarm()
{
  unsigned char buf[2048];
  sockaddr_in from{};
  socklen_t fl = sizeof(from);
  const ssize_t n = recvfrom(alarmFd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fl);
  // Datagrams too short for the header are dropped without an answer, as the type could not be
  // read.
  if (n < static_cast<ssize_t>(sizeof(CHS_MsgHeader)))
    return;
  const std::string d(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
  // A client is known by its address and port, so one that comes back from another port counts as
  // new.
  auto same = [&](const AlarmClient& c) {
    return c.addr.sin_addr.s_addr == from.sin_addr.s_addr && c.addr.sin_port == from.sin_port;
  };
  std::string answer;
  switch (AlarmDatagramType(d)) {
    case CHSMSG_LOGIN: {
      // The length is checked before the fixed fields are read: the name in bytes 16 to 47, the
      // digest in 48 to 79.
      if (d.size() < kLoginMsgSize)
        return;
      const std::string user = fixedtext::Text(d.data() + 16, 32);
      const std::string digest = fixedtext::Text(d.data() + 48, 32);
      const CloudAccount* a = book_.Account(user);
      if (!a || !SameDigest(a->password, digest)) {
        Refused("cloudsim alarm login " + Shown(user) + " refused");
        answer = AlarmLoginReply(1, 0, 0);
        break;
      }
      // An earlier login from the same address goes first, so a client that logs in again while
      // the list is full does not push out another. Otherwise the oldest entry makes room.
      std::erase_if(alarmClients_, same);
      if (alarmClients_.size() >= kMaxAlarmClients)
        alarmClients_.erase(alarmClients_.begin());
      // Each login takes two numbers: with nextId_ at 5 the client gets 5 and 6, and the next one
      // starts at 7.
      AlarmClient c{from, a->name, nextId_, nextId_ + 1};
      nextId_ += 2;
      alarmClients_.push_back(c);
      std::printf("cloudsim alarm login %s\n", a->name.c_str());
      answer = AlarmLoginReply(0, c.id1, c.id2);
      break;
    }
    case CHSMSG_KEEPALIVE: {
      std::uint32_t id1 = 0, id2 = 0;
      if (d.size() < kKeepAliveMsgSize)
        return;
      // Copied byte by byte because the buffer gives no promise of alignment.
      std::memcpy(&id1, d.data() + 16, 4);
      std::memcpy(&id2, d.data() + 20, 4);
      // The sender's address and both numbers from its login must match, so numbers from an
      // earlier login no longer count.
      for (const AlarmClient& c : alarmClients_)
        if (same(c) && c.id1 == id1 && c.id2 == id2)
          answer = AlarmDatagram(CHSMSG_KEEPALIVE_RESP, sizeof(CHS_MsgHeader));
      break;
    }
    case CHSMSG_LOGOUT:
      // Removing the client stops its notices. A logout gets no answer, whether or not the client
      // was known.
      if (std::erase_if(alarmClients_, same) > 0)
        std::printf("cloudsim alarm logout\n");
      return;
    default:
      return;
  }
  sendto(alarmFd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
}

void CloudSim::Notify(const CloudDev& d, std::uint32_t type, const std::string& text)
{
  const std::string notice = AlarmNotice(d.devId, type, text);
  int sent = 0;
  for (const AlarmClient& c : alarmClients_)
    if (c.account == d.account) {
      sendto(alarmFd_, notice.data(), notice.size(), 0, reinterpret_cast<const sockaddr*>(&c.addr),
             sizeof(c.addr));
      // Counts the datagrams handed over, not those that arrive; a failed send is not noticed.
      ++sent;
    }
  std::printf("cloudsim notice %lld %u to %d client(s)\n", static_cast<long long>(d.devId), type, sent);
}

void CloudSim::NotifyAddress(const CloudDev& d)
{
  // Reads the address from the device, so callers must store the new one first. The text has one
  // key:value pair per line, for example "ptzport:8091".
  Notify(d, kNoticeDevAddrChanged,
         "ip:" + d.ip + "\r\nptzport:" + std::to_string(d.ptzPort) + "\r\nwebport:80\r\nvideoport:" +
             std::to_string(d.videoPort) + "\r\nserial:" + d.serial);
}

void CloudSim::Command(const std::string& line)
{
  std::istringstream in(line);
  std::string verb, id;
  in >> verb >> id;
  if (verb.empty() || verb[0] == '#')
    return;
  std::int64_t devId = 0;
  // A missing or malformed id ends up as no device, so each command below can rely on having one.
  CloudDev* d = ParseDevId(id, devId) ? book_.Device(devId) : nullptr;
  if (!d) {
    std::printf("cloudsim command %s: no device %s\n", Shown(verb).c_str(), Shown(id).c_str());
    return;
  }
  if (verb == "online" || verb == "offline") {
    // The notice goes out even when the state was already the same, which lets it be repeated by
    // hand.
    d->online = verb == "online";
    Notify(*d, d->online ? kNoticeDevOnline : kNoticeDevOffline, "");
  } else if (verb == "add") {
    d->listed = true;
    d->online = true;
    Notify(*d, kNoticeDevAdded, "");
  } else if (verb == "address") {
    std::string ip, ptz, video;
    in >> ip >> ptz >> video;
    in_addr a{};
    int p = 0, v = 0;
    // All three values must read before any is stored, so a mistyped command changes nothing.
    if (inet_pton(AF_INET, ip.c_str(), &a) != 1 || !ParsePort(ptz, p) || !ParsePort(video, v)) {
      std::printf("cloudsim command address: address DEVID IP PTZPORT VIDEOPORT\n");
      return;
    }
    d->ip = ip;
    d->ptzPort = p;
    d->videoPort = v;
    NotifyAddress(*d);
  } else {
    std::printf("cloudsim command %s: unknown\n", Shown(verb).c_str());
  }
}

}  // namespace cloudsim
