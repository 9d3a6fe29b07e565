// The LAN search against simulated devices on loopback addresses, the
// discovery protocol's parsing, and this PC's network settings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DiscoveryResponder.h"
#include "components/blocks/Wire.h"
#include "components/lansearch/LanSearch.h"
#include "components/lansearch/LanSearchProto.h"
#include "components/lansearch/LocalNet.h"

namespace {

using namespace std::chrono_literals;

// Runs the LAN search as a client against DiscoveryResponder objects, hand-made UDP peers and a
// devsim child process, all on loopback addresses. Sim builds a device's settings with port 0,
// Target joins its address to the port read back from the responder, and Aimed turns such targets
// into search options, so a responder has to be started before its target is formed. Found devices
// are read by index as raw SEARCH_IPC_INFO bytes, edited, and handed back as the body of a change
// request. The later tests leave the search aside and check the message text, the nonces and the
// parsing of route and resolver files directly.
DevSimSettings Sim(const char* type, const char* bind, const char* serial, const char* password = "cam-pass") {
  DevSimSettings s;
  s.type = type;
  s.bind = bind;
  s.port = 0;
  s.serial = serial;
  s.password = password;
  s.lifetimeSeconds = 60;
  std::string error;
  EXPECT_TRUE(FinishDevSimSettings(s, error)) << error;
  return s;
}

std::string Target(const DiscoveryResponder& r, const char* addr) {
  return std::string(addr) + ":" + std::to_string(r.Port());
}

// The 200 ms probe interval lets a sleep of a few hundred milliseconds span more than one probe
// round, and the request timeout bounds how long a call to a silent device takes.
LanSearchOptions Aimed(std::vector<std::string> targets) {
  LanSearchOptions o;
  o.targets = std::move(targets);
  o.bindAddress = "127.0.0.1";
  o.probeIntervalMs = 200;
  o.requestTimeoutMs = 1000;
  return o;
}

// Polls until the search has count devices or the time is up.
bool WaitCount(ILanSearch& s, int count, std::chrono::milliseconds limit = 5s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // A surplus also ends the wait, so a test that cares about duplicates has to compare the exact
    // count afterwards.
    if (s.GetDevCount() >= count) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last look after the deadline, for a device that turned up during the final 20 ms sleep.
  return s.GetDevCount() >= count;
}

SEARCH_IPC_INFO Read(ILanSearch& s, int i) {
  SEARCH_IPC_INFO info;
  // The record is filled with a nonzero pattern first, so a byte that GetDevInfo leaves unwritten
  // shows up. The check for an all-zero password field depends on this.
  std::memset(&info, 0x5a, sizeof info);
  EXPECT_EQ(s.GetDevInfo(i, reinterpret_cast<unsigned char*>(&info), sizeof info), 0);
  return info;
}

// The result points into the caller's vector and is valid only while that vector is unchanged. It
// is null when no record has the serial.
const SEARCH_IPC_INFO* BySerial(const std::vector<SEARCH_IPC_INFO>& v, const char* serial) {
  for (const auto& i : v)
    if (std::strcmp(i.szSerial, serial) == 0) return &i;
  return nullptr;
}

// Each test gets three freshly started responders: devs_[0] is the camera, devs_[1] the recorder,
// devs_[2] the decoder. The search's own indexes need not follow that order, so tests that need
// one particular device look it up by serial.
class ThreeDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    DevSimSettings nvr = Sim("nvr", "127.0.0.3", "NVR0003");
    nvr.channels = 8;
    nvr.ptzPort = 40001;
    devs_.push_back(std::make_unique<DiscoveryResponder>(Sim("camera", "127.0.0.2", "CAM0002")));
    devs_.push_back(std::make_unique<DiscoveryResponder>(nvr));
    devs_.push_back(std::make_unique<DiscoveryResponder>(Sim("decoder", "127.0.0.4", "DEC0004")));
    // Paired with devs_ by index in the loop below, so the addresses must stay in the order of the
    // push_back calls above.
    const char* addrs[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (std::size_t i = 0; i < devs_.size(); ++i) {
      std::string error;
      // A fatal failure in SetUp keeps the test body from running with a device missing.
      ASSERT_TRUE(devs_[i]->Start(error)) << error;
      targets_.push_back(Target(*devs_[i], addrs[i]));
    }
  }
  std::vector<std::unique_ptr<DiscoveryResponder>> devs_;
  std::vector<std::string> targets_;
};

