/*
 * Turns messages into bytes and back without keeping any state between calls. Alarm messages start
 * as a zero-filled datagram with its header set, and the notice and login reply then write their
 * fields over that body at fixed offsets. On the HTTP side, one function judges a buffer without
 * touching the socket, and the blocking reader calls it before each read to decide whether to go
 * on.
 */
#include "CloudSimWire.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "cloud/AlarmSvrProto.h"
#include "components/blocks/Wire.h"

namespace cloudsim {

std::string AlarmDatagram(std::uint16_t type, std::size_t size)
{
  // Raised first, so the body length below cannot wrap under zero and the header copy fits.
  size = std::max(size, sizeof(CHS_MsgHeader));
  std::string d(size, '\0');
  CHS_MsgHeader h{};
  std::memcpy(h.magic, "kxbw", 4);
  h.bodyLength = static_cast<std::uint32_t>(size - sizeof(CHS_MsgHeader));
  h.headerLength = sizeof(CHS_MsgHeader);
  h.msgType = type;
  std::memcpy(d.data(), &h, sizeof(h));
  return d;
}

std::uint16_t AlarmDatagramType(const std::string& datagram)
{
  if (datagram.size() < sizeof(CHS_MsgHeader))
    return 0;
  std::uint16_t t = 0;
  std::memcpy(&t, datagram.data() + offsetof(CHS_MsgHeader, msgType), 2);
  return t;
}

std::string AlarmNotice(std::int64_t devid, std::uint32_t type, const std::string& text,
                        std::size_t size)
{
  std::string n = AlarmDatagram(CHSMSG_DEVALARM_NOTIFY, size);
  // Tests the size asked for; a notice too short to reach the text gets no device id or type
  // either.
  if (size >= offsetof(CHS_DevAlarmNotify, AlarmText)) {
    std::memcpy(n.data() + offsetof(CHS_DevAlarmNotify, devid), &devid, 8);
    std::memcpy(n.data() + offsetof(CHS_DevAlarmNotify, AlarmType), &type, 4);
    const std::size_t room = size - offsetof(CHS_DevAlarmNotify, AlarmText);
    std::memcpy(n.data() + offsetof(CHS_DevAlarmNotify, AlarmText), text.data(),
                std::min(text.size(), room));
  }
  // Undoes the rounding up to a header: a size of 10 yields 10 bytes.
  n.resize(size);
  return n;
}

std::string AlarmLoginReply(std::uint32_t result, std::uint32_t id1, std::uint32_t id2,
                            std::size_t size)
{
  std::string d = AlarmDatagram(CHSMSG_LOGIN_RESP, size);
  // The last id ends at byte 32; bytes 20 to 23 stay zero.
  if (d.size() >= 32) {
    std::memcpy(d.data() + 16, &result, 4);
    std::memcpy(d.data() + 24, &id1, 4);
    std::memcpy(d.data() + 28, &id2, 4);
  }
  return d;
}

std::string HttpOk(const std::string& body, const std::string& extraHeaders)
{
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n" + extraHeaders + "\r\n" + body;
}

HttpRequestState HttpRequestStateOf(const std::string& req, std::size_t maxBytes)
{
  const std::size_t he = req.find("\r\n\r\n");
  if (he != std::string::npos) {
    std::size_t want = 0;
    const std::size_t cl = req.find("Content-Length:");
    if (cl != std::string::npos && cl < he) {
      const char* p = req.c_str() + cl + 15;
      while (*p == ' ')
        ++p;
      // Nine digits at most keep the sum below from overflowing; a longer run counts as too big.
      want = std::strspn(p, "0123456789") <= 9 ? std::strtoul(p, nullptr, 10) : maxBytes + 1;
    }
    if (he + 4 + want > maxBytes)
      return HttpRequestState::kTooBig;  // more than a request of the service may be
    // With the blank line at 96 and a length of 20, the request is whole from 120 bytes on.
    if (req.size() >= he + 4 + want)
      return HttpRequestState::kWhole;
  }
  return req.size() >= maxBytes ? HttpRequestState::kTooBig : HttpRequestState::kNeedMore;
}

std::string ReadHttpRequest(int fd, std::size_t maxBytes, std::chrono::milliseconds limit,
                            const std::atomic<bool>& stop, bool* complete)
{
  std::string req;
  char buf[4096];
  bool whole = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!stop && std::chrono::steady_clock::now() < deadline) {
    const HttpRequestState state = HttpRequestStateOf(req, maxBytes);
    if (state != HttpRequestState::kNeedMore) {
      whole = state == HttpRequestState::kWhole;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // Short waits let stop and the deadline be noticed within about 50 ms on a silent connection.
    if (poll(&p, 1, 50) <= 0)
      continue;
    // Needing more implies fewer than maxBytes held, so the length asked for is never zero.
    const ssize_t n = recv(fd, buf, std::min(sizeof(buf), maxBytes - req.size()), 0);
    if (n <= 0)
      break;
    req.append(buf, static_cast<std::size_t>(n));
  }
  if (complete)
    *complete = whole;
  return req;
}

std::string RegistrationProof(const std::string& rnd, const std::string& serial, const std::string& password)
{
  const std::string text = rnd + ":" + serial;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A failed HMAC yields an empty proof.
  if (!HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()),
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len))
    return std::string();
  return wire::Hex(mac, len);
}

}  // namespace cloudsim
