/*
 * Carries out the page's operations on the shared device, group and record scheme lists and brings
 * the other pages along through the host. An operation checks its input first and returns a text
 * number when it refuses. A new record passes through AddDevChannel, which equips, registers and
 * then lists it; a leaving one passes through ReleaseWhere, which unlists it under g_csConfig and
 * stops its streams after the lock is released. ModifyDevice joins the two when the connection
 * changed and otherwise hands over to RenameDevice. Names that fail registration gather in
 * failed_, which AddDevice and ModifyDevice clear at their start.
 */
#include "admin/DeviceAdmin.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>

#include "admin/DevPageStrings.h"
#include "admin/DevicePageHost.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/DevInfoFile.h"
#include "app/DeviceLabel.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/RecInfoFile.h"
#include "components/devctrl/IDeviceControl.h"
#include "live/PatrolInfo.h"
#include "live/PatrolText.h"
#include "record/RecSchemeRules.h"

using namespace devpage;

namespace {

// Returns a pointer into g_lstDevGroupInfo itself, so writing through it changes the list, and it
// dangles once that group is removed. The comparison is exact, upper and lower case included.
DEV_GROUP_INFO* FindGroup(const std::string& name)
{
    for (DEV_GROUP_INFO& g : g_lstDevGroupInfo)
        if (name == g.GroupName)
            return &g;
    return nullptr;
}

bool HasHash(const std::string& s) { return s.find('#') != std::string::npos; }

char LastChar(const char* s)
{
    // The length test keeps n - 1 from wrapping round for an empty name.
    const std::size_t n = std::strlen(s);
    return n ? s[n - 1] : '\0';
}

// What a pane that showed old reopens: the new record of the same channel;
// a recorder's channel keeps its own record with the recorder's new address
// (its new channel records come from the recorder's channel list).
DEV_INFO ReopenRecord(const DEV_INFO& old, const std::vector<DEV_INFO>& fresh)
{
    for (const DEV_INFO& ch : fresh) {
        // Channels of a video server are paired by the last character of their names, so an old
        // name ending in 3 takes the new record whose name ends in 3. For other types only an old
        // record with channel 0 matches, and it takes the first new record.
        if (old.DevType == DEV_TYPE_DVS ? LastChar(ch.DevName) == LastChar(old.DevName)
                                        : old.CurNVRChannel == 0)
            return ch;
    }
    DEV_INFO copy = old;
    // Reached when no new record stands for the old channel. front() needs fresh to hold at least
    // one record.
    const DEV_INFO& nvr = fresh.front();
    CopyField(copy.IPAddr, nvr.IPAddr);
    CopyField(copy.LoginName, nvr.LoginName);
    CopyField(copy.LoginPsw, nvr.LoginPsw);
    CopyField(copy.GroupName, nvr.GroupName);
    copy.VideoPort = nvr.VideoPort;
    copy.PtzPort = nvr.PtzPort;
    copy.CfgPort = nvr.CfgPort;
    copy.VisitMod = nvr.VisitMod;
    copy.RtpOverRtsp = nvr.RtpOverRtsp;
    // The copy still carries the old record's running state. Its stream objects are freed when the
    // old record is released, so the ids and pointers must not live on in the record the pane
    // reopens.
    copy.Watching = copy.Recording = 0;
    copy.AuxPtzId = copy.MainStreamId = copy.SubStreamId = 0;
    copy.MainStream = copy.SubStream = nullptr;
    copy.AuxPtz = nullptr;
    copy.AuxPtzEvents = nullptr;
    return copy;
}

}  // namespace

void DeviceAdmin::SaveAndRebuild()
{
    SaveDevInfo();
    host_.RebuildAllDevTrees();
}

