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

PendingSearches::Match PendingSearches::Take(int auxPtzId, int page, const std::string& from,
                                             const std::string& to, ParentSearch* parent)
{
    for (auto it = parents_.begin(); it != parents_.end(); ++it)
        if (Fits(it->key, auxPtzId, page, from, to)) {
            if (parent)
                *parent = std::move(*it);
            parents_.erase(it);
            return Match::kParent;
        }
    if (own_ && Fits(*own_, auxPtzId, page, from, to)) {
        own_.reset();
        return Match::kOwn;
    }
    return Match::kNone;
}

PendingSearches::Match PendingSearches::TakeFailed(int auxPtzId, ParentSearch* parent)
{
    if (own_ && own_->auxPtzId == auxPtzId) {
        own_.reset();
        return Match::kOwn;
    }
    for (auto it = parents_.begin(); it != parents_.end(); ++it)
        if (it->key.auxPtzId == auxPtzId) {
            if (parent)
                *parent = std::move(*it);
            parents_.erase(it);
            return Match::kParent;
        }
    return Match::kNone;
}

}  // namespace pb
