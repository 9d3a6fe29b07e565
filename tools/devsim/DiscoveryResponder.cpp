/*
 * Answers discovery datagrams on a UDP socket from a thread of its own. Start binds the socket and
 * launches Run, which waits for datagrams and passes each to Handle; Stop ends the thread and
 * closes the socket. A change takes two exchanges: CHALLENGE fetches a nonce, then a signed SETNET
 * or RESTORE brings it back from the same address and port with the same id. mutex_ guards the
 * current settings and the pending nonces, while the factory settings never change.
 */
#include "DiscoveryResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "components/blocks/Wire.h"
#include "components/lansearch/LanSearchProto.h"

using lansearch::Message;
using Clock = std::chrono::steady_clock;

namespace {
// A signed request has to arrive within this time of its challenge.
constexpr auto kNonceLife = std::chrono::seconds(10);
// Nonces pending at once; when all are taken (and alive) a new challenge is
// not answered, and the pending ones stay valid.
constexpr std::size_t kMaxPendingNonces = 256;

// "address:port" of a datagram's sender.
std::string Requester(const void* from, unsigned fromLen) {
  if (fromLen < sizeof(sockaddr_in)) return {};
  const auto* a = static_cast<const sockaddr_in*>(from);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
}
}  // namespace

// Members are initialised in the order the class declares them: factory_ copies the argument
// before current_ moves it away. Swapping the two declarations would leave factory_ with emptied
// strings.
DiscoveryResponder::DiscoveryResponder(DevSimSettings settings)
    : factory_(settings), current_(std::move(settings)) {}

// A std::thread destroyed while still joinable ends the program, so the join in Stop has to happen
// here too.
DiscoveryResponder::~DiscoveryResponder() { Stop(); }

bool DiscoveryResponder::Start(std::string& error) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(factory_.port));
  if (::inet_pton(AF_INET, factory_.bind.c_str(), &a.sin_addr) != 1) {
    error = "bad bind address";
    return false;
  }
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    error = "cannot bind " + factory_.bind + ":" + std::to_string(factory_.port);
    if (fd_ >= 0) ::close(fd_);
    // Back to -1, so that a later Stop does not close the same number again.
    fd_ = -1;
    return false;
  }
  // Asks for the address really bound; with port 0 the system has only now picked one.
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Comes last, since Run uses fd_ without a lock.
  thread_ = std::thread(&DiscoveryResponder::Run, this);
  return true;
}

// The order matters: the thread is joined before the socket is closed, so it never polls a closed
// or reused descriptor. The join can take about 100 ms, one poll timeout. Calling it again does
// nothing.
void DiscoveryResponder::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Only waits, looking every 20 ms; it does not ask the thread to stop. Before a successful Start
// it runs the full time and returns false.
bool DiscoveryResponder::WaitEnded(int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!ended_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ended_;
}

DevSimSettings DiscoveryResponder::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

void DiscoveryResponder::Run() {
  const auto end = DevSimEnd(factory_);
  // One byte more than allowed: recvfrom cuts a longer datagram to the buffer without an error,
  // and the extra byte makes it show as too long, so it is dropped instead of being read as a
  // shorter message.
  char buf[lansearch::kMaxDatagram + 1];
  while (!stop_ && Clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    // The timeout makes the loop look at stop_ and the lifetime even when nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0 || static_cast<std::size_t>(n) > lansearch::kMaxDatagram) continue;
    Handle(buf, static_cast<std::size_t>(n), &from, fromLen);
  }
  ended_ = true;
}

