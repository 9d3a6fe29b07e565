/*
 * Talks HTTP to the cloud's account, report and web servers over plain sockets. The request
 * functions build their text and hand it to CloudHttpExchange, which connects, sends, reads until
 * the closing xml tag and returns 0 with the body, or a nonzero code. A login takes two exchanges:
 * GetRand fetches a random value and a cookie, then LoginCommon sends the credentials scrambled
 * with a key derived from that value. Shared state is the server settings behind g_serversLock and
 * g_szCloudCookie, which CloudLogin fills and CloudSetDevName sends, so the login has to come
 * first.
 */
#include "cloud/CloudHttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <md5.h>
#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/StrFunc.h"
#include "components/blocks/TextFormat.h"
#include "components/blocks/Wire.h"
#include "components/blocks/XmlBounds.h"

// Empty until CloudLogin stores a cookie; CloudLoginForDevice leaves it alone.
char g_szCloudCookie[1024] = {0};

namespace {

// Serves as the socket's receive buffer size and as the largest reply read, headers included.
constexpr int kRecvBufSize = 2 * 1024 * 1024;
constexpr char kEndMark[] = "</xml>";
constexpr size_t kEndMarkLen = sizeof(kEndMark) - 1;

// The header block common to the three account-server requests; its odd line
// ends and the padding after the charset are what the service expects.
constexpr char kFormHead[] =
    "Accept-Language: zh-cn\nAccept: */*;\r\n"
    "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\t\t\t\t\t   \r\n"
    "User-Agent: kelda/dev\n";

std::mutex g_serversLock;
bool g_serversSet = false;
CloudServers g_servers;

std::string EnvText(const char* name)
{
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A port number from the environment; 0 when unset or not 1..65535.
int EnvPort(const char* name)
{
  const std::string text = EnvText(name);
  // The checks come before atoi, so "80a" and "-1" give 0 and a long number cannot overflow.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int port = std::atoi(text.c_str());
  return port >= 1 && port <= 65535 ? port : 0;
}

using textfmt::Format;

bool EndsWithMark(const char* data, size_t len)
{
  return len >= kEndMarkLen && std::memcmp(data + len - kEndMarkLen, kEndMark, kEndMarkLen) == 0;
}

// First IPv4 address of a host name.
bool ResolveHost(const char* host, in_addr* addr)
{
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res)
    return false;
  *addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

bool SetNonBlocking(int fd, bool on)
{
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0)
    return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// Waits for the event; >0 ready, 0 time-out, <0 error.
int WaitFor(int fd, short events, int timeoutMs)
{
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs);
    // An interrupting signal is neither readiness nor an error, so poll starts again.
    if (r < 0 && errno == EINTR)
      continue;
    // A positive result may also mean POLLERR or POLLHUP; callers learn of that from SO_ERROR or
    // recv.
    return r;
  }
}

// Closes the descriptor on every return from CloudHttpExchange. Not to be copied, or the same
// descriptor would be closed twice.
struct Socket {
  int fd = -1;
  ~Socket()
  {
    if (fd >= 0)
      close(fd);
  }
};

// Reads the integer of the root's first child element called name; 0 when
// the reply has no root or no such child.
int ReplyInt(const char* body, const char* name)
{
  if (!body || !xmlbounds::Within(body, xmlbounds::kServiceLimits))
    return 0;
  TiXmlDocument doc;
  doc.Parse(body, nullptr, TIXML_ENCODING_UNKNOWN);
  const TiXmlElement* root = doc.RootElement();
  if (!root)
    return 0;
  const TiXmlElement* el = root->FirstChildElement(name);
  if (!el || !el->GetText())
    return 0;
  return std::atoi(el->GetText());
}

// The random value and cookie of the account login's first step.
int GetRand(const char* host, int port, std::string& rnd, char* cookie)
{
  std::string req = Format("POST /comm/getrand.php HTTP/1.0\r\n%sHost: %s:%d\r\n"
                           "Content-Length: 0\r\nConnection: Keep-Alive\r\n\r\n",
                           kFormHead, host, port);
  char reply[1024] = {0};
  int len = sizeof(reply);
  // Cleared, as the exchange writes it only for a reply with a Set-Cookie header; if it is still
  // empty afterwards, the result is kCloudNoCookie.
  std::memset(cookie, 0, kCloudCookieSize);
  int ret = CloudHttpExchange(&len, cookie, host, port, req.data(), static_cast<int>(req.size()),
                              reply);
  if (ret != 0)
    return ret;
  if (cookie[0] == '\0')
    return kCloudNoCookie;
  rnd.clear();
  const char* b = std::strstr(reply, "<rnd>");
  if (!b)
    return kCloudNoRandom;  // a login with an empty random would be refused anyway
  b += 5;
  const char* e = std::strstr(b, "</rnd>");
  rnd.assign(b, e ? static_cast<size_t>(e - b) : std::strlen(b));
  return 0;
}