TEST_F(ThreeDevices, SearchFindsEachOnceWithItsIdentityAndNoPassword) {
  LanSearch search(Aimed(targets_));
  search.StartSearch();
  ASSERT_TRUE(WaitCount(search, 3));
  std::this_thread::sleep_for(500ms);  // repeated probes add no duplicates
  search.StopSearch();
  ASSERT_EQ(search.GetDevCount(), 3);

  // All records are collected before BySerial takes pointers into the vector, because a later
  // push_back could move them.
  std::vector<SEARCH_IPC_INFO> found;
  for (int i = 0; i < 3; ++i) found.push_back(Read(search, i));
  const SEARCH_IPC_INFO* cam = BySerial(found, "CAM0002");
  const SEARCH_IPC_INFO* nvr = BySerial(found, "NVR0003");
  const SEARCH_IPC_INFO* dec = BySerial(found, "DEC0004");
  ASSERT_TRUE(cam && nvr && dec);
  EXPECT_STREQ(cam->szModel, "IPC-RK270");
  EXPECT_STREQ(cam->szIp, "127.0.0.2");
  EXPECT_STREQ(cam->szUser, "admin");
  EXPECT_STREQ(cam->szGateway, "127.0.0.1");
  EXPECT_STREQ(cam->szMask, "255.255.255.0");
  EXPECT_EQ(cam->nVideoPort, 554);
  EXPECT_STREQ(nvr->szModel, "NVR");
  EXPECT_EQ(nvr->nPtzPort, 40001);
  EXPECT_STREQ(dec->szModel, "DCB-RK270");
  for (const auto& f : found) {
    // Every byte of the password stretch is zero: nothing of it travelled.
    for (char c : f.szPassword) ASSERT_EQ(c, '\0');
    // Read prefilled this byte with 0x5a, so a zero here was written by GetDevInfo and the serial
    // is terminated within its field.
    EXPECT_EQ(f.szSerial[sizeof f.szSerial - 1], '\0');
  }

  // Out of range and wrong sizes read nothing.
  unsigned char buf[sizeof(SEARCH_IPC_INFO)] = {};
  // Three devices have the indexes 0 to 2, so 3 is the first one past the end.
  EXPECT_NE(search.GetDevInfo(3, buf, sizeof buf), 0);
  EXPECT_NE(search.GetDevInfo(-1, buf, sizeof buf), 0);
  EXPECT_NE(search.GetDevInfo(0, buf, 4123), 0);
  EXPECT_NE(search.GetDevInfo(0, nullptr, sizeof buf), 0);

  // A new search starts empty.
  LanSearch other(Aimed({}));
  other.StartSearch();
  EXPECT_EQ(other.GetDevCount(), 0);
  other.StopSearch();
}

