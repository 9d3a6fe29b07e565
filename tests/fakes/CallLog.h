#pragma once
// The recording side of every fake: each call is logged as one line
// "Name(arg, arg, ...)" (texts quoted, null texts as null, blocks as
// "<n bytes>"), and a test may set the answer a call returns.

#include <cstddef>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace fakes {

// A block argument, logged by its size only.
struct Bytes {
  int len;
};

inline void AppendArg(std::ostringstream& os, const char* s) {
  if (s)
    os << '"' << s << '"';
  else
    os << "null";
}
inline void AppendArg(std::ostringstream& os, const std::string& s) { AppendArg(os, s.c_str()); }
inline void AppendArg(std::ostringstream& os, Bytes b) { os << '<' << b.len << " bytes>"; }
inline void AppendArg(std::ostringstream& os, std::nullptr_t) { os << "null"; }
template <class T>
void AppendArg(std::ostringstream& os, const T& v) {
  os << v;
}

class CallLog {
 public:
  template <class... A>
  void Add(const char* name, const A&... args) {
    std::ostringstream os;
    os << name << '(';
    bool first = true;
    ((os << (first ? "" : ", "), AppendArg(os, args), first = false), ...);
    os << ')';
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(os.str());
  }

  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Calls whose name (text before '(') is name.
  std::vector<std::string> CallsOf(const std::string& name) const {
    std::vector<std::string> out;
    for (auto& c : Calls())
      if (c.compare(0, name.size() + 1, name + "(") == 0) out.push_back(c);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

  // The answer of a call: the value a test set for name, else fallback.
  void SetAnswer(const std::string& name, long value) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[name] = value;
  }
  long Answer(const std::string& name, long fallback) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = answers_.find(name);
    return it == answers_.end() ? fallback : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, long> answers_;
};

}  // namespace fakes
