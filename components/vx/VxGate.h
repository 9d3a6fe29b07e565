#pragma once
// The sessions whose data callbacks may run: a session is opened when the
// application asks for its data and closed when it ends it. Close returns
// only when no callback of that session is still running, so the
// application may free the callback's context right after.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace vx {

class CallbackGate {
 public:
  struct Entry {
    void* fn = nullptr;       // a session's own callback (live), or null
    void* context = nullptr;
  };
  void Open(const std::string& tag) { Open(tag, Entry{}); }
  void Open(const std::string& tag, Entry e);
  bool IsOpen(const std::string& tag) const;
  // Runs fn with the session's entry while the session is open.
  bool Run(const std::string& tag, const std::function<void(const Entry&)>& fn);
  // Closes the session and waits for its running callback (unless called
  // from that callback).
  void Close(const std::string& tag);
  // Closes every session whose tag starts with prefix.
  void CloseAll(const std::string& prefix);

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, Entry> open_;
  std::string running_;
  std::thread::id runner_;
};

}  // namespace vx
