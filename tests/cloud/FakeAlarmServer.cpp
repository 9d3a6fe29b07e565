#include "FakeAlarmServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "cloud/AlarmSvrProto.h"

namespace {

std::string Header(std::uint16_t type, size_t size)
{
  std::string h(size, '\0');
  CHS_MsgHeader mh{};
  std::memcpy(mh.magic, "kxbw", 4);
  mh.bodyLength = static_cast<std::uint32_t>(size - 16);
  mh.headerLength = 16;
  mh.msgType = type;
  std::memcpy(h.data(), &mh, sizeof(mh));
  return h;
}

std::uint16_t TypeOf(const std::string& d)
{
  std::uint16_t t = 0;
  if (d.size() >= 12)
    std::memcpy(&t, d.data() + 10, 2);
  return t;
}

}  // namespace

FakeAlarmServer::FakeAlarmServer()
{
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  socklen_t len = sizeof(sa);
  getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

FakeAlarmServer::~FakeAlarmServer()
{
  stop_ = true;
  thread_.join();
  close(fd_);
}

std::string FakeAlarmServer::Notice(std::int64_t devid, std::uint32_t type, const std::string& text,
                                    size_t size)
{
  std::string n = Header(CHSMSG_DEVALARM_NOTIFY, size < 16 ? 16 : size);
  if (size >= 28) {
    std::memcpy(n.data() + 16, &devid, 8);
    std::memcpy(n.data() + 24, &type, 4);
    std::memcpy(n.data() + 28, text.data(), std::min(text.size(), size - 28));
  }
  n.resize(size);
  return n;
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
      std::lock_guard<std::mutex> g(lock_);
      received_.push_back(d);
      client_ = from;
      haveClient_ = true;
    }
    std::string answer;
    if (TypeOf(d) == CHSMSG_LOGIN) {
      answer = Header(CHSMSG_LOGIN_RESP, loginReplySize.load());
      if (answer.size() >= 32) {
        std::uint32_t r = loginResult.load(), a = id1.load(), b = id2.load();
        std::memcpy(answer.data() + 16, &r, 4);
        std::memcpy(answer.data() + 24, &a, 4);
        std::memcpy(answer.data() + 28, &b, 4);
      }
    } else if (TypeOf(d) == CHSMSG_KEEPALIVE && answerKeepAlive) {
      answer = Header(CHSMSG_KEEPALIVE_RESP, 16);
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
    if (TypeOf(d) == type)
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
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  close(s);
}