UINT DeviceAdmin::AddGroup(const std::string& name)
{
    if (name.empty())
        return kStrInputGroup;
    if (FindGroup(name))
        return kStrGroupExists;
    if (HasHash(name))
        return kStrNoHashChar;
    // Zeroed first, so nType is 0 and DeleteGroup does not take the new group for the default one,
    // which has nType 1.
    DEV_GROUP_INFO g{};
    CopyField(g.GroupName, name.c_str());
    g_lstDevGroupInfo.push_back(g);
    SaveAndRebuild();
    return kStrGroupAdded;
}

UINT DeviceAdmin::DeleteGroup(const std::string& shown)
{
    if (shown.empty())
        return kStrInputGroupToRemove;
    DEV_GROUP_INFO* group = FindGroup(shown);
    if (!group)
        return kStrGroupToRemoveMissing;
    if (group->nType == 1)
        return kStrDefaultGroupFixed;
    // The devices move to the default group, which must be another group:
    // they never keep the name of a group that is gone.
    std::string target;
    // The first choice is a group with nType 1. With groups Default (nType 1) and Yard, deleting
    // Yard gives Default as the target.
    for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo)
        if (g.nType == 1 && shown != g.GroupName) {
            target = g.GroupName;
            break;
        }
    // Without such a group, the first group of another name takes the devices.
    if (target.empty())
        for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo)
            if (shown != g.GroupName) {
                target = g.GroupName;
                break;
            }
    const bool hasDevices = DeviceRegistry::Shared().Any([&](const DEV_INFO& d) { return shown == d.GroupName; });
    // Only a group that still holds devices is refused here. The last group can go when it is
    // empty, and then the loop below finds no device to give an empty group name.
    if (target.empty() && hasDevices)
        return kStrGroupLastRemove;
    {
        // Both changes are made under one lock, so a reader that takes g_csConfig never finds a
        // device naming the removed group.
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (DEV_INFO& d : g_lstDevInfo)
            if (shown == d.GroupName)
                CopyField(d.GroupName, target.c_str());
        g_lstDevGroupInfo.remove_if([&](const DEV_GROUP_INFO& g) { return shown == g.GroupName; });
    }
    SaveAndRebuild();
    return kStrGroupRemoved;
}

UINT DeviceAdmin::ModifyGroup(const std::string& shown, const std::string& newName, std::string& renamed)
{
    if (shown.empty())
        return kStrSelectGroup;
    if (shown == "Default")
        return kStrDefaultGroupFixed;
    if (newName.empty())
        return kStrInputGroupName;
    if (HasHash(newName))
        return kStrNoHashChar;
    // A new name equal to the shown one is refused here too, since the group finds itself.
    if (FindGroup(newName))
        return kStrGroupExists;
    // Checked before any device record is renamed.
    DEV_GROUP_INFO* group = FindGroup(shown);
    if (!group)
        return kStrGroupToModifyMissing;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (DEV_INFO& d : g_lstDevInfo)
            if (shown == d.GroupName)
                CopyField(d.GroupName, newName.c_str());
        CopyField(group->GroupName, newName.c_str());
    }
    SaveAndRebuild();
    // Written on success only; after a refusal the caller's string is as it was.
    renamed = newName;
    return kStrGroupModified;
}

void DeviceAdmin::Register(DEV_INFO& d, bool decoder)
{
    IDeviceControl* ctrl = host_.DeviceControl();
    d.AuxPtzId = 0;
    // The extended call is for records with VisitMod 2 that are not decoders. Without a device
    // control the id stays 0, and the record takes the failure path below.
    if (ctrl)
        d.AuxPtzId = d.VisitMod == 2 && !decoder
                         ? ctrl->AddDeviceEx(d.IPAddr, static_cast<unsigned short>(d.PtzPort), d.LoginName,
                                             d.LoginPsw)
                         : ctrl->AddDevice(d.IPAddr, d.PtzPort, d.LoginName, d.LoginPsw);
    if (d.AuxPtzId < 1) {
        // Not reachable through the device control: it stays off line, and
        // the operator is told which device failed.
        d.Online = 0;
        WriteLog(3, "CSettingDevInfoDlg::AddDevChannel(): registration failed, DevName=%s, AuxPtzId=%ld, ip=%s%s",
                 d.DevName, static_cast<long>(d.AuxPtzId), d.IPAddr, ctrl ? "" : " (no device control)");
        // A failed record is not dropped: AddDevChannel still puts it in the list. failed_ only
        // grows here, so whoever starts a run of adds has to clear it first.
        failed_.emplace_back(d.DevName);
    }
}