// Both logins run here. A null devId leaves the devid field out, an empty one sends it empty. The
// result is 11 for missing buffers, 13 for a missing user or password digest, otherwise what
// GetRand or the final exchange returns.
int LoginCommon(const char* host, int port, const char* user, const char* pswMd5,
                const char* devId, char* reply, int* len, bool keepCookie)
{
  if (!reply || !len)
    return 11;
  if (!user || !*user || !pswMd5 || !*pswMd5)
    return 13;
  std::string rnd;
  char cookie[kCloudCookieSize];
  int ret = GetRand(host, port, rnd, cookie);
  if (ret != 0)
    return ret;
  // The cookie of the first step is the one kept, stored before the login request is sent and
  // whatever its outcome.
  if (keepCookie) {
    std::strncpy(g_szCloudCookie, cookie, sizeof(g_szCloudCookie) - 1);
    g_szCloudCookie[sizeof(g_szCloudCookie) - 1] = '\0';
  }

  std::string text = "<xml><user>" + CloudXmlEscape(user) + "</user><pass>" +
                     CloudXmlEscape(pswMd5) + "</pass></xml>";
  if (text.size() > kCloudLoginBufSize - 1)
    text.resize(kCloudLoginBufSize - 1);
  std::vector<char> enc(kCloudLoginBufSize, 0);
  EncryptCloudLogin(rnd.c_str(), text.data(), static_cast<int>(text.size()), enc.data());
  std::string authcode = enc.data();
  // In a form body a bare + reads as a space, which would spoil the Base64 text.
  ReplaceAll(authcode, "+", "%2B");

  std::string body = "authcode=" + authcode;
  if (devId)
    body += "&devid=" + CloudUrlEncode(devId);
  std::string req = Format("POST /client/login.php HTTP/1.0\r\n%sHost: %s\r\nContent-Length: %d\r\n"
                           "Connection: Keep-Alive\r\nCookie:%s\r\n\r\n",
                           kFormHead, host, static_cast<int>(body.size()), cookie);
  req += body;
  return CloudHttpExchange(len, cookie, host, port, req.data(), static_cast<int>(req.size()), reply);
}

// The two report-server requests share everything but the request line, the
// spelling of two headers and the body.
std::string ReportRequest(const char* line, const char* xrw, const std::string& host,
                          const std::string& lengthHeader, const std::string& body)
{
  return Format("%s\r\n%s\r\nAccept-Language: zh-cn\r\nReferer: http://%s/\r\nAccept: */*\r\n"
                "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\t\t\t\t\t   \r\n"
                "User-Agent: Mozilla/4.0\r\nHost: %s\r\n%s\r\n\r\n",
                line, xrw, host.c_str(), host.c_str(), lengthHeader.c_str()) +
         body;
}

}  // namespace

// The environment is read once, at the first call, unless SetCloudServers came before. Callers get
// a copy, so a later change does not reach an exchange under way.
CloudServers GetCloudServers()
{
  std::lock_guard<std::mutex> lock(g_serversLock);
  if (!g_serversSet) {
    g_servers.reportHost = EnvText("QJ_CLOUD_REPORT_HOST");
    g_servers.webHost = EnvText("QJ_CLOUD_WEB_HOST");
    g_servers.salt = EnvText("QJ_CLOUD_SALT");
    if (const int port = EnvPort("QJ_CLOUD_HTTP_PORT"))
      g_servers.accountPort = g_servers.reportPort = g_servers.webPort = port;
    if (const int port = EnvPort("QJ_CLOUD_ALARM_PORT"))
      g_servers.alarmPort = port;
    g_serversSet = true;
  }
  return g_servers;
}

void SetCloudServers(const CloudServers& servers)
{
  std::lock_guard<std::mutex> lock(g_serversLock);
  g_servers = servers;
  g_serversSet = true;
}