// Anything malformed, of an unknown kind or meant for another device gets no reply. The request's
// id is echoed so that the sender can match the answer.
void DiscoveryResponder::Handle(const char* data, std::size_t len, const void* from, unsigned fromLen) {
  Message m;
  if (!lansearch::Decode(data, len, m)) return;
  const std::string* id = m.Get("id");
  if (!id) return;
  Message reply;
  reply.Set("id", *id);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (m.kind == "PROBE") {
      reply.kind = "ANSWER";
      lansearch::PutIdentity(current_.Identity(), reply);
    } else {
      // Requests name the device by serial and MAC; others are not ours.
      const std::string* serial = m.Get("serial");
      const std::string* mac = m.Get("mac");
      if (!serial || !mac || *serial != current_.serial || *mac != current_.mac) return;
      reply.Set("serial", current_.serial);
      const std::string requester = Requester(from, fromLen) + "/" + *id;
      if (m.kind == "CHALLENGE") {
        const auto now = Clock::now();
        // Expired nonces go first, so that they do not count towards the limit below.
        for (auto it = nonces_.begin(); it != nonces_.end();) it = it->second.until <= now ? nonces_.erase(it) : ++it;
        // A requester that already has a nonce may renew it even when the table is full, as that
        // replaces its entry and adds none.
        if (nonces_.size() >= kMaxPendingNonces && !nonces_.count(requester)) return;
        std::optional<std::string> nonce = wire::RandomHex(16);
        if (!nonce) return;  // no challenge that could be guessed; the request goes unanswered
        reply.kind = "NONCE";
        Pending& p = nonces_[requester];
        p.nonce = std::move(*nonce);
        p.until = now + kNonceLife;
        reply.Set("nonce", p.nonce);
      } else if (m.kind == "SETNET" || m.kind == "RESTORE") {
        reply.kind = "RESULT";
        const std::string* nonce = m.Get("nonce");
        const std::string* user = m.Get("user");
        auto pending = nonces_.find(requester);
        // Decided before the entry is erased below. A wrong nonce uses up the pending one as well,
        // so the client needs a new challenge after any failure.
        const bool fresh = pending != nonces_.end() && nonce && *nonce == pending->second.nonce &&
                           Clock::now() < pending->second.until;
        if (pending != nonces_.end()) nonces_.erase(pending);  // single use, whatever the outcome
        // The signature is checked over the datagram as received, not over the decoded fields.
        bool authentic = fresh && user && *user == current_.user && !current_.password.empty() &&
                         lansearch::Verify(data, len, current_.password);
        int code = lansearch::kResultOk;
        if (!authentic) {
          code = lansearch::kResultAuthFailed;
        } else if (m.kind == "RESTORE") {
          current_ = factory_;
        } else {
          // A missing field becomes "?", which fails the checks below, while an empty one stays
          // empty. So an empty dns1 clears that entry, but leaving dns1 out is a bad value.
          auto get = [&](const char* k) { const std::string* v = m.Get(k); return v ? *v : std::string("?"); };
          std::string ip = get("ip"), mask = get("mask"), gw = get("gateway"), d1 = get("dns1"), d2 = get("dns2");
          auto dhcp = lansearch::ParseInt(get("dhcp"));
          bool valid = lansearch::IsIpv4(ip) && lansearch::IsIpv4(mask) && lansearch::IsIpv4(gw) &&
                       (d1.empty() || lansearch::IsIpv4(d1)) && (d2.empty() || lansearch::IsIpv4(d2)) &&
                       dhcp && (*dhcp == 0 || *dhcp == 1);
          // All fields are checked before the first is stored, so a refused change leaves nothing
          // half applied.
          if (!valid) {
            code = lansearch::kResultBadValue;
          } else {
            // Changes only what later probes are told; the socket stays bound to its address.
            current_.ip = ip;
            current_.mask = mask;
            current_.gateway = gw;
            current_.dns1 = d1;
            current_.dns2 = d2;
            current_.dhcp = *dhcp;
          }
        }
        (code == lansearch::kResultOk ? accepted_ : refused_)++;
        reply.Set("code", std::to_string(code));
      } else {
        return;
      }
    }
  }
  // Encoded and sent after the lock is released, so Current does not wait for the network.
  const std::string out = lansearch::Encode(reply);
  ::sendto(fd_, out.data(), out.size(), 0, static_cast<const sockaddr*>(from), fromLen);
}
