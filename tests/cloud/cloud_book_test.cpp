// The simulated cloud's book: what it takes, and a clear reason naming the
// line for what it refuses; the service's one-time random value, and a
// device registration that does not read.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "CloudBook.h"
#include "CloudSim.h"
#include "CloudSimWire.h"
#include "cloud/CloudHttp.h"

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
  // The devices keep the order of their lines in the book, so the camera is at 0 and the recorder
  // at 1.
  const cloudsim::CloudDev& cam = book.devices[0];
  EXPECT_EQ(cam.devId, 6400001);
  // The type word decides the cloud type: "camera" gives 100, and "nvr:4" gives 200 with the
  // number after the colon as its channel count.
  EXPECT_EQ(cam.cloudType, 100);
  EXPECT_EQ(cam.ptzPort, 8091);
  EXPECT_EQ(cam.videoPort, 8554);
  // The state word sets two flags. "online" makes a device both online and listed, while "later"
  // leaves it unlisted.
  EXPECT_TRUE(cam.online && cam.listed);
  // The name is the rest of the line after the password, not one word, so its two inner spaces
  // must survive. The recorder's line ends at the password, and its name is then empty.
  EXPECT_EQ(cam.name, "Front  door");
  const cloudsim::CloudDev& nvr = book.devices[1];
  EXPECT_EQ(nvr.cloudType, 200);
  EXPECT_EQ(nvr.channels, 4);
  EXPECT_FALSE(nvr.listed);
  EXPECT_TRUE(nvr.name.empty());
}

TEST(CloudBook, RefusesWhatItCannotServe)
{
  // Apart from the empty book, a case departs from a readable one in one place, so the reason can
  // be tied to that place. The reason is the start of the expected error, not the whole of it.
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
    // The book text printed on a failure is cut at 80 characters, since one case is over 2000
    // long.
    EXPECT_FALSE(ReadCloudBook(c.text, book, error)) << c.text.substr(0, 80);
    // Searching backwards from position 0 can match at the very start only, so this asks whether
    // the error begins with the reason; more text may follow it.
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
    // A refusal names the line, never a password.
    EXPECT_EQ(error.find("wonder-land"), std::string::npos) << error;
  }
}

// One request to the service on loopback; the whole answer.
std::string Exchange(int port, const std::string& request)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // The limit holds for each receive, so a service that neither answers nor closes ends the test
  // with a failure after five seconds instead of hanging it.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  // A failed connect or a short send leaves the answer empty. MSG_NOSIGNAL turns a write to a
  // closed connection into an error return, where SIGPIPE would end the whole test program.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    // Reading goes on until the service closes the connection (0) or the receive fails or times
    // out (-1); there is no parsing of a length.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::string Post(const std::string& path, const std::string& cookie, const std::string& body)
{
  // The cookie header brings its own leading line break, so without a cookie the blank line
  // follows Content-Length directly. The body is sent as given: callers must have form-encoded it.
  return "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
         (cookie.empty() ? "" : "\r\nCookie: " + cookie) + "\r\n\r\n" + body;
}

std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
  // A missing opening or closing mark ends in npos and gives an empty string, the same as an empty
  // element. In "<err>0</err>" the opening is at 0 and the closing at 6, so one character is taken
  // from position 5: "0".
  const auto at = text.find(open);
  const auto end = at == std::string::npos ? at : text.find(close, at + open.size());
  return end == std::string::npos ? std::string() : text.substr(at + open.size(), end - at - open.size());
}