TEST_F(ThreeDevices, NetworkChangeNeedsTheDevicesPassword) {
  LanSearch search(Aimed(targets_));
  search.StartSearch();
  ASSERT_TRUE(WaitCount(search, 3));
  // The list outlives the stop: the records are still readable and the change requests below still
  // find their device by index.
  search.StopSearch();
  int camIndex = -1;
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(Read(search, i).szSerial, "CAM0002") == 0) camIndex = i;
  ASSERT_GE(camIndex, 0);
  // The record serves two purposes in a request: it carries the new network settings and also the
  // user and password that authorise them.
  SEARCH_IPC_INFO rec = Read(search, camIndex);
  std::strcpy(rec.szIp, "192.168.1.254");
  std::strcpy(rec.szGateway, "192.168.1.1");
  std::strcpy(rec.szMask, "255.255.255.0");
  auto* bytes = reinterpret_cast<unsigned char*>(&rec);

  // As found: no password.
  EXPECT_EQ(search.SetNetParam(camIndex, bytes, sizeof rec), kLanRefused);
  std::strcpy(rec.szPassword, "wrong");
  EXPECT_EQ(search.SetNetParam(camIndex, bytes, sizeof rec), kLanRefused);
  std::strcpy(rec.szUser, "guest");
  std::strcpy(rec.szPassword, "cam-pass");
  // The password is right this time but the user is not, so both have to match.
  EXPECT_EQ(search.SetNetParam(camIndex, bytes, sizeof rec), kLanRefused);
  EXPECT_EQ(search.FactoryRestore(camIndex, bytes, sizeof rec), kLanRefused);
  EXPECT_EQ(devs_[0]->Current().ip, "127.0.0.2");
  // Refused requests are not counted as accepted, and the address above shows that none of them
  // took partial effect.
  EXPECT_EQ(devs_[0]->Accepted(), 0);

  std::strcpy(rec.szUser, "admin");
  std::strcpy(rec.szIp, "192.168.1.300");
  // The credentials are correct by now, so the last octet 300, above 255, is the only reason left
  // for refusal, and it has its own code.
  EXPECT_EQ(search.SetNetParam(camIndex, bytes, sizeof rec), kLanBadValue);
  std::strcpy(rec.szIp, "192.168.1.254");
  EXPECT_EQ(search.SetNetParam(camIndex, bytes, sizeof rec), 0);
  DevSimSettings now = devs_[0]->Current();
  EXPECT_EQ(now.ip, "192.168.1.254");
  EXPECT_EQ(now.gateway, "192.168.1.1");
  // The search is stopped, so this new address comes from the accepted request updating the stored
  // record, not from another probe.
  EXPECT_STREQ(Read(search, camIndex).szIp, "192.168.1.254");
  // The other devices heard the request but it did not name them.
  EXPECT_EQ(devs_[1]->Current().ip, "127.0.0.3");
  EXPECT_EQ(devs_[2]->Current().ip, "127.0.0.4");

  // Factory restore, authenticated, brings the start settings back.
  EXPECT_EQ(search.FactoryRestore(camIndex, bytes, sizeof rec), 0);
  EXPECT_EQ(devs_[0]->Current().ip, "127.0.0.2");
  // One accepted address change plus one accepted restore. The three refused changes, the refused
  // restore and the bad address add nothing.
  EXPECT_EQ(devs_[0]->Accepted(), 2);

  // No such device index, or a silent device.
  EXPECT_EQ(search.SetNetParam(7, bytes, sizeof rec), kLanBadArgument);
  devs_[0]->Stop();
  // The index is still valid, but the responder has stopped, so the request ends without a reply.
  EXPECT_EQ(search.SetNetParam(camIndex, bytes, sizeof rec), kLanNoAnswer);
}

// The search and the change requests are matched by random ids: without a
// random source neither starts, and nothing reaches a device.
TEST_F(ThreeDevices, WithoutARandomSourceNoSearchOrRequestStarts) {
  LanSearch search(Aimed(targets_));
  search.StartSearch();
  ASSERT_TRUE(WaitCount(search, 3));
  search.StopSearch();
  SEARCH_IPC_INFO rec = Read(search, 0);
  std::strcpy(rec.szPassword, "cam-pass");
  auto* bytes = reinterpret_cast<unsigned char*>(&rec);
  // The unary plus turns the captureless lambda into a plain function pointer. This source reports
  // failure on each call, and the previous one is kept so it can be put back.
  const wire::RandomSource before = wire::SetRandomSource(+[](unsigned char*, std::size_t) { return false; });
  // The change request has to come before StartSearch, since even a failed start empties the list
  // and index 0 would then name no device.
  const int changed = search.SetNetParam(0, bytes, sizeof rec);
  const int started = search.StartSearch();
  // Restored before the expectations, so later code gets a working random source whatever they
  // find.
  wire::SetRandomSource(before);
  EXPECT_EQ(started, -1);
  EXPECT_EQ(changed, kLanFailed);
  // The list held three devices before, so the failed start has cleared it.
  EXPECT_EQ(search.GetDevCount(), 0);
  for (const auto& d : devs_) EXPECT_EQ(d->Accepted(), 0);
}

