#include "playback/PendingSearches.h"

namespace pb {

bool PendingSearches::Fits(const SearchKey& k, int auxPtzId, int page, const std::string& from,
                           const std::string& to)
{
    if (k.auxPtzId != auxPtzId)
        return false;
    if (page < 0 && from.empty() && to.empty())
        return true;
    return k.page == page && k.from == from && k.to == to;
}

void PendingSearches::AddParent(ParentSearch p)
{
    p.sent = p.text.empty();
    parents_.push_back(std::move(p));
}

bool PendingSearches::ParentInFlight(int auxPtzId) const
{
    for (const ParentSearch& p : parents_)
        if (p.sent && p.key.auxPtzId == auxPtzId)
            return true;
    return false;
}

ParentSearch* PendingSearches::NextToSend(int auxPtzId)
{
    if (ParentInFlight(auxPtzId) || OwnInFlight(auxPtzId))
        return nullptr;
    for (ParentSearch& p : parents_)
        if (!p.sent && p.key.auxPtzId == auxPtzId) {
            p.sent = true;
            return &p;
        }
    return nullptr;
}

ParentSearch PendingSearches::TakeUnsent(ParentSearch* p)
{
    ParentSearch out;
    for (auto it = parents_.begin(); it != parents_.end(); ++it)
        if (&*it == p) {
            out = std::move(*it);
            parents_.erase(it);
            break;
        }
    return out;
}

std::optional<PendingSearches::Deferred> PendingSearches::TakeDeferred(int auxPtzId)
{
    if (!deferred_ || deferred_->key.auxPtzId != auxPtzId)
        return std::nullopt;
    std::optional<Deferred> d = std::move(deferred_);
    deferred_.reset();
    return d;
}

PendingSearches::Match PendingSearches::Take(int auxPtzId, int page, const std::string& from,
                                             const std::string& to, ParentSearch* parent)
{
    auto take = [&](std::deque<ParentSearch>::iterator it) {
        if (parent)
            *parent = std::move(*it);
        parents_.erase(it);
        return Match::kParent;
    };
    for (auto it = parents_.begin(); it != parents_.end(); ++it)
        if (it->sent && Fits(it->key, auxPtzId, page, from, to))
            return take(it);
    for (auto it = parents_.begin(); it != parents_.end(); ++it)
        if (it->sent && it->key.auxPtzId == auxPtzId)
            return take(it);
    if (own_ && Fits(*own_, auxPtzId, page, from, to)) {
        own_.reset();
        return Match::kOwn;
    }
    return Match::kNone;
}

PendingSearches::Match PendingSearches::TakeFailed(int auxPtzId, ParentSearch* parent)
{
    for (auto it = parents_.begin(); it != parents_.end(); ++it)
        if (it->sent && it->key.auxPtzId == auxPtzId) {
            if (parent)
                *parent = std::move(*it);
            parents_.erase(it);
            return Match::kParent;
        }
    if (own_ && own_->auxPtzId == auxPtzId) {
        own_.reset();
        return Match::kOwn;
    }
    return Match::kNone;
}

}  // namespace pb
