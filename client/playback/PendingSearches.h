// The camera searches the record query page waits for: its own (the newest
// only) and those it sent for parent nodes, each kept with the device and
// the request it went to. An answer or a failure is matched by the device
// that sent it and the page and range it names; an answer that matches
// nothing (a late answer of an earlier search, another camera's) is dropped.
// A parent's search that nothing answers in time is handed back as expired.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pb {

struct SearchKey {
    int auxPtzId = 0;
    int page = 0;
    std::string from, to;  // as sent, "YYYYMMDD hh:mm:ss"
    bool operator==(const SearchKey&) const = default;
};

// What a parent asked: its request as kept by the node and its connection.
struct ParentSearch {
    SearchKey key;
    std::string request;  // the parent's request (first bytes)
    int requestId = 0;
    int conn = 0;
    int media = 0;
    int source = 0;
    std::string text;  // the request for the page to send; empty when it was sent already
};

class PendingSearches {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    void ExpectOwn(const SearchKey& key) { own_ = key; }
    void DropOwn() { own_.reset(); }
    bool WaitingOwn() const { return own_.has_value(); }
    const std::optional<SearchKey>& Own() const { return own_; }
    // deadline: when the parent is answered "nothing found" if no answer came.
    void AddParent(ParentSearch p, TimePoint deadline) { parents_.push_back({std::move(p), deadline}); }
    std::size_t Parents() const { return parents_.size(); }

    enum class Match { kNone, kOwn, kParent };
    // Takes what the answer of a device answers: the oldest parent search of
    // that device and request first, else the page's own. An answer that
    // names no page or range (an old device) matches by the device alone.
    Match Take(int auxPtzId, int page, const std::string& from, const std::string& to, ParentSearch* parent);
    // A failed search of a device: the search it names, as Take; one that
    // names no page or range takes the page's own search of that device,
    // else its oldest parent search.
    Match TakeFailed(int auxPtzId, int page, const std::string& from, const std::string& to, ParentSearch* parent);
    // Takes the parent searches whose deadline has come, oldest first.
    std::vector<ParentSearch> TakeExpired(TimePoint now);
    // The earliest deadline of the parent searches still waiting.
    std::optional<TimePoint> NextDeadline() const;

private:
    struct Kept {
        ParentSearch search;
        TimePoint deadline;
    };
    static bool Fits(const SearchKey& k, int auxPtzId, int page, const std::string& from, const std::string& to);
    std::optional<SearchKey> own_;
    std::deque<Kept> parents_;
};

}  // namespace pb