// POSIX sockets need no start-up call, so this succeeds at once and the exchange's code 2 does not
// arise.
int CloudWsaStartup()
{
  return 0;
}

// Runs one request and reply. len carries the capacity of reply in and the body length out; on a
// failure past the argument check it is 0, with reply and cookie untouched. cookie may be null,
// otherwise it needs kCloudCookieSize bytes. Codes: 1 host name, 3 and 4 socket set-up, 5 connect,
// 6 send, 7 time-out, 8 receive, 10 reply too small for the body, 11 missing argument, or one of
// the kCloudReply values.
int CloudHttpExchange(int* len, char* cookie, const char* host, int port, const char* request,
                      int requestLen, char* reply)
{
  if (!reply || !len)
    return 11;
  if (CloudWsaStartup() != 0)
    return 2;
  const CloudServers servers = GetCloudServers();
  const int timeoutMs = servers.timeoutMs;
  // Each wait is bounded, and so is the whole exchange: a server that sends
  // a byte now and then cannot hold the caller for ever.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(servers.exchangeDeadlineMs);
  // The smaller of the per-wait limit and the time left: with a limit of 5000 ms and 1200 ms left
  // it gives 1200, past the deadline 0.
  auto waitMs = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(left, timeoutMs)));
  };
  // Saved before the length is cleared, since one variable holds both.
  const int capacity = *len;
  *len = 0;

  in_addr addr{};
  if (!host || !ResolveHost(host, &addr))
    return 1;

  Socket s;
  s.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.fd < 0)
    return 3;
  int rcvBuf = kRecvBufSize;
  if (setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof(rcvBuf)) != 0)
    return 4;

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr = addr;
  // Non-blocking, so that connect returns at once and poll bounds the wait instead of the system's
  // own connect time-out.
  if (!SetNonBlocking(s.fd, true))
    return 5;
  int cr = connect(s.fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  if (cr != 0) {
    if (errno != EINPROGRESS)
      return 5;
    if (WaitFor(s.fd, POLLOUT, waitMs()) <= 0)
      return 5;
    // Writable means the attempt has ended, not that it succeeded; SO_ERROR tells which.
    int err = 0;
    socklen_t el = sizeof(err);
    if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0 || err != 0)
      return 5;
  }
  // Blocking again, so that one send takes the whole request; a shorter count is code 6.
  SetNonBlocking(s.fd, false);

  // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE, which by
  // default ends the process.
  ssize_t sent = send(s.fd, request, static_cast<size_t>(requestLen), MSG_NOSIGNAL);
  if (sent != requestLen)
    return 6;

  SetNonBlocking(s.fd, true);
  // The extra byte stays 0, so strlen below stops even when the buffer is full.
  std::vector<char> buf(static_cast<size_t>(kRecvBufSize) + 1, 0);
  size_t got = 0;
  int code = 0;
  while (got < static_cast<size_t>(kRecvBufSize)) {
    const int wait = waitMs();
    int w = wait > 0 ? WaitFor(s.fd, POLLIN, wait) : 0;
    // Noted, not returned: the bytes already read may still hold an answer, as when a NUL follows
    // the end mark and the server then goes quiet.
    if (w == 0) {
      code = 7;
      break;
    }
    if (w < 0) {
      code = 8;
      break;
    }
    ssize_t n = recv(s.fd, buf.data() + got, static_cast<size_t>(kRecvBufSize) - got, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        continue;
      code = 8;
      break;
    }
    // The peer closed: code stays 0, and an incomplete text then becomes kCloudReplyTruncated.
    if (n == 0)
      break;
    got += static_cast<size_t>(n);
    // The server may keep the connection open, so the end mark finishes the read without waiting
    // for a close.
    if (EndsWithMark(buf.data(), got))
      break;
  }

  // The reply is text: it ends at its first NUL byte.
  const char* text = buf.data();
  size_t textLen = std::strlen(text);
  if (textLen == 0 || !EndsWithMark(text, textLen))
    return code != 0 ? code : kCloudReplyTruncated;  // a cut reply is no answer
  const char* headEnd = std::strstr(text, "\r\n\r\n");
  if (!headEnd)
    return kCloudReplyTruncated;
  // Only a "200" status line carries an answer; an error page that happens
  // to end in the end mark is still an error.
  int status = 0;
  if (std::sscanf(text, "HTTP/%*d.%*d %d", &status) != 1 || status != 200)
    return kCloudReplyStatus;
  const char* body = headEnd + 4;
  size_t bodyLen = textLen - static_cast<size_t>(body - text);
  // One byte is for the NUL: a capacity of 1024 holds a body of 1023.
  if (capacity < 0 || bodyLen + 1 > static_cast<size_t>(capacity))
    return 10;
  std::memcpy(reply, body, bodyLen);
  reply[bodyLen] = '\0';
  *len = static_cast<int>(bodyLen);

  if (cookie) {
    // Only the head is searched, so a body quoting the header name cannot supply a cookie. The
    // first Set-Cookie line counts, attributes included.
    std::string head(text, static_cast<size_t>(headEnd - text));
    size_t at = head.find("Set-Cookie:");
    if (at != std::string::npos) {
      at += 11;
      const char* end = std::strstr(text + at, "\r\n");
      size_t n = end ? static_cast<size_t>(end - (text + at)) : textLen - at;
      if (n > kCloudCookieSize - 1)
        n = kCloudCookieSize - 1;
      std::memcpy(cookie, text + at, n);
      cookie[n] = '\0';
    }
  }
  return 0;
}

