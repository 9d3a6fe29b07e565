// The shared device list (g_lstDevInfo) behind one facade: the look-ups by
// the keys the areas use and the walks that hold the configuration lock.
// New code reaches the device records through it, not through the list and
// g_csConfig by hand.
//
// Threads: the list's structure changes (append, erase, splice) only under
// the lock, and only on the UI thread. So:
// - the look-ups (Find..., Any) and ForEach take no lock: the UI thread, or a
//   caller that already holds Lock();
// - ForEachLocked and CopyFirstLocked hold the lock for the whole walk and
//   may run on any thread; what leaves a locked walk on another thread is a
//   copy, never a record's address.
// A record's address stays valid until that record is erased: across a
// message, a timer or a thread keep its key (DevId and channel, or the
// name), never the pointer.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/ConfigRecords.h"

// The refusal of a name under which another device's files are kept: "%1"
// the name, "%2" that device's label.
inline constexpr unsigned kStrNameSharesFiles = 39216;

class DeviceRegistry {
public:
    DeviceRegistry(std::list<DEV_INFO>& records, CCriticalSection& lock) : records_(records), lock_(lock) {}

    // The registry over g_lstDevInfo and g_csConfig.
    static DeviceRegistry& Shared();

    // The first record whose DevName is exactly name, or null.
    DEV_INFO* FindByName(std::string_view name) const;
    // The last such record (where of two records of one name the later
    // counts), or null.
    DEV_INFO* FindLastByName(std::string_view name) const;
    // A channel's identity is its device (DevId) and its number, never its
    // display name: every recorder calls its channels "Channel-1" and on.
    // The number is CurNVRChannel (0 for a camera or a recorder's own
    // record), and for a video server's channel (CurNVRChannel 0) the
    // digits its name ends in (its records carry no other).
    static int ChannelOf(const DEV_INFO& d);
    // True when a and b are records of one channel.
    static bool SameChannel(const DEV_INFO& a, const DEV_INFO& b);
    // A device's identity is its DevId, which it keeps for its life: no two
    // devices ever share one (a recorder's and a video server's channel
    // records carry their device's). The id a new device takes: wanted when
    // it is free, else wanted followed by the first free "(n)", n from 2. An
    // id is free when no record carries it and no record's file name
    // (app/ChannelFileName.h) starts with it and a '-': a recorder's
    // channels are filed under "<DevId>-<channel's name>", and so never
    // under another device's. The text stays within the DevId field.
    std::string FreeDevId(std::string_view wanted) const;
    // The record of a device other than ownDevId whose file name is
    // fileName, or null. A device whose name or channel would be filed under
    // such a name shares that record's folder and alarm log: it is refused.
    // Every road that names a device refuses such a name with the text
    // kStrNameSharesFiles (the name, the other device's label).
    DEV_INFO* FileNameOwner(std::string_view fileName, std::string_view ownDevId) const;
    // True when a record carries devId.
    bool HasDevId(std::string_view devId) const;
    // The record of a device's channel, or null.
    DEV_INFO* FindChannel(std::string_view devId, int channel) const;
    // The list's record of the channel key is a record (or a copy) of.
    DEV_INFO* FindChannel(const DEV_INFO& key) const;
    // The record of the channel an alarm or a status of a device-control
    // link names: the link's recorder's channel of that number, else the
    // link's own record (a camera, a recorder's own record), or null.
    DEV_INFO* FindLinkChannel(std::int32_t auxPtzId, int channel) const;

    // The first record pred(const DEV_INFO&) accepts, or null.
    template <class Pred>
    DEV_INFO* FindIf(Pred&& pred) const
    {
        for (DEV_INFO& d : records_)
            if (pred(std::as_const(d)))
                return &d;
        return nullptr;
    }
    template <class Pred>
    bool Any(Pred&& pred) const
    {
        return FindIf(std::forward<Pred>(pred)) != nullptr;
    }

    // Calls fn(DEV_INFO&) for each record in order. fn may return void, or
    // bool where false ends the walk. No lock (see above).
    template <class Fn>
    void ForEach(Fn&& fn) const
    {
        for (DEV_INFO& d : records_) {
            if constexpr (std::is_same_v<std::invoke_result_t<Fn&, DEV_INFO&>, bool>) {
                if (!fn(d))
                    return;
            } else {
                fn(d);
            }
        }
    }
    // The same walk holding the lock from the first record to the last (or
    // to the one where fn ends it).
    template <class Fn>
    void ForEachLocked(Fn&& fn) const
    {
        std::lock_guard<CCriticalSection> hold(lock_);
        ForEach(std::forward<Fn>(fn));
    }
    // A copy of the first record pred accepts, taken under the lock.
    template <class Pred>
    std::optional<DEV_INFO> CopyFirstLocked(Pred&& pred) const
    {
        std::lock_guard<CCriticalSection> hold(lock_);
        if (const DEV_INFO* d = FindIf(std::forward<Pred>(pred)))
            return *d;
        return std::nullopt;
    }

    // For a caller that changes the list, or walks it together with another
    // shared list under one hold.
    [[nodiscard]] std::unique_lock<CCriticalSection> Lock() const { return std::unique_lock<CCriticalSection>(lock_); }
    std::list<DEV_INFO>& Records() const { return records_; }

private:
    std::list<DEV_INFO>& records_;
    CCriticalSection& lock_;
};
