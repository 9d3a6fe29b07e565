// The wire forms of the cloud service's side, shared by the simulated cloud
// (cloudsim) and the tests' stand-ins: the alarm server's datagrams and the
// HTTP servers' request reading and replies.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace cloudsim {

// An alarm-server datagram of the type, size bytes long (at least its 16-byte
// header), its body zero-filled.
std::string AlarmDatagram(std::uint16_t type, std::size_t size);
// The datagram's message type; 0 when it is shorter than a header.
std::uint16_t AlarmDatagramType(const std::string& datagram);
// A device notice (1,232 bytes unless size says otherwise; the text is cut to fit).
std::string AlarmNotice(std::int64_t devid, std::uint32_t type, const std::string& text,
                        std::size_t size = 1232);
// The answer to a login: result 0 accepts with the session ids.
std::string AlarmLoginReply(std::uint32_t result, std::uint32_t id1, std::uint32_t id2,
                            std::size_t size = 160);

// A reply of the service: a short header and the body.
std::string HttpOk(const std::string& body, const std::string& extraHeaders = "");

// How far the bytes of a request read so far are: more must come, the whole
// request is there (header and the body its Content-Length names), or it is
// more than maxBytes.
enum class HttpRequestState { kNeedMore, kWhole, kTooBig };
HttpRequestState HttpRequestStateOf(const std::string& request, std::size_t maxBytes);

// Reads one request: the header and as many body bytes as its Content-Length
// names, at most maxBytes in all, until the deadline passes or stop is set.
// complete tells whether the whole request arrived within those bounds.
std::string ReadHttpRequest(int fd, std::size_t maxBytes, std::chrono::milliseconds limit,
                            const std::atomic<bool>& stop, bool* complete = nullptr);

// A device's proof in its registration: HMAC-SHA256 of "rnd:serial" keyed
// by the device's own password, in lower-case hex. The service checks it
// against the password its book holds; the password never travels.
std::string RegistrationProof(const std::string& rnd, const std::string& serial, const std::string& password);

}  // namespace cloudsim