namespace {

// field names the form key, the one difference between the two lookups. A null or empty value is
// 12, and a cookie received is dropped.
int GetDevInfoBy(const char* field, const char* host, int port, const char* value, char* reply, int* len)
{
  if (!reply || !len)
    return 11;
  if (!value || !*value)
    return 12;
  std::string body = std::string(field) + "=" + CloudUrlEncode(value);
  std::string req = Format("POST /client/getdevinfo.php HTTP/1.0\r\n%sHost: %s:%d\r\n"
                           "Content-Length: %d\r\nConnection: Keep-Alive\r\n\r\n",
                           kFormHead, host, port, static_cast<int>(body.size()));
  req += body;
  char cookie[kCloudCookieSize] = {0};
  return CloudHttpExchange(len, cookie, host, port, req.data(), static_cast<int>(req.size()), reply);
}

}  // namespace

int CloudGetDevInfo(const char* host, int port, const char* devId, char* reply, int* len)
{
  return GetDevInfoBy("devid", host, port, devId, reply, len);
}

int CloudGetDevInfoBySerial(const char* host, int port, const char* serial, char* reply, int* len)
{
  return GetDevInfoBy("devsn", host, port, serial, reply, len);
}

int CloudLogin(const char* host, int port, const char* user, const char* pswMd5, char* reply,
               int* len)
{
  return LoginCommon(host, port, user, pswMd5, nullptr, reply, len, true);
}

int CloudLoginForDevice(const char* host, int port, const char* user, const char* pswMd5,
                        const char* devId, char* reply, int* len)
{
  // Null becomes empty here, because null would drop the devid field from the request.
  return LoginCommon(host, port, user, pswMd5, devId ? devId : "", reply, len, false);
}

int CloudPostReport(const char* devId, int conStat, int p2pType)
{
  const CloudServers srv = GetCloudServers();
  std::string body = Format("devid=%s&constat=%d&p2ptype=%d",
                            CloudUrlEncode(devId ? devId : "").c_str(), conStat, p2pType);
  std::string req = ReportRequest("POST /report/postreport.php HTTP/1.1",
                                  "x-requested-with:XMLHttpRequest", srv.reportHost,
                                  Format("Content-Length:%ld", static_cast<long>(body.size())), body);
  char reply[1024] = {0};
  int len = sizeof(reply);
  char cookie[kCloudCookieSize] = {0};
  int ret = CloudHttpExchange(&len, cookie, srv.reportHost.c_str(), srv.reportPort, req.data(),
                              static_cast<int>(req.size()), reply);
  if (ret != 0)
    return ret;
  // From here the result is the server's err value; 0 can also mean that the reply has no err
  // element.
  return ReplyInt(reply, "err");
}

int CloudPostPhonePv()
{
  const CloudServers srv = GetCloudServers();
  // The fixed length 6 counts the characters of type=3; the two change together.
  std::string req = ReportRequest("POST /report/postphonepv.php HTTP/1.1",
                                  "x-requested-with: XMLHttpRequest", srv.reportHost,
                                  "Content-Length: 6", "type=3");
  char reply[1024] = {0};
  int len = sizeof(reply);
  char cookie[kCloudCookieSize] = {0};
  return CloudHttpExchange(&len, cookie, srv.reportHost.c_str(), srv.reportPort, req.data(),
                           static_cast<int>(req.size()), reply);
}

