/*
 * Dials relays until one answers, then runs a p2p::Pump on that connection in a thread of its own.
 * Frames the pump receives go through OnControl, which either advances the login state or pairs a
 * PTZ answer with a text still waiting for one. SendPtz comes from other threads, so the pump
 * pointer, login state, held texts and waiting count are shared under mutex_. Open must succeed
 * before MediaUrl or SendPtz is of use, and Close ends the thread before the pump is let go.
 */
#include "components/streampull/P2pBridge.h"

#include "components/devctrl/DevProto.h"
#include "components/streampull/StreamPullLog.h"

#include <algorithm>
#include <cctype>

namespace streampull {

P2pBridge::P2pBridge(const std::atomic<bool>& stop, AnswerFn onAnswer, std::function<void()> onEnd)
    : stop_(stop), onAnswer_(std::move(onAnswer)), onEnd_(std::move(onEnd)) {}

P2pBridge::~P2pBridge() { Close(); }

bool P2pBridge::Open(const p2p::Address& address, int timeoutMs, std::string& reason, const Login& login) {
  // One deadline covers the whole list: with 5000 ms given and 3000 spent on the first relay, the
  // second has 2000 left.
  const std::int64_t deadline = p2p::NowMs() + timeoutMs;
  int fd = -1;
  std::string leftover;
  for (const p2p::Server& s : address.servers) {
    std::string why;
    fd = p2p::Dial(s, std::string(p2p::kVersion) + " OPEN " + address.devId, deadline, stop_, why, leftover,
                   &session_);
    if (fd >= 0) {
      relay_ = s;
      break;
    }
    reason += (reason.empty() ? "" : "; ") + s.host + ":" + std::to_string(s.port) + ": " + why;
    if (stop_ || p2p::NowMs() >= deadline) break;
  }
  if (fd < 0) return false;
  path_ = address.path;
  auto pump = std::make_shared<p2p::Pump>(-1, fd, std::move(leftover), [this](std::uint8_t type, const std::string& body) {
    OnControl(type, body);
  });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pump_ = pump;
    devId_ = address.devId;
    if (!login.user.empty() || !login.password.empty()) {
      // The device's nonce first; the texts sent meanwhile wait for the login.
      login_ = login;
      loginState_ = LoginState::kAsking;
      loginDeadlineMs_ = p2p::NowMs() + kLoginWaitMs;
      // An empty login body asks for the nonce. The state is already kAsking and the thread not
      // yet started, so the answer cannot find the login unprepared.
      pump->Send(p2p::kFrameLogin, std::string());
    }
  }
  // The thread holds its own reference to the pump. onEnd_ runs on this thread, so it must not
  // call Close, which would join the thread from within itself.
  thread_ = std::thread([this, pump] {
    // The control link is quiet between PTZ texts: no idle limit; the relay
    // closes it with the session.
    const std::string why = pump->Run(0);
    if (closing_) return;
    Log(kLogWarning, "The relay %s ended a session's control link: %s.", Relay().c_str(), why.c_str());
    if (onEnd_) onEnd_();
  });
  return true;
}

void P2pBridge::OnControl(std::uint8_t type, const std::string& body) {
  std::int32_t result = 0;
  std::string text;
  if (!p2p::AnswerFrame(type) || !p2p::ReadPtzAnswer(body, result, text)) return;
  if (type == p2p::kFrameLoginAnswer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A login answer in any other state falls through and is counted as unasked.
    if (loginState_ == LoginState::kAsking || loginState_ == LoginState::kProving) return OnLoginAnswer(result, text);
  } else if (TakeWaiting()) {
    // TakeWaiting has released mutex_ by now, so the callback may call SendPtz.
    if (onAnswer_) onAnswer_(result, text);
    return;
  }
  if (unasked_++ == 0)
    Log(kLogWarning, "The relay %s brings answers nobody asked for; they are dropped.", Relay().c_str());
}

void P2pBridge::OnLoginAnswer(std::int32_t result, const std::string& text) {
  if (loginState_ == LoginState::kAsking) {
    // The nonce must be 1 to 64 hex digits with result 0; anything else ends the login for good.
    const bool nonce = result == 0 && !text.empty() && text.size() <= 64 &&
                       std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
    if (!nonce) return Refuse("gave no login nonce");
    devproto::Element e;
    e.name = "Login";
    e.attrs = {{"User", login_.user}, {"Digest", devproto::LoginDigest(login_.password, text)}};
    if (!pump_ || !pump_->Send(p2p::kFrameLogin, devproto::MakeElement(e))) return Refuse("could not be sent the login");
    loginState_ = LoginState::kProving;
    return;
  }
  if (result != 0) return Refuse("refused the login");
  loginState_ = LoginState::kIn;
  login_.password.clear();
  // Held texts go out in the order they came; mutex_ is held throughout, so no newer text
  // overtakes them.
  for (; !held_.empty(); held_.pop_front())
    if (pump_ && pump_->Send(p2p::kFramePtz, held_.front()) && waiting_ < static_cast<int>(p2p::Pump::kMaxQueued))
      ++waiting_;
}

void P2pBridge::Refuse(const char* why) {
  loginState_ = LoginState::kRefused;
  login_.password.clear();
  Log(kLogWarning,
      "The device %s %s (user \"%s\", relay %s): PTZ commands on this stream fail (%zu dropped).",
      devId_.c_str(), why, login_.user.c_str(), Relay().c_str(), held_.size());
  held_.clear();
}

std::string P2pBridge::MediaUrl(const std::string& userinfo) const {
  return "rtsp://" + (userinfo.empty() ? std::string() : userinfo + "@") + relay_.host + ":" +
         std::to_string(relay_.port) + p2p::MediaPath(session_, path_);
}

int P2pBridge::SendPtz(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool loggingIn = loginState_ == LoginState::kAsking || loginState_ == LoginState::kProving;
  // No timer watches the login: a late one is noticed only here, at the next text sent.
  if (loggingIn && p2p::NowMs() > loginDeadlineMs_) Refuse("did not answer the login");
  if (loginState_ == LoginState::kRefused) return -1;
  if (loggingIn) {
    if (!pump_ || held_.size() >= p2p::Pump::kMaxQueued) return -1;
    held_.push_back(text);
    return 0;
  }
  // Sending and counting happen under one lock, so even an immediate answer finds its text
  // counted.
  if (!pump_ || !pump_->Send(p2p::kFramePtz, text)) return -1;
  // A device that answers nothing leaves at most a queue's worth waiting.
  if (waiting_ < static_cast<int>(p2p::Pump::kMaxQueued)) ++waiting_;
  return 0;
}

bool P2pBridge::TakeWaiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_ == 0) return false;
  --waiting_;
  return true;
}

void P2pBridge::Close() {
  // Set before Stop, so the ending thread neither logs nor calls onEnd_.
  closing_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pump_) pump_->Stop();
  }
  // Joined without mutex_, which OnControl may need before the thread can finish.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  pump_.reset();  // closes the control connection: the relay ends the session
}

}  // namespace streampull