TEST_F(ThreeDevices, RequestsFromTwoThreadsAreServedOneByOne) {
  LanSearch search(Aimed(targets_));
  search.StartSearch();
  ASSERT_TRUE(WaitCount(search, 3));
  std::vector<SEARCH_IPC_INFO> recs;
  for (int i = 0; i < 3; ++i) recs.push_back(Read(search, i));
  // The start value -9 differs from the success code 0, so a slot that no thread wrote fails the
  // check below.
  int results[3] = {-9, -9, -9};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread works on
    // its own copy of a record and writes only its own slot in results, so the test needs no lock.
    threads.emplace_back([&, i] {
      SEARCH_IPC_INFO r = recs[i];
      std::snprintf(r.szIp, sizeof r.szIp, "10.1.1.%d", 250 - i);
      std::strcpy(r.szGateway, "10.1.1.1");
      std::strcpy(r.szPassword, "cam-pass");
      results[i] = search.SetNetParam(i, reinterpret_cast<unsigned char*>(&r), sizeof r);
    });
  }
  for (auto& t : threads) t.join();
  // The search keeps probing during the requests, so replies to both kinds of traffic can arrive
  // at the same time.
  search.StopSearch();
  for (int r : results) EXPECT_EQ(r, 0);
  for (auto& d : devs_) EXPECT_EQ(d->Accepted(), 1);
}

TEST_F(ThreeDevices, StartAndStopFromTwoThreadsAtOnce) {
  LanSearch search(Aimed(targets_));
  std::thread other([&] {
    // These starts fall at unpredictable points among the start and stop pairs of the main thread,
    // so some may hit a search that is already running.
    for (int i = 0; i < 10; ++i) search.StartSearch();
  });
  for (int i = 0; i < 10; ++i) {
    search.StartSearch();
    search.StopSearch();
  }
  other.join();
  // The race may leave the search running or stopped. A start must lead to a full list from either
  // state.
  search.StartSearch();
  EXPECT_TRUE(WaitCount(search, 3));
  search.StopSearch();
}