int CloudSetDevName(const char* devId, const char* devName, const char* loginName,
                    const char* loginPsw, int variant)
{
  const CloudServers srv = GetCloudServers();
  auto enc = [](const char* v) { return CloudUrlEncode(v ? v : ""); };
  std::string body = "devid=" + enc(devId) + "&devname=" + enc(devName) + "&u=" + enc(loginName) +
                     "&p=" + enc(loginPsw);
  std::string req = Format("POST %s HTTP/1.0\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                           "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
                           "User-Agent: lumzora/v1.1\r\nHost: %s\r\nConnection:Keep-Alive\r\n"
                           "Cookie:%s\r\nContent-Length:%ld\r\n\r\n",
                           variant == 0 ? "/client/setdevname.php" : "/ajax/setdevname.php",
                           srv.webHost.c_str(), g_szCloudCookie, static_cast<long>(body.size()));
  req += body;
  char reply[1024] = {0};
  int len = sizeof(reply);
  char cookie[kCloudCookieSize] = {0};
  // An exchange failure of whatever code becomes -1; past this point the result is the reply's ret
  // element, or 0 without one.
  if (CloudHttpExchange(&len, cookie, srv.webHost.c_str(), srv.webPort, req.data(),
                        static_cast<int>(req.size()), reply) != 0)
    return -1;
  return ReplyInt(reply, "ret");
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
  // An empty search text matches at each position, and the loop would not end.
  if (from.empty())
    return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Steps over the inserted text, so a replacement that contains from is not replaced again:
    // turning + into ++ ends after one pass.
    pos += to.size();
  }
}

// out needs 33 bytes: 32 digits and the NUL.
void Md5HexLower(const void* data, size_t len, char* out)
{
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, static_cast<const uint8_t*>(data), len);
  uint8_t digest[16];
  MD5Final(digest, &ctx);
  const std::string hex = wire::Hex(digest, sizeof digest);
  std::memcpy(out, hex.c_str(), hex.size() + 1);
}

// Fills key with 128 hex characters and a NUL, so it needs 129 bytes. The MD5 of rnd, of salt +
// rnd and of rnd + salt make the first 96, and the MD5 of those 96 makes the last 32. A null rnd
// gives -2 and leaves key unwritten.
int DeriveCloudKey(const char* rnd, char* key)
{
  if (!rnd)
    return -2;
  const std::string salt = GetCloudServers().salt;
  const std::string r = rnd;
  std::string parts[3] = {r, salt + r, r + salt};
  std::string first96;
  char hex[33];
  for (const std::string& p : parts) {
    Md5HexLower(p.data(), p.size(), hex);
    first96 += hex;
  }
  Md5HexLower(first96.data(), first96.size(), hex);
  std::memcpy(key, first96.data(), 96);
  std::memcpy(key + 96, hex, 33);
  return 0;
}

// Scrambles text by XOR with the derived key, then encodes it as Base64. out needs
// kCloudLoginBufSize bytes and is cleared before the length check, so -1001 leaves it empty; a
// null rnd returns -2 with out untouched.
int EncryptCloudLogin(const char* rnd, const char* text, int len, char* out)
{
  char key[129];
  int r = DeriveCloudKey(rnd, key);
  if (r < 0)
    return r;
  std::memset(out, 0, kCloudLoginBufSize);
  // Base64 grows the text by about a third, 100 bytes to 136; the test reckons with half, 150, to
  // leave room.
  if (len < 0 || len * 3 / 2 > kCloudLoginBufSize - 1)
    return -1001;
  std::vector<unsigned char> scrambled(static_cast<size_t>(len));
  // The key repeats after 128 bytes, so byte 128 meets key[0] again and the NUL at key[128] is
  // never used.
  for (int i = 0; i < len; ++i)
    scrambled[static_cast<size_t>(i)] =
        static_cast<unsigned char>(text[i]) ^ static_cast<unsigned char>(key[i % 128]);
  return Base64EncodeBlock(scrambled.data(), len, out);
}

int Base64EncodeBlock(const unsigned char* in, int len, char* out)
{
  // The argument order differs: Base64Encode takes the output second.
  return Base64Encode(in, out, len);
}

std::string CloudUrlEncode(const std::string& value)
{
  return wire::PercentEncode(value);
}

std::string CloudXmlEscape(const std::string& value)
{
  return XmlEscape(value);
}
