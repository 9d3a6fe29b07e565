// Client of the cloud account service: hand-built form POSTs over HTTP, one
// request per TCP connection, replies whose body is a small XML document
// ending with "</xml>".
//
// Result codes shared by every function here:
//   0 success (the body, possibly empty, is in the reply buffer)
//   1 host not resolvable          2 socket library unavailable
//   3 no socket                    4 receive buffer size refused
//   5 not connected in time        6 request not sent whole
//   7 nothing arrived in time      8 receive error
//  10 body larger than the reply buffer
//  11 no reply buffer             12 no device id (CloudGetDevInfo)
//  13 no user name or password (the login functions)
//  14 the reply ended before its "</xml>" end mark or had no header end
//  15 the reply's status line is not "200"
//  16 getrand's reply carries no <rnd> (the login functions)
//  99 the random request set no cookie (the login functions)
//  -1 CloudSetDevName: any failure of the exchange
#pragma once

#include <string>

// Session cookie that the last account login's random request received; sent
// with a rename. Empty until the first cloud login.
extern char g_szCloudCookie[1024];

enum : int {
  kCloudReplyTruncated = 14,
  kCloudReplyStatus = 15,
  kCloudNoRandom = 16,
  kCloudNoCookie = 99,
  kCloudCookieSize = 1024,
};

// Where the report server and the web server live, their ports, and the salt
// of the login key. The cloud service defines the values; the client reads
// them from its environment (QJ_CLOUD_REPORT_HOST, QJ_CLOUD_WEB_HOST,
// QJ_CLOUD_SALT, QJ_CLOUD_HTTP_PORT for every HTTP server, default 80, and
// QJ_CLOUD_ALARM_PORT, default 6060) unless a caller sets them.
struct CloudServers {
  int accountPort = 80;  // the cloud login server (its host is typed at login)
  std::string reportHost;
  int reportPort = 80;
  std::string webHost;
  int webPort = 80;
  int alarmPort = 6060;  // the alarm server (UDP) on the account server's host
  std::string salt;
  int timeoutMs = 8000;        // each wait for the connection or for more of the reply
  int exchangeDeadlineMs = 20000;  // the whole exchange, however the reply trickles in
};
CloudServers GetCloudServers();
void SetCloudServers(const CloudServers& servers);

// Starts the socket library; 0 on success. Nothing to start on this system,
// kept so the exchange reads as one sequence.
int CloudWsaStartup();

// One request, one reply, one connection. len: reply capacity in, body length
// out. cookie (1024 bytes) receives the Set-Cookie text when the reply has one.
int CloudHttpExchange(int* len, char* cookie, const char* host, int port, const char* request,
                      int requestLen, char* reply);

int CloudGetDevInfo(const char* host, int port, const char* devId, char* reply, int* len);
// The same look-up by the device's serial number (12: no serial).
int CloudGetDevInfoBySerial(const char* host, int port, const char* serial, char* reply, int* len);
int CloudLogin(const char* host, int port, const char* user, const char* pswMd5, char* reply,
               int* len);
int CloudLoginForDevice(const char* host, int port, const char* user, const char* pswMd5,
                        const char* devId, char* reply, int* len);
int CloudPostReport(const char* devId, int conStat, int p2pType);
int CloudPostPhonePv();
int CloudSetDevName(const char* devId, const char* devName, const char* loginName,
                    const char* loginPsw, int variant);

// Replaces every occurrence of from by to, scanning on behind each replacement.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);

// MD5 of len bytes as 32 lower-case hex digits and a NUL; out holds 33 bytes.
void Md5HexLower(const void* data, size_t len, char* out);

// The 128-character login key (plus NUL) derived from the server's random
// value; -2 without a random value, else 0.
int DeriveCloudKey(const char* rnd, char* key);

// Scrambles len bytes of text with the key of rnd and Base64-encodes them into
// out (10,240 bytes). Returns the Base64 length, -1001 when the text is too
// long, or the key's negative result.
int EncryptCloudLogin(const char* rnd, const char* text, int len, char* out);
constexpr int kCloudLoginBufSize = 10240;

// Base64 (RFC 4648, '=' padding) plus NUL; returns the text's length.
int Base64EncodeBlock(const unsigned char* in, int len, char* out);

// Form value encoding of a text (everything but unreserved characters as %XX).
std::string CloudUrlEncode(const std::string& value);
// Escapes the five XML special characters of a text placed into XML.
std::string CloudXmlEscape(const std::string& value);