// Works on its own copy of the record, so the caller's record does not receive the device control
// id. The order matters: equipping and registration fill in the copy before it enters the list,
// because the list takes a copy of its own and later changes to d would not reach it.
void DeviceAdmin::AddDevChannel(DEV_INFO d, const ChannelSteps& steps, long pos)
{
    const bool decoder = d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_MULTI_DECODER;
    host_.EquipDevice(d, steps.streams);
    if (steps.registered)
        Register(d, decoder);
    IDeviceControl* ctrl = host_.DeviceControl();
    // Time can be set only on a registered device, so a failed registration skips this step
    // without a further message.
    if (steps.syncTime && ctrl && d.AuxPtzId > 0)
        ctrl->SetSyncTime(d.AuxPtzId, g_nSyncTimeEnable, g_nSyncTimeDiff, g_nSyncTimeInterval);
    WriteLog(6, "CSettingDevInfoDlg::OnBnClickedBtnDevAdd():Add a device channel, DevName=%s, AuxPtzId=%ld, ip=%s, port=%d, name=%s",
             d.DevName, static_cast<long>(d.AuxPtzId), d.IPAddr, d.PtzPort, d.LoginName);
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        auto at = g_lstDevInfo.end();
        // A position from 0 up to the list size is accepted. In a list of 5, pos 2 inserts before
        // the third record and pos 5 appends, as does -1 or a position past the end.
        if (pos >= 0 && pos <= static_cast<long>(g_lstDevInfo.size()))
            at = std::next(g_lstDevInfo.begin(), pos);
        g_lstDevInfo.insert(at, d);
    }
    if (steps.scheme)
        host_.OfferToDefaultScheme(d);
}

bool DeviceAdmin::RefusedForFiles(const DevForm& form, const DEV_INFO* shown)
{
    const DEV_INFO* owner = NameSharesFiles(form, shown);
    // Emptied when there is no clash, so FilesOwner() does not keep the label of an earlier
    // refusal.
    filesOwner_ = owner ? DeviceLabel(*owner) : std::string();
    return owner != nullptr;
}

UINT DeviceAdmin::AddDevice(const DevForm& form)
{
    failed_.clear();
    if (UINT refusal = CheckAddFields(form))
        return refusal;
    if (AddWouldDuplicate(form))
        return kStrDevExists;
    // Last of the checks, because it overwrites filesOwner_; null means that no listed device is
    // being modified.
    if (RefusedForFiles(form, nullptr))
        return kStrNameSharesFiles;
    const std::vector<DEV_INFO> records = RecordsFromForm(form);
    for (const DEV_INFO& d : records) {
        ChannelSteps steps;
        if (d.DevType == DEV_TYPE_DVS) {
            steps.syncTime = false;
        } else if (d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_MULTI_DECODER) {
            // Decoders get no stream objects, time setting or scheme entry, but are still
            // registered.
            steps.streams = steps.syncTime = steps.scheme = false;
        }
        AddDevChannel(d, steps);
    }
    SaveDevInfo();
    host_.CreateDefaultScheme();
    host_.RebuildAllDevTrees();
    host_.NotifyUpdateDeviceList();
    // By now the records are listed and saved in either case. The failure text tells that some are
    // off line, not that the add was undone.
    return failed_.empty() ? kStrDevAdded : kStrRegisterFailed;
}