// The service with one account and its camera, serving on its own thread.
class CloudSimTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    CloudBook book;
    std::string error;
    ASSERT_TRUE(ReadCloudBook(std::string("salt pepper\n") + kAccount +
                                  "device alice 6400001 SN1 camera 127.0.0.2 8091 8554 online admin pw Front door\n",
                              book, error))
        << error;
    sim_ = std::make_unique<cloudsim::CloudSim>(book, cloudsim::CloudSimOptions{});
    // Start comes before the thread, so nothing polls a service that failed to start. A failed
    // ASSERT leaves SetUp at once with serving_ never started.
    ASSERT_TRUE(sim_->Start(error)) << error;
    // The tests block in recv while they wait for an answer, so the service has to be polled from
    // another thread. The flag is looked at between polls.
    serving_ = std::thread([this] {
      while (!stop_)
        sim_->Poll(20);
    });
  }
  void TearDown() override
  {
    // The flag must be set before the join, or the loop would never end. The join also has to
    // precede the destruction of sim_, which the thread uses.
    stop_ = true;
    if (serving_.joinable())
      serving_.join();
  }

  // A new session: its random value and its cookie.
  std::pair<std::string, std::string> Session()
  {
    // The request carries no cookie, and the answer brings one along with the random value. The
    // cookie is cut at the first semicolon, so its attributes are not sent back.
    const std::string rand = Exchange(sim_->HttpPort(), Post("/comm/getrand.php", "", ""));
    return {Between(rand, "<rnd>", "</rnd>"), Between(rand, "Set-Cookie: ", ";")};
  }
  // The camera's registration over rnd, with the fields given.
  static std::string Registration(const std::string& rnd, const std::string& cookie, const std::string& fields)
  {
    // The id, serial and password repeat the device line in SetUp; the proof ties them to rnd, so
    // a change there must be made here too.
    return Post("/device/register.php", cookie,
                "devid=6400001&devsn=SN1&" + fields + "&proof=" + cloudsim::RegistrationProof(rnd, "SN1", "pw"));
  }
  static std::string Login(const std::string& rnd, const std::string& cookie)
  {
    // Room for 32 hex digits and the terminator; the 11 below is the length of "wonder-land", the
    // password in kAccount.
    char digest[33];
    Md5HexLower("wonder-land", 11, digest);
    const std::string text = std::string("<xml><user>alice</user><pass>") + digest + "</pass></xml>";
    // The buffer has the full size for the encrypted text and is then cut at the terminator, so no
    // trailing zero bytes go into the request.
    std::string code(kCloudLoginBufSize, '\0');
    EncryptCloudLogin(rnd.c_str(), text.data(), static_cast<int>(text.size()), code.data());
    code.resize(std::strlen(code.c_str()));
    // In a form-encoded body a bare plus reads as a space, which would damage the code.
    ReplaceAll(code, "+", "%2B");
    return Post("/client/login.php", cookie, "authcode=" + code);
  }
  // The <err> of the service's answer to a request.
  std::string Err(const std::string& request)
  {
    return Between(Exchange(sim_->HttpPort(), request), "<err>", "</err>");
  }

  std::unique_ptr<cloudsim::CloudSim> sim_;
  // Written by the test's thread and read by the serving one, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

// The service's random value serves one login or registration: the same
// request sent a second time, word for word, is refused.
TEST_F(CloudSimTest, ARequestSentASecondTimeWordForWordIsRefused)
{
  using Make = std::function<std::string(const std::string& rnd, const std::string& cookie)>;
  const struct {
    const char* what;
    Make make;
  } cases[] = {
      {"a device registration",
       [](const std::string& rnd, const std::string& cookie) {
         return Registration(rnd, cookie, "ip=127.0.0.9&ptzport=8091&videoport=8554");
       }},
      {"a login", &Login},
  };
  for (const auto& c : cases) {
    const auto [rnd, cookie] = Session();
    ASSERT_FALSE(rnd.empty() || cookie.empty());
    // Built once and sent twice, so both requests are the same bytes. The first must be accepted,
    // which shows that the second is refused for the repeat and not for its content.
    const std::string request = c.make(rnd, cookie);
    EXPECT_EQ(Err(request), "0") << c.what;
    EXPECT_NE(Err(request), "0") << c.what << " sent again";
  }
}

// A registration whose address, ports or P2P server do not read is refused
// and changes nothing a login lists.
TEST_F(CloudSimTest, ARegistrationThatDoesNotReadIsRefusedAndChangesNothing)
{
  // One fault in each: a letter in the address, port 0, a port over 65535, a P2P server that
  // decodes to markup ("relay</p2pserver><ls>"), and one that decodes to a text with a space.
  const char* cases[] = {
      "ip=127.0.0.x&ptzport=8091&videoport=8554",
      "ip=127.0.0.9&ptzport=0&videoport=8554",
      "ip=127.0.0.9&ptzport=8091&videoport=70000",
      "ip=127.0.0.9&ptzport=8091&videoport=8554&p2p=relay%3C%2Fp2pserver%3E%3Cls%3E",
      "ip=127.0.0.9&ptzport=8091&videoport=8554&p2p=relay%20x",
  };
  for (const char* fields : cases) {
    // A fresh session for each case keeps a used random value from being the cause of a refusal.
    const auto [rnd, cookie] = Session();
    EXPECT_EQ(Err(Registration(rnd, cookie, fields)), "1") << fields;
  }
  const auto [rnd, cookie] = Session();
  const std::string listed = Exchange(sim_->HttpPort(), Login(rnd, cookie));
  EXPECT_NE(listed.find("<devip>127.0.0.2</devip>"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("p2pserver"), std::string::npos) << listed;
}

}  // namespace
