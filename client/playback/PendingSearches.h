// The camera searches the record query page waits for: its own (the newest
// only) and those it sent for parent nodes, each kept with the device and
// the request it went to. An answer is matched by the device that sent it
// and the page and range it names; an answer that matches nothing (a late
// answer of an earlier search, another camera's) is dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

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
};

class PendingSearches {
public:
    void ExpectOwn(const SearchKey& key) { own_ = key; }
    void DropOwn() { own_.reset(); }
    bool WaitingOwn() const { return own_.has_value(); }
    const std::optional<SearchKey>& Own() const { return own_; }
    void AddParent(ParentSearch p) { parents_.push_back(std::move(p)); }
    std::size_t Parents() const { return parents_.size(); }

    enum class Match { kNone, kOwn, kParent };
    // Takes what the answer of a device answers: the oldest parent search of
    // that device and request first, else the page's own. An answer that
    // names no page or range (an old device) matches by the device alone.
    Match Take(int auxPtzId, int page, const std::string& from, const std::string& to, ParentSearch* parent);
    // A failed search of a device (no identity beyond the device): the
    // page's own search of that device, else its oldest parent search.
    Match TakeFailed(int auxPtzId, ParentSearch* parent);

private:
    static bool Fits(const SearchKey& k, int auxPtzId, int page, const std::string& from, const std::string& to);
    std::optional<SearchKey> own_;
    std::deque<ParentSearch> parents_;
};

}  // namespace pb