// A peer on 127.0.0.5 that answers every probe with a fixed datagram.
class RoguePeer {
 public:
  // The socket is bound and its port read back before the thread starts, so the thread and Target
  // both see finished values.
  explicit RoguePeer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.5", &a.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The bind left the port at 0, so the system chose one and getsockname reports which.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // A receive gives up after 100 ms, which lets the loop look at stop_ again. Without the
    // timeout the destructor's join could wait for a datagram that does not come.
    timeval tv{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([this] {
      auto end = std::chrono::steady_clock::now() + 20s;
      char buf[9000];
      while (!stop_ && std::chrono::steady_clock::now() < end) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n <= 0) continue;
        lansearch::Message probe;
        if (!lansearch::Decode(buf, n, probe) || probe.kind != "PROBE") continue;
        // Copied on purpose: the id is written into the copy, and the template keeps its
        // placeholder for the next probe.
        for (std::string r : replies_) {
          // "@ID@" stands for the probe's id, so only the content is wrong.
          auto at = r.find("@ID@");
          if (at != std::string::npos) r.replace(at, 4, *probe.Get("id"));
          ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
        }
      }
    });
  }
  ~RoguePeer() {
    // The flag comes first, then the join, and the socket is closed last, because the thread may
    // still be receiving on it until it ends.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string Target() const { return "127.0.0.5:" + std::to_string(port_); }

 private:
  std::vector<std::string> replies_;
  int fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Builds a complete, valid answer whose id is still the placeholder that RoguePeer replaces. The
// malformed variants are derived from this text.
std::string GoodAnswer(const char* serial) {
  DevSimSettings s = Sim("camera", "127.0.0.5", serial);
  lansearch::Message m;
  m.kind = "ANSWER";
  m.Set("id", "@ID@");
  lansearch::PutIdentity(s.Identity(), m);
  return lansearch::Encode(m);
}

TEST(LanSearchAnswers, MalformedAnswersChangeNothing) {
  std::string good = GoodAnswer("GOOD01");
  // Decodes the good answer, replaces one value and encodes it again, so the result stays well
  // formed and differs from a valid answer in that key alone.
  auto with = [&](const char* key, const std::string& value) {
    lansearch::Message m;
    EXPECT_TRUE(lansearch::Decode(good.data(), good.size(), m));
    m.Set(key, value);
    return lansearch::Encode(m);
  };
  // The entries that keep the placeholder get the right id when sent, so they are not turned down
  // for their id. The one with a foreign id has no placeholder and goes out unchanged.
  std::vector<std::string> bad = {
      "garbage",
      with("serial", std::string(32, 'S')),          // no room for the NUL
      with("model", std::string(600, 'M')),          // longer than any value
      with("vport", "12x"),
      with("auth", "99999999999"),
      with("ip", "300.1.1.1"),
      with("serial", ""),
      good.substr(0, good.size() - 1),               // last line unterminated
      with("id", "not-this-search"),
      good + std::string(9000, 'x') + "\n",          // oversize datagram
      good + "mac=again\n",                          // duplicate key
      good.substr(0, good.find('\n') + 1) + "ip=1.2.3.4\n",  // fields missing
  };
  RoguePeer rogue(bad);
  LanSearch search(Aimed({rogue.Target()}));
  search.StartSearch();
  // At one probe each 200 ms this covers about three rounds, so the whole list is sent more than
  // once.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(search.GetDevCount(), 0);
  search.StopSearch();

  // The same peer with one good answer among them: that one is taken.
  bad.push_back(good);
  RoguePeer mixed(bad);
  LanSearch second(Aimed({mixed.Target()}));
  second.StartSearch();
  ASSERT_TRUE(WaitCount(second, 1));
  // Further rounds repeat the good answer, and the count below must stay at 1.
  std::this_thread::sleep_for(300ms);
  second.StopSearch();
  EXPECT_EQ(second.GetDevCount(), 1);
  EXPECT_STREQ(Read(second, 0).szSerial, "GOOD01");
}

// One side of a raw exchange with a device's responder, from its own port on
// 127.0.34.1.
class Requester {
 public:
  // Port 0 in the bind gives each requester its own source port. The destination address is fixed,
  // so the device under test must be bound to 127.0.34.2.
  explicit Requester(std::uint16_t devicePort) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.34.1", &a.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Two seconds without a reply end the receive, and Ask then returns a message with an empty
    // kind.
    timeval tv{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(devicePort);
    ::inet_pton(AF_INET, "127.0.34.2", &to_.sin_addr);
  }
  ~Requester() { ::close(fd_); }
  // Sends a request and returns the reply (kind empty: none).
  lansearch::Message Ask(const std::string& datagram) {
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    char buf[9000];
    lansearch::Message reply;
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) lansearch::Decode(buf, static_cast<std::size_t>(n), reply);
    return reply;
  }
  // Asks the device named by serial and mac for a nonce tied to this id. An empty string means
  // there was no usable reply.
  std::string Challenge(const DevSimSettings& s, const std::string& id) {
    lansearch::Message m;
    m.kind = "CHALLENGE";
    m.Set("id", id);
    m.Set("serial", s.serial);
    m.Set("mac", s.mac);
    const lansearch::Message r = Ask(lansearch::Encode(m));
    return r.kind == "NONCE" && r.Get("nonce") ? *r.Get("nonce") : std::string();
  }
  // The result code of a signed factory restore with this nonce; -1 without an answer.
  int Restore(const DevSimSettings& s, const std::string& id, const std::string& nonce) {
    lansearch::Message m;
    m.kind = "RESTORE";
    m.Set("id", id);
    m.Set("serial", s.serial);
    m.Set("mac", s.mac);
    m.Set("user", s.user);
    m.Set("nonce", nonce);
    // The nonce is part of the text that gets signed, so the signature covers it along with the id
    // and the user.
    const lansearch::Message r = Ask(lansearch::Sign(lansearch::Encode(m), s.password));
    const std::string* code = r.kind == "RESULT" ? r.Get("code") : nullptr;
    // A code that does not parse as a number gives -1 as well, the same as no answer.
    return code ? lansearch::ParseInt(*code).value_or(-1) : -1;
  }

 private:
  int fd_ = -1;
  sockaddr_in to_{};
};

