// The simulated cloud's book: what it takes, and a clear reason naming the
// line for what it refuses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "CloudBook.h"
#include "CloudSim.h"
#include "CloudSimWire.h"
#include "cloud/AlarmSvrProto.h"

namespace {

using cloudsim::CloudBook;
using cloudsim::ReadCloudBook;

constexpr const char* kAccount = "account alice wonder-land\n";

TEST(CloudBook, ReadsAccountsAndDevices)
{
  CloudBook book;
  std::string error;
  ASSERT_TRUE(ReadCloudBook(std::string("# a comment\nsalt pepper\n") + kAccount +
                                "device alice 6400001 SN1 camera 127.0.0.2 8091 8554 online admin pw Front  door\n"
                                "device alice 6400002 SN2 nvr:4 127.0.0.3 8555 8554 later admin pw\n",
                            book, error))
      << error;
  EXPECT_EQ(book.salt, "pepper");
  ASSERT_EQ(book.devices.size(), 2u);
  const cloudsim::CloudDev& cam = book.devices[0];
  EXPECT_EQ(cam.devId, 6400001);
  EXPECT_EQ(cam.cloudType, 100);
  EXPECT_EQ(cam.ptzPort, 8091);
  EXPECT_EQ(cam.videoPort, 8554);
  EXPECT_TRUE(cam.online && cam.listed);
  EXPECT_EQ(cam.name, "Front  door");
  const cloudsim::CloudDev& nvr = book.devices[1];
  EXPECT_EQ(nvr.cloudType, 200);
  EXPECT_EQ(nvr.channels, 4);
  EXPECT_FALSE(nvr.listed);
  EXPECT_TRUE(nvr.name.empty());
}

TEST(CloudBook, RefusesWhatItCannotServe)
{
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "no account"},
      {"account alice\n", "line 1: account NAME"},
      {std::string(kAccount) + kAccount, "line 2: account alice listed twice"},
      {std::string(kAccount) + "device bob 1 S camera 127.0.0.2 1 2 online u p\n", "line 2: no account bob"},
      {std::string(kAccount) + "device alice 0 S camera 127.0.0.2 1 2 online u p\n", "line 2: device id"},
      {std::string(kAccount) + "device alice 1234567890123456789 S camera 127.0.0.2 1 2 online u p\n",
       "line 2: device id"},
      {std::string(kAccount) + "device alice 1 S camera host.example 1 2 online u p\n", "line 2: address"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 0 2 online u p\n", "line 2: ports"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 1 70000 online u p\n", "line 2: ports"},
      {std::string(kAccount) + "device alice 1 S nvr:65 127.0.0.2 1 2 online u p\n", "line 2: recorder"},
      {std::string(kAccount) + "device alice 1 S fridge 127.0.0.2 1 2 online u p\n", "line 2: type"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 1 2 asleep u p\n", "line 2: state"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 1 2 online u\n", "line 2: account, serial"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 1 2 online u p A\n" +
           "device alice 1 T camera 127.0.0.2 1 2 online u p B\n",
       "line 3: device id listed twice"},
      {std::string(kAccount) + "device alice 1 S camera 127.0.0.2 1 2 online u p " + std::string(200, 'n') + "\n",
       "line 2: name too long"},
      {std::string(kAccount) + std::string(2000, '#') + "\n", "line 2: longer than"},
      {std::string(kAccount) + "password alice x\n", "line 2: unknown key"},
  };
  for (const auto& c : cases) {
    CloudBook book;
    std::string error;
    EXPECT_FALSE(ReadCloudBook(c.text, book, error)) << c.text.substr(0, 80);
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
    // A refusal names the line, never a password.
    EXPECT_EQ(error.find("wonder-land"), std::string::npos) << error;
  }
}

// The simulated cloud on a thread of its own, its console written to a file.
class RunningCloud {
public:
  explicit RunningCloud(cloudsim::CloudSimOptions options = {})
  {
    std::fflush(stdout);
    const int fd = mkstemp(out_.data());
    if (fd >= 0)
      close(fd);
    savedOut_ = dup(STDOUT_FILENO);
    std::freopen(out_.c_str(), "w", stdout);
    CloudBook book;
    std::string error;
    EXPECT_TRUE(ReadCloudBook(kAccount, book, error)) << error;
    sim_ = std::make_unique<cloudsim::CloudSim>(std::move(book), options);
    EXPECT_TRUE(sim_->Start(error)) << error;
    thread_ = std::thread([this] {
      while (!stop_)
        sim_->Poll(20);
    });
  }
  ~RunningCloud()
  {
    stop_ = true;
    thread_.join();
    sim_.reset();
    std::fflush(stdout);
    dup2(savedOut_, STDOUT_FILENO);
    close(savedOut_);
    // A failure's message went to the console too: it is kept to be read.
    if (testing::Test::HasFailure())
      std::fprintf(stderr, "the console, with the failures' messages: %s\n", out_.c_str());
    else
      std::remove(out_.c_str());
  }
  cloudsim::CloudSim& Sim() { return *sim_; }
  // Lines of the console holding part.
  int Lines(const std::string& part)
  {
    std::fflush(stdout);
    std::ifstream in(out_);
    int n = 0;
    for (std::string line; std::getline(in, line);)
      n += line.find(part) != std::string::npos;
    return n;
  }

private:
  std::string out_ = testing::TempDir() + "cloudsim_console_XXXXXX";
  int savedOut_ = -1;
  std::unique_ptr<cloudsim::CloudSim> sim_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int ConnectTo(int port)
{
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// True when the connection is still open and unanswered.
bool Waiting(int fd)
{
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

// 500 connections that send one byte and then nothing: a normal request is
// answered while all of them still wait for their time limit (a minute here;
// a service taking one connection at a time would not answer in 30 s).
TEST(CloudSim, ServesARequestWhileManyConnectionsIdle)
{
  cloudsim::CloudSimOptions options;
  options.requestMs = 60000;
  RunningCloud cloud(options);
  std::vector<int> idle;
  for (int i = 0; i < 500; ++i) {
    idle.push_back(ConnectTo(cloud.Sim().HttpPort()));
    ASSERT_EQ(send(idle.back(), "P", 1, MSG_NOSIGNAL), 1);
  }
  const int fd = ConnectTo(cloud.Sim().HttpPort());
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const std::string request = "POST /comm/getrand.php HTTP/1.1\r\nHost: cloud\r\nContent-Length: 0\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<std::size_t>(n));
  close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("<rnd>"), std::string::npos) << answer;
  int waiting = 0;
  for (int c : idle)
    waiting += Waiting(c) ? 1 : 0;
  EXPECT_EQ(waiting, 500) << "the idle connections were still open when the answer came";
  for (int c : idle)
    close(c);
}

// Wrong alarm-server logins as fast as a socket sends them: each is refused,
// the console tells of it about once a second, not once per login.
TEST(CloudSim, RefusalsAreLoggedAtABoundedRate)
{
  RunningCloud cloud;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(cloud.Sim().AlarmPort()));
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string login = cloudsim::AlarmDatagram(CHSMSG_LOGIN, kLoginMsgSize);
  login.replace(16, 7, "mallory");
  int refused = 0;
  char reply[256];
  for (int i = 0; i < 2000; ++i) {
    sendto(fd, login.data(), login.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (recv(fd, reply, sizeof reply, 0) >= 20)
      ++refused;
  }
  close(fd);
  EXPECT_EQ(refused, 2000);
  const int lines = cloud.Lines("alarm login mallory refused");
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 5);
}

}  // namespace