// Moves the matching records to a local list under the lock, then takes them out of service one by
// one. Returns how many left; 0 means nothing matched, and *firstPos is then untouched.
int DeviceAdmin::ReleaseWhere(const std::function<bool(const DEV_INFO&)>& match, bool firstOnly, bool report,
                              long* firstPos, bool keepPlaces)
{
    std::list<DEV_INFO> gone;
    bool schemes = false;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        long index = 0;
        for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end(); ++index) {
            if (!match(*it)) {
                ++it;
                continue;
            }
            // Set at the first match only, when no record has been taken yet, so it is the place
            // in the list where replacements can go in.
            if (firstPos && gone.empty())
                *firstPos = index;
            const bool more = it->DevType == DEV_TYPE_DVS || it->DevType == DEV_TYPE_NVR;
            // A channel that is gone records in no scheme any more.
            if (!keepPlaces && rec::RemoveChannelFromSchemes(g_lstRecSchemeInfo, *it) > 0)
                schemes = true;
            // The successor is taken before the splice, since afterwards the iterator belongs to
            // gone and would step through that list.
            auto next = std::next(it);
            gone.splice(gone.end(), g_lstDevInfo, it);
            it = next;
            // Cancels the loop's ++index, as the next record has moved up into this place. With A,
            // B, C and B, C matching, B is met at 1 and C at 1 again.
            --index;
            // Records of recorders and video servers do not end the search, so their other
            // channels are found as well. A match of another type ends it.
            if (firstOnly && !more)
                break;
        }
    }
    if (schemes)
        SaveRecInfo();
    // Out of the list: the scheduler no longer sees them, so stopping their
    // streams needs no lock.
    for (DEV_INFO& d : gone) {
        if (d.Watching)
            host_.StopWatch(d, report ? 0 : 1);
        if (d.Recording)
            WriteLog(6, "CSettingDevInfoDlg::ReleaseDevChannel(): stop the recording of DevName=%s", d.DevName);
        host_.RemoveMaintDevice(d.IPAddr);
        host_.ReleaseChannel(d);
        // A device that is being modified keeps its map placements; ModifyDevice renames them
        // later if needed.
        if (!keepPlaces)
            host_.RemoveMapDevice(d);
        if (report)
            host_.ReportChannelGone(d);
    }
    return static_cast<int>(gone.size());
}

UINT DeviceAdmin::DeleteDevice(const DEV_INFO& shown, int typeEntry)
{
    const bool decoder = typeEntry == kTypeDecoder || shown.DevType == DEV_TYPE_MULTI_DECODER;
    if (decoder && shown.DevName[0] && host_.IsDecoderBound(shown))
        return kStrDecoderBusy;
    // An empty id would match every record whose id is empty too, so it is refused before the
    // search.
    if (shown.DevId[0] == '\0')
        return kStrDevToRemoveMissing;
    host_.ClearTvWallSource(shown.DevId);
    const std::string id = shown.DevId;
    // A recorder's or video server's channel records share its id and go
    // with it; a single device goes alone.
    const int n = ReleaseWhere([&](const DEV_INFO& d) { return id == d.DevId; }, true, true);
    if (n == 0)
        return kStrDevToRemoveMissing;
    SaveAndRebuild();
    return kStrDevRemoved;
}

UINT DeviceAdmin::RemoveP2PDevice(const std::string& domain, bool show)
{
    const int n = ReleaseWhere(
        [&](const DEV_INFO& d) { return d.nPltDev != 0 && domain == d.DevDomainName; }, false, true);
    // Without show the result is 0 even if nothing matched, and writing the device file and
    // rebuilding the trees are left to the caller. Scheme changes are already saved by
    // ReleaseWhere.
    if (!show)
        return 0;
    if (n == 0)
        return kStrDevToRemoveMissing;
    SaveAndRebuild();
    return kStrDevRemoved;
}

