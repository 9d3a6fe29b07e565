// When a child server reports the state of an item that no kept list holds,
// this node asks the servers' lists again: a node that logged in to a middle
// node before the middle had its own child's list, or that missed a change
// of it, catches up. Each such channel asks once until a list changes (a
// device the lists never show, one skipped as this node's own for example,
// asks no more), and the asks come at most once a window: the first at
// once, those that follow within a window once when it ends. A child that
// floods states of items it never lists thus costs one list a window.
// UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class VssListAsks {
public:
    static constexpr std::uint64_t kWindowMs = 10000;
    // Channels remembered as asked for; past this many, each one asks again
    // (within the window's bound).
    static constexpr std::size_t kRememberedChannels = 4096;

    // Reports of no kept item at nowMs, by channel ("MAC:address/channel").
    // 0: ask now (counted as asked); n > 0: ask in n ms (the caller arms a
    // timer and calls Asked when it fires); nullopt: nothing to ask now
    // (those channels asked already, or an ask is armed).
    std::optional<std::uint64_t> Unknown(std::uint64_t nowMs, const std::vector<std::string>& channels);
    // The armed ask was made at nowMs.
    void Asked(std::uint64_t nowMs);
    // A server's list changed (arrived, lists other items, or went): every
    // channel may ask again.
    void ListsChanged() { asked_.clear(); }

private:
    std::unordered_set<std::string> asked_;  // channels that asked since the lists last changed
    bool askedOnce_ = false;                 // an ask was made (lastMs_ holds when)
    bool armed_ = false;                     // an ask waits for the window's end
    std::uint64_t lastMs_ = 0;
};
