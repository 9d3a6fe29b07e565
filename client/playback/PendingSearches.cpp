/*
 * Matches answers, failures and timeouts to the searches still waiting. Each taking call removes
 * what it returns, so one search is settled once and a second answer finds nothing. Parent
 * searches are appended at the back and scanned from the front, which makes the oldest match win.
 */
#include "playback/PendingSearches.h"

#include <algorithm>

namespace pb {

namespace {

// All three must be absent; a range without a page still has to match in full.
bool NamesNoRequest(int page, const std::string& from, const std::string& to)
{
    return page < 0 && from.empty() && to.empty();
}

}  // namespace

bool PendingSearches::Fits(const SearchKey& k, int auxPtzId, int page, const std::string& from,
                           const std::string& to)
{
    if (k.auxPtzId != auxPtzId)
        return false;
    if (NamesNoRequest(page, from, to))
        return true;
    return k.page == page && k.from == from && k.to == to;
}

PendingSearches::Match PendingSearches::Take(int auxPtzId, int page, const std::string& from,
                                             const std::string& to, ParentSearch* parent)
{
    for (auto it = parents_.begin(); it != parents_.end(); ++it)
        if (Fits(it->search.key, auxPtzId, page, from, to)) {
            // A null parent still removes the search; its details are then lost.
            if (parent)
                *parent = std::move(it->search);
            parents_.erase(it);
            return Match::kParent;
        }
    if (own_ && Fits(*own_, auxPtzId, page, from, to)) {
        own_.reset();
        return Match::kOwn;
    }
    return Match::kNone;
}

// Differs from Take only for a failure that names no request: the page's own search goes first.
PendingSearches::Match PendingSearches::TakeFailed(int auxPtzId, int page, const std::string& from,
                                                   const std::string& to, ParentSearch* parent)
{
    if (!NamesNoRequest(page, from, to))
        return Take(auxPtzId, page, from, to, parent);
    if (own_ && own_->auxPtzId == auxPtzId) {
        own_.reset();
        return Match::kOwn;
    }
    return Take(auxPtzId, page, from, to, parent);
}

std::vector<ParentSearch> PendingSearches::TakeExpired(TimePoint now)
{
    std::vector<ParentSearch> out;
    // Deadlines need not rise along the queue, so all of it is checked.
    for (auto it = parents_.begin(); it != parents_.end();)
        if (it->deadline <= now) {
            out.push_back(std::move(it->search));
            it = parents_.erase(it);
        } else {
            ++it;
        }
    return out;
}

std::optional<PendingSearches::TimePoint> PendingSearches::NextDeadline() const
{
    std::optional<TimePoint> next;
    for (const Kept& k : parents_)
        if (!next || k.deadline < *next)
            next = k.deadline;
    return next;
}

}  // namespace pb
