// The camera searches the record query page waits for: its own (the newest
// only) and those it sent for parent nodes, each kept with the device and
// the request it went to. An answer is matched by the device that sent it
// and the page and range it names; an answer that matches nothing (a late
// answer of an earlier search, another camera's) is dropped.
//
// A device link answers only the newest record search it was sent, so a
// parent's search goes to its device only while nothing else is asked of it,
// and the page's own search waits while a parent's is on its way: every
// parent hears the answer to its own search.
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
    std::string text;   // the request to send; empty when it was sent already
    bool sent = false;
};

class PendingSearches {
public:
    void ExpectOwn(const SearchKey& key) { own_ = key; }
    void DropOwn() { own_.reset(); }
    bool WaitingOwn() const { return own_.has_value(); }
    const std::optional<SearchKey>& Own() const { return own_; }
    void AddParent(ParentSearch p);
    std::size_t Parents() const { return parents_.size(); }

    // A parent's search is on its way to the device.
    bool ParentInFlight(int auxPtzId) const;
    // The page's own search is on its way to the device.
    bool OwnInFlight(int auxPtzId) const { return own_ && own_->auxPtzId == auxPtzId; }
    // The next parent search that may go to the device now (marked sent), or
    // null while the device is busy or nobody waits.
    ParentSearch* NextToSend(int auxPtzId);
    // A parent search that could not be sent: taken off.
    ParentSearch TakeUnsent(ParentSearch* p);

    // The page's own search held back while a parent's is on its way.
    struct Deferred {
        SearchKey key;
        std::string text;
    };
    void DeferOwn(Deferred d) { deferred_ = std::move(d); }
    std::optional<Deferred> TakeDeferred(int auxPtzId);
    bool OwnDeferred() const { return deferred_.has_value(); }
    void DropDeferred() { deferred_.reset(); }

    enum class Match { kNone, kOwn, kParent };
    // Takes what the answer of a device answers: the oldest parent search of
    // that device and request first, else one on its way to that device
    // (nothing else can be), else the page's own. An answer that names no
    // page or range (an old device) matches by the device alone.
    Match Take(int auxPtzId, int page, const std::string& from, const std::string& to, ParentSearch* parent);
    // A failed search of a device (no identity beyond the device): a parent
    // search on its way to it, else the page's own search of that device.
    Match TakeFailed(int auxPtzId, ParentSearch* parent);

private:
    static bool Fits(const SearchKey& k, int auxPtzId, int page, const std::string& from, const std::string& to);
    std::optional<SearchKey> own_;
    std::deque<ParentSearch> parents_;
    std::optional<Deferred> deferred_;
};

}  // namespace pb