// Anyone's challenge leaves the operator's pending signed request valid:
// each requester has its own single-use nonce.
TEST(LanSearchNonce, EachRequesterKeepsItsOwnNonce) {
  const DevSimSettings s = Sim("camera", "127.0.34.2", "CAM3402");
  DiscoveryResponder device(s);
  std::string error;
  ASSERT_TRUE(device.Start(error)) << error;
  // Both requesters share one address, so the device can tell them apart only by source port.
  Requester op(device.Port()), other(device.Port());
  const std::string mine = op.Challenge(s, "op1");
  ASSERT_FALSE(mine.empty());
  // Another requester, and another request id of the same port, ask meanwhile.
  EXPECT_FALSE(other.Challenge(s, "x1").empty());
  EXPECT_FALSE(op.Challenge(s, "op2").empty());
  // Two more nonces were issued since this one, and it must still be accepted.
  EXPECT_EQ(op.Restore(s, "op1", mine), lansearch::kResultOk);
  // Single use; and a nonce is good only for the request that asked for it.
  EXPECT_EQ(op.Restore(s, "op1", mine), lansearch::kResultAuthFailed);
  const std::string theirs = other.Challenge(s, "x2");
  // The id matches the one the nonce was issued for and the signature is made with the right
  // password, but the nonce was given to the other port.
  EXPECT_EQ(op.Restore(s, "x2", theirs), lansearch::kResultAuthFailed);
  EXPECT_EQ(device.Accepted(), 1);
}

TEST(LanSearchProto, DecodeIsStrictAndSignaturesBindTheText) {
  lansearch::Message m;
  m.kind = "SETNET";
  m.Set("id", "1");
  // The length is given as 6 to cover the newline, the percent sign and the control byte. Newline
  // ends a line and percent starts an escape in the message text, so both must be escaped to
  // survive the round trip.
  m.Set("user", std::string("a\nb%c\x01", 6));
  std::string text = lansearch::Encode(m);
  lansearch::Message back;
  ASSERT_TRUE(lansearch::Decode(text.data(), text.size(), back));
  EXPECT_EQ(*back.Get("user"), std::string("a\nb%c\x01", 6));

  // In order: no kind, a different version tag, a lower-case kind, a line without an equals sign,
  // a cut-off escape, an escaped NUL, an upper-case key and a raw carriage return.
  const char* bad[] = {"QJLS1 \n", "QJLS2 PROBE\n", "QJLS1 probe\n", "QJLS1 PROBE\nid\n",
                       "QJLS1 PROBE\nid=%4\n", "QJLS1 PROBE\nid=%00\n", "QJLS1 PROBE\nID=1\n",
                       "QJLS1 PROBE\nid=a\rb\n"};
  for (const char* b : bad) EXPECT_FALSE(lansearch::Decode(b, std::strlen(b), back)) << b;
  std::string many = "QJLS1 PROBE\n";
  // Each of the 40 lines is valid and has its own key, so only their number can make the decode
  // fail.
  for (int i = 0; i < 40; ++i) many += "k" + std::to_string(i) + "=v\n";
  EXPECT_FALSE(lansearch::Decode(many.data(), many.size(), back));

  std::string signedText = lansearch::Sign(text, "secret");
  EXPECT_TRUE(lansearch::Verify(signedText.data(), signedText.size(), "secret"));
  EXPECT_FALSE(lansearch::Verify(signedText.data(), signedText.size(), "Secret"));
  std::string tampered = signedText;
  // The offset is found in the unsigned text but used in the signed one, which relies on Sign
  // leaving the message at the front. It turns id=1 into id=2.
  tampered[text.find("id=1") + 3] = '2';
  EXPECT_FALSE(lansearch::Verify(tampered.data(), tampered.size(), "secret"));
}