// Changes the records in place, so streams and registrations go on running. The result is empty
// when no record has the id, but also when records moved to the group and none of them was the
// device's own.
std::optional<DEV_INFO> DeviceAdmin::RenameDevice(const std::string& id, const std::string& group,
                                                  const std::string& name, bool saveDevices)
{
    std::optional<DEV_INFO> own;
    std::string oldName;
    std::vector<DEV_INFO> renamed;
    std::vector<PatrolRename> tours;
    DeviceRegistry::Shared().ForEachLocked([&](DEV_INFO& d) {
        if (id != d.DevId)
            return;
        // Taken before any field changes, to be compared with the text after the rename.
        const std::string tourText = PatrolDeviceKey(d);
        CopyField(d.GroupName, group.c_str());
        // A camera's or a recorder's own record carries the device's name;
        // a video server's channels and a recorder's keep theirs.
        const bool named = d.DevType == DEV_TYPE_IPC || (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0);
        if (named && !own) {
            oldName = d.DevName;
            CopyField(d.DevName, name.c_str());
        }
        if (d.Watching) {
            const int pane = host_.FindMainGridPane(d);
            if (pane >= 0)
                host_.RenamePaneDevice(pane, d.GroupName, d.DevName);
        }
        // Copied after group and name are set, so the caller gets the new values. The first own
        // record wins, and later ones keep their names.
        if (named && !own)
            own = d;
        renamed.push_back(d);
        if (PatrolDeviceKey(d) != tourText)
            tours.push_back({tourText, PatrolDeviceKey(d)});
    });
    if (renamed.empty())
        return std::nullopt;
    // Its scheme copies (saved at once), its placements on the maps, its
    // tour points and its wall monitors follow the new name.
    bool schemes = false;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        schemes = rec::UpdateChannelInSchemes(g_lstRecSchemeInfo, id, oldName, renamed) > 0;
    }
    if (schemes)
        SaveRecInfo();
    if (own && oldName != name) {
        WriteLog(6, "DeviceAdmin::RenameDevice(): DevId=%s, %s is now %s", id.c_str(), oldName.c_str(), name.c_str());
        host_.RenameMapDevice(oldName.c_str(), name.c_str());
        host_.RenameWallDevice(id.c_str(), oldName.c_str(), name.c_str());
    }
    host_.RenameTourPoints(tours);
    if (saveDevices)
        SaveDevInfo();
    host_.RebuildAllDevTrees();
    if (own)
        host_.SelectDevItemByName(name.c_str());
    return own;
}

