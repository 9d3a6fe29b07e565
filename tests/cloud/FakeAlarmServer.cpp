/*
 * Plays the alarm server on a loopback UDP socket. One thread receives datagrams, stores each with
 * its sender's address and then answers logins and, if switched on, keep-alives. The test's thread
 * reads the stored datagrams and sends to the latest sender, so both are kept under one lock. The
 * settings of the answers are atomics read for each datagram, so a test may change them while the
 * server runs.
 */
#include "FakeAlarmServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "CloudSimWire.h"
#include "cloud/AlarmSvrProto.h"

using cloudsim::AlarmDatagramType;

FakeAlarmServer::FakeAlarmServer()
{
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the system picks a free one and getsockname reads it back.
  // Servers running side by side therefore do not collide.
  bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  socklen_t len = sizeof(sa);
  getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

FakeAlarmServer::~FakeAlarmServer()
{
  // The order matters: the thread uses the socket until it is joined, so the socket is closed
  // last. The 20 ms poll timeout in Loop bounds the wait.
  stop_ = true;
  thread_.join();
  close(fd_);
}

std::string FakeAlarmServer::Notice(std::int64_t devid, std::uint32_t type, const std::string& text,
                                    size_t size)
{
  return cloudsim::AlarmNotice(devid, type, text, size);
}

void FakeAlarmServer::Loop()
{
  char buf[2048];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0)
      continue;
    sockaddr_in from{};
    socklen_t fl = sizeof(from);
    ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n <= 0)
      continue;
    std::string d(buf, static_cast<size_t>(n));
    {
      // Stored before the answer goes out, so a client that has its reply can count on its request
      // being in Received().
      std::lock_guard<std::mutex> g(lock_);
      received_.push_back(d);
      client_ = from;
      haveClient_ = true;
    }
    std::string answer;
    if (AlarmDatagramType(d) == CHSMSG_LOGIN) {
      answer = cloudsim::AlarmLoginReply(loginResult.load(), id1.load(), id2.load(),
                                         loginReplySize.load());
    } else if (AlarmDatagramType(d) == CHSMSG_KEEPALIVE && answerKeepAlive) {
      answer = cloudsim::AlarmDatagram(CHSMSG_KEEPALIVE_RESP, 16);
    }
    if (!answer.empty())
      sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
  }
}

std::vector<std::string> FakeAlarmServer::Received()
{
  std::lock_guard<std::mutex> g(lock_);
  return received_;
}

size_t FakeAlarmServer::Count(std::uint16_t type)
{
  size_t c = 0;
  for (const std::string& d : Received())
    if (AlarmDatagramType(d) == type)
      ++c;
  return c;
}

bool FakeAlarmServer::WaitFor(std::uint16_t type, size_t count)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    if (Count(type) >= count)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look, for a datagram that arrived during the final sleep.
  return Count(type) >= count;
}

void FakeAlarmServer::SendToClient(const std::string& bytes)
{
  std::lock_guard<std::mutex> g(lock_);
  if (haveClient_)
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&client_),
           sizeof(client_));
}

void FakeAlarmServer::SendForged(const std::string& bytes)
{
  sockaddr_in to;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!haveClient_)
      return;
    to = client_;
  }
  // The new socket gets a port of its own when it first sends, so the client sees the right host
  // but another port.
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  close(s);
}