TEST(LocalNet, RoutesResolverAndSuggestion) {
  // Laid out like the Linux route table, with addresses as little-endian hex: 0101A8C0 is read
  // from its last byte as C0 A8 01 01, or 192.168.1.1. The default route is the line with
  // destination 00000000.
  const std::string route =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  EXPECT_EQ(lansearch::DefaultGateway(route), "192.168.1.1");
  EXPECT_EQ(lansearch::DefaultGateway("Iface\n"), "");
  // Cutting at the last eth0 leaves only the subnet route, which has no gateway to offer.
  EXPECT_EQ(lansearch::DefaultGateway(route.substr(0, route.rfind("eth0"))), "");

  auto dns = lansearch::NameServers("# x\nsearch lan\nnameserver 10.0.0.53\nnameserver fe80::1\nnameserver 8.8.4.4\n");
  // The IPv6 server is skipped, so two of the three entries remain, in file order.
  ASSERT_EQ(dns.size(), 2u);
  EXPECT_EQ(dns[0], "10.0.0.53");
  EXPECT_EQ(dns[1], "8.8.4.4");

  std::vector<lansearch::LocalInterface> ifs = {{"192.168.1.254", "255.255.255.0"}};
  // The suggestion counts down from the top of the subnet: .254 is the PC's own, .253 is listed as
  // used, so .252 is the first one free.
  EXPECT_EQ(lansearch::SuggestFreeIp(ifs, {"192.168.1.253"}), "192.168.1.252");
  EXPECT_EQ(lansearch::SuggestFreeIp({}, {}), "");

  // A writable array is needed because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/qj_localnet_XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  std::string routePath = std::string(dir) + "/route", resolvPath = std::string(dir) + "/resolv.conf";
  std::FILE* f = std::fopen(routePath.c_str(), "w");
  std::fputs(route.c_str(), f);
  std::fclose(f);
  f = std::fopen(resolvPath.c_str(), "w");
  std::fputs("nameserver 192.168.1.1\n", f);
  std::fclose(f);
  LanSearchOptions o = Aimed({});
  o.routePath = routePath;
  o.resolvPath = resolvPath;
  o.interfaces = [] { return std::vector<lansearch::LocalInterface>{{"192.168.1.20", "255.255.255.0"}}; };
  LanSearch search(o);
  EXPECT_EQ(search.GetLocalNetParam(kLocalNetMask), "255.255.255.0");
  EXPECT_EQ(search.GetLocalNetParam(kLocalNetGateway), "192.168.1.1");
  EXPECT_EQ(search.GetLocalNetParam(kLocalNetDns1), "192.168.1.1");
  // The resolver file names a single server, so the second one is empty.
  EXPECT_EQ(search.GetLocalNetParam(kLocalNetDns2), "");
  EXPECT_EQ(search.GetLocalNetParam(9), "");
  // The PC itself holds .20 here, so the top address .254 is free.
  EXPECT_EQ(search.GetFreeIp(), "192.168.1.254");
  o.freeIp = [] { return std::string("192.168.1.77"); };
  // A new LanSearch is built because the option was set after the first one was constructed. The
  // callback's address takes the place of the computed .254.
  EXPECT_EQ(LanSearch(o).GetFreeIp(), "192.168.1.77");
  // The files go first, since rmdir removes only an empty directory.
  std::remove(routePath.c_str());
  std::remove(resolvPath.c_str());
  ::rmdir(dir);
}

TEST(DevSim, ProgramAnswersFromItsSettingsFileAndEndsByItself) {
  const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
  ASSERT_TRUE(bin);
  char dir[] = "/tmp/qj_devsim_XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  std::string conf = std::string(dir) + "/dvs.conf";
  std::FILE* f = std::fopen(conf.c_str(), "w");
  std::fputs("# a video server\ntype = dvs\nserial = DVS0006\npassword = p\nwebport = 8080\n", f);
  std::fclose(f);
  // With exec the shell is replaced by devsim, so pclose waits for the program itself and returns
  // its exit status.
  std::string cmd = std::string("exec '") + bin + "/bin/devsim' --config '" + conf +
                    "' --bind 127.0.0.6 --port 0 --ptzport 0 --lifetime 2";
  auto start = std::chrono::steady_clock::now();
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char line[128] = {};
  // Waits until the program prints its first line, which carries the port the system chose for
  // port 0.
  ASSERT_TRUE(std::fgets(line, sizeof line, p));
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(line, "devsim 127.0.0.6:%u", &port), 1);
  LanSearch search(Aimed({"127.0.0.6:" + std::to_string(port)}));
  search.StartSearch();
  // The device lives for only two seconds, so it has to be found and answered within that time.
  ASSERT_TRUE(WaitCount(search, 1));
  search.StopSearch();
  SEARCH_IPC_INFO info = Read(search, 0);
  EXPECT_STREQ(info.szSerial, "DVS0006");
  EXPECT_STREQ(info.szModel, "VSB4-RK270");
  EXPECT_EQ(info.nWebPort, 8080);
  // Blocks until the program ends by its own lifetime; 0 means a normal exit.
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // The password is never taken from the command line.
  std::string refused = std::string("'") + bin + "/bin/devsim' --password x --lifetime 1 2>/dev/null";
  EXPECT_NE(std::system(refused.c_str()), 0);
  std::remove(conf.c_str());
  ::rmdir(dir);
}

}  // namespace