UINT DeviceAdmin::ModifyDevice(DEV_INFO& shown, const DevForm& f, std::list<REOPEN_PANE>& reopen)
{
    failed_.clear();
    if (f.group.empty() || f.name.empty() || f.address.empty() || f.login.empty())
        return kStrIncompleteConfig;
    if (HasHash(f.name) || HasHash(f.address) || HasHash(f.login))
        return kStrNoHashChar;
    const std::string id = shown.DevId;
    // With the connection unchanged the device is renamed in place and its panes keep playing.
    // Otherwise its records are released and built again, which interrupts its streams.
    if (!ConnectionChanged(shown, f)) {
        if (f.group == shown.GroupName && f.name == shown.DevName)
            return 0;
        // The duplicate check is needed only for a new name; moving a device to another group
        // cannot cause a clash.
        if (f.name != shown.DevName && ModifyWouldDuplicate(shown, f))
            return kStrDevExists;
        if (RefusedForFiles(f, &shown))
            return kStrNameSharesFiles;
        const std::optional<DEV_INFO> own = RenameDevice(id, f.group, f.name, true);
        if (own)
            shown = *own;
        else
            CopyField(shown.GroupName, f.group.c_str());
        host_.NotifyUpdateDeviceList();
        return kStrDevModified;
    }
    // The ports matter only when the records are rebuilt, and a decoder may leave them blank.
    if (f.type != kTypeDecoder && (f.videoPort.empty() || f.ptzPort.empty()))
        return kStrIncompleteConfig;
    const bool decoder = f.type == kTypeDecoder || shown.DevType == DEV_TYPE_MULTI_DECODER;
    if (decoder && host_.IsDecoderBound(shown))
        return kStrDecoderBusy;
    if (ModifyWouldDuplicate(shown, f))
        return kStrDevExists;
    if (RefusedForFiles(f, &shown))
        return kStrNameSharesFiles;
    // Asked before any pane is stopped, so a device that has left the list changes nothing.
    if (!DeviceRegistry::Shared().Any([&](const DEV_INFO& d) { return id == d.DevId; }))
        return kStrDevToModifyMissing;
    // The records are built from the device being modified before it leaves
    // the list.
    const std::vector<DEV_INFO> fresh = ModifiedRecords(shown, f);
    for (DEV_INFO& d : g_lstDevInfo) {
        if (id != d.DevId || !d.Watching)
            continue;
        // The pane is looked up before the watch is stopped, while it still shows the record.
        const int pane = host_.FindMainGridPane(d);
        host_.StopWatch(d, 1);
        // Cleared so that ReleaseWhere does not stop the same watch a second time.
        d.Watching = 0;
        if (pane >= 0)
            reopen.push_back({ReopenRecord(d, fresh), pane});
    }
    // The tours name a recorder's channel by the recorder's address: each
    // channel's text as it was and as it will be (a recorder's channels
    // come back with its login, at its new address).
    std::vector<PatrolRename> tours;
    for (const DEV_INFO& d : g_lstDevInfo) {
        if (id != d.DevId || fresh.empty())
            continue;
        // By default the channel is taken to return with only its address changed. If fresh holds
        // a record for the same channel number, that record gives the new text instead.
        DEV_INFO after = d;
        CopyField(after.IPAddr, fresh.front().IPAddr);
        for (const DEV_INFO& n : fresh)
            if (DeviceRegistry::ChannelOf(n) == DeviceRegistry::ChannelOf(d))
                after = n;
        if (PatrolDeviceKey(after) != PatrolDeviceKey(d))
            tours.push_back({PatrolDeviceKey(d), PatrolDeviceKey(after)});
    }
    long pos = -1;
    const std::string oldName = shown.DevName;
    // Every record with the id goes, and keepPlaces leaves schemes and maps alone for the updates
    // below.
    if (ReleaseWhere([&](const DEV_INFO& d) { return id == d.DevId; }, false, false, &pos, true) == 0)
        return kStrDevToModifyMissing;
    for (const DEV_INFO& d : fresh) {
        ChannelSteps steps;
        // The device is not offered to the default scheme again, since its existing scheme copies
        // are updated below.
        steps.scheme = false;
        steps.syncTime = d.DevType != DEV_TYPE_DVS;
        steps.streams = d.DevType != DEV_TYPE_DECODER && d.DevType != DEV_TYPE_MULTI_DECODER;
        // The new records take over the old place in their order: with pos 3 and two records, they
        // go in at 3 and 4.
        AddDevChannel(d, steps, pos < 0 ? -1 : pos++);
    }
    // The device keeps its places: its scheme copies follow the new
    // connection, and its placements on the maps a name that changed.
    bool schemes = false;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        schemes = rec::UpdateChannelInSchemes(g_lstRecSchemeInfo, id, oldName, fresh) > 0;
    }
    if (schemes)
        SaveRecInfo();
    // A name change is passed on only when the device is a single record.
    if (fresh.size() == 1 && oldName != fresh.front().DevName) {
        host_.RenameMapDevice(oldName.c_str(), fresh.front().DevName);
        host_.RenameWallDevice(id.c_str(), oldName.c_str(), fresh.front().DevName);
    }
    host_.RenameTourPoints(tours);
    if (fresh.size() == 1) {
        // Read back from the list, not from fresh: AddDevChannel worked on copies, so only the
        // listed record has the new device control id and on-line state.
        for (const DEV_INFO& d : g_lstDevInfo)
            if (std::strcmp(d.DevName, fresh.front().DevName) == 0 && id == d.DevId)
                shown = d;
    }
    host_.RebuildAllDevTrees();
    SaveDevInfo();
    host_.NotifyUpdateDeviceList();
    return failed_.empty() ? kStrDevModified : kStrRegisterFailed;
}
