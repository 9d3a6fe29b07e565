/*
 * Turns the scheme form into a REC_SCHEME_INFO or an error message, builds the default scheme, and
 * keeps the channel copies inside schemes in step with the devices. Both form checks stop at the
 * first broken rule, then hand over to ReadRest, which builds the scheme and uses IsTimeConflict
 * to test each channel against the stored schemes. Schemes hold whole DEV_INFO copies, so a
 * removed or edited device has to be carried into each of them. Nothing here takes a lock, so the
 * caller must guard the lists it passes.
 */
#include "record/RecSchemeRules.h"

#include <cstdlib>
#include <cstring>

#include "app/DeviceRegistry.h"
#include "app/StrFunc.h"
#include "platform/StringTable.h"
#include "record/RecSchemeFields.h"
#include "record/StorageSpace.h"

namespace rec {

// CheckFormForModify compares against this text to refuse renaming the default scheme.
const char kDefaultSchemeName[] = "Default Strategy";

namespace {

// Cuts at N - 1 bytes and zero-fills the rest, so the field is always terminated.
template <std::size_t N>
void SetText(char (&dst)[N], const std::string& src)
{
  std::memset(dst, 0, N);
  std::memcpy(dst, src.data(), std::min(src.size(), N - 1));
}

QString Wide(const char* gbk)
{
  QString w;
  AnsiToWide(gbk, w);
  return w;
}

// A null scheme marks the failure; the id and its loaded text say why.
FormCheck Fail(UINT id) { return FormCheck{nullptr, id, LoadStr(id)}; }

bool Blank(const std::string& s) { return s.empty(); }

// Text without leading digits gives 0, and "12x" gives 12. An empty detection time is therefore
// refused as below the minimum.
int Number(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }

// Rules 5 to 8 of Add (6 of Modify): fields, segments, channels. A channel
// meets its own copies in other schemes (same device and number; recorders
// share channel names). Schemes named `skip` are left out of the check.
FormCheck ReadRest(const SchemeForm& form, const std::list<REC_SCHEME_INFO*>& stored, int loginType,
                   const std::string& skip)
{
  auto s = std::make_unique<REC_SCHEME_INFO>();
  SetText(s->SchemeName, form.name);
  SetText(s->StoragePath1, form.paths[0]);
  SetText(s->StoragePath2, form.paths[1]);
  SetText(s->StoragePath3, form.paths[2]);
  s->SaveDate = Number(form.keepDays);
  s->RecFileTime = form.fileMinutes * 60;
  s->DetRecTime = Number(form.detectSeconds);
  s->OnOff = form.onOff;
  s->StorageScheme = form.storageScheme;
  s->StartType = form.startType;
  s->RecAudio = form.recAudio;
  s->RecStreamType = loginType != 0 ? 0 : form.recStreamType;
  s->PreRecTime = form.preRecSeconds;
  for (int n = 0; n < 7; ++n) {
    const SchemeForm::Row& r = form.rows[n];
    if (!r.checked) continue;
    // A segment cannot run past midnight: 23:00 to 01:00 is 82800 against 3600 and is refused with
    // its row number in the message. Equal times pass.
    if (SecondsOfDay(r.start) > SecondsOfDay(r.end)) {
      FormCheck f{nullptr, 783, QString("%1%2:%3").arg(LoadStr(750)).arg(n + 1).arg(LoadStr(783))};
      return f;
    }
    REC_TIME_INFO t{};
    // Holds the row number, not a length. It starts at 1 because the scheduler takes segment 0 as
    // "any segment" when it stops a recording.
    t.TimeDuration = n + 1;
    // Index 0 becomes day 1, and index 7 becomes 8, which counts as every day.
    t.DayOfWeek = r.dayIndex + 1;
    t.StartTime = r.start;
    t.EndTime = r.end;
    s->lstTimeInfo.push_back(t);
  }
  if (s->lstTimeInfo.empty()) return Fail(795);
  for (const DEV_INFO* d : form.channels) {
    if (!d) continue;
    for (const REC_SCHEME_INFO* x : stored) {
      // Leaves out the scheme being edited, under its old name and under its new one, or it would
      // clash with its own stored segments.
      if (!x || skip == x->SchemeName || form.name == x->SchemeName) continue;
      for (const DEV_INFO& c : x->lstDevInfo) {
        if (!DeviceRegistry::SameChannel(c, *d)) continue;
        // Whether the stored scheme is switched on makes no difference: one that is off still
        // blocks the time.
        if (IsTimeConflict(*x, *s) == -1)
          return FormCheck{nullptr, 784, QString("%1 %2").arg(Wide(d->DevName), LoadStr(784))};
      }
    }
    s->lstDevInfo.push_back(*d);
  }
  return FormCheck{std::move(s), 0, {}};
}

bool DetectOutOfRange(const SchemeForm& form)
{
  const int v = Number(form.detectSeconds);
  // Both 10 and 600 are accepted.
  return v < 10 || v > 600;
}

}  // namespace

bool HasFreeSpace(const std::string& path)
{
  std::uint64_t bytes = 0;
  // An empty path or a failed reading counts as having no space.
  if (path.empty() || !CurrentStorageProbe().FreeBytes(path, bytes)) return false;
  return WholeGiB(bytes) >= kMinFreeGiB;
}

// Returns -1 as soon as one pair of segments overlaps on a common day, else 0. Day 8 shares a day
// with each other day.
int IsTimeConflict(const REC_SCHEME_INFO& stored, const REC_SCHEME_INFO& fresh)
{
  for (const REC_TIME_INFO& a : stored.lstTimeInfo) {
    for (const REC_TIME_INFO& b : fresh.lstTimeInfo) {
      if (!(a.DayOfWeek == b.DayOfWeek || a.DayOfWeek == 8 || b.DayOfWeek == 8)) continue;
      const int as = SecondsOfDay(a.StartTime), ae = SecondsOfDay(a.EndTime);
      const int bs = SecondsOfDay(b.StartTime), be = SecondsOfDay(b.EndTime);
      // The new start lies in the stored segment, or the new end does, or the new segment covers
      // the stored one. Ends are included, so 08:00-12:00 and 12:00-13:00 clash, while a start at
      // 12:00:01 does not.
      if ((as <= bs && bs <= ae) || (as <= be && be <= ae) || (bs <= as && be >= ae)) return -1;
    }
  }
  return 0;
}

std::unique_ptr<REC_SCHEME_INFO> BuildDefaultScheme(const std::list<DEV_INFO>& devices,
                                                    const std::vector<std::string>& usableFolders, int loginType,
                                                    const std::string& name)
{
  auto s = std::make_unique<REC_SCHEME_INFO>();
  SetText(s->SchemeName, name);
  char* paths[] = {s->StoragePath1, s->StoragePath2, s->StoragePath3};
  for (std::size_t i = 0; i < 3 && i < usableFolders.size(); ++i) {
    // Folders beyond the third are ignored, and paths without a folder stay empty. The size is
    // taken from StoragePath1 because paths[i] is just a pointer.
    std::memset(paths[i], 0, sizeof s->StoragePath1);
    std::memcpy(paths[i], usableFolders[i].data(), std::min(usableFolders[i].size(), sizeof s->StoragePath1 - 1));
  }
  s->SaveDate = 0;
  s->StorageScheme = 1;
  // The default scheme starts switched off.
  s->OnOff = 0;
  s->PreRecTime = 5;
  s->RecFileTime = 1800;
  s->RecAudio = 0;
  s->RecStreamType = loginType != 0 ? 0 : 1;
  s->StartType = 0;
  s->DetRecTime = 60;
  REC_TIME_INFO t{};
  t.TimeDuration = 1;
  // One segment for every day, from the first to the last second of it.
  t.DayOfWeek = 8;
  t.StartTime = OleTime::FromTimeOfDay(0, 0, 0);
  t.EndTime = OleTime::FromTimeOfDay(23, 59, 59);
  s->lstTimeInfo.push_back(t);
  for (const DEV_INFO& d : devices)
    if (BelongsInDefaultScheme(d)) s->lstDevInfo.push_back(d);
  return s;
}

bool BelongsInDefaultScheme(const DEV_INFO& d)
{
  if (d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_MULTI_DECODER) return false;
  // An NVR record goes in only when it has a nonzero channel number.
  return !(d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0);
}

// Matches on device id and name together and returns how many copies were removed over all
// schemes.
int RemoveChannelFromSchemes(const std::list<REC_SCHEME_INFO*>& schemes, const DEV_INFO& d)
{
  int n = 0;
  for (REC_SCHEME_INFO* s : schemes) {
    if (!s) continue;
    n += static_cast<int>(s->lstDevInfo.remove_if([&](const DEV_INFO& c) {
      return std::strcmp(c.DevId, d.DevId) == 0 && std::strcmp(c.DevName, d.DevName) == 0;
    }));
  }
  return n;
}

// Adds to fresh the stored channels that are in neither list. With A, B, C stored, A, B live and A
// in fresh, C is kept because no live record stands for it, while B stays out. Since fresh is
// searched as it grows, a channel stored twice is added once.
void KeepPendingChannels(const std::list<DEV_INFO>& stored, const std::list<DEV_INFO>& live,
                         std::list<DEV_INFO>& fresh)
{
  auto same = [](const DEV_INFO& a, const DEV_INFO& b) {
    return std::strcmp(a.DevName, b.DevName) == 0 && std::strcmp(a.DevId, b.DevId) == 0;
  };
  auto in = [&](const std::list<DEV_INFO>& l, const DEV_INFO& c) {
    for (const DEV_INFO& d : l)
      if (same(d, c)) return true;
    return false;
  };
  for (const DEV_INFO& c : stored)
    if (!in(live, c) && !in(fresh, c)) fresh.push_back(c);
}

// Copies address, login, group and port fields into each scheme copy of the device with oldId, and
// returns how many copies were changed.
int UpdateChannelInSchemes(const std::list<REC_SCHEME_INFO*>& schemes, const std::string& oldId,
                           const std::string& oldName, const std::vector<DEV_INFO>& fresh)
{
  if (fresh.empty()) return 0;
  int n = 0;
  for (REC_SCHEME_INFO* s : schemes) {
    if (!s) continue;
    for (DEV_INFO& c : s->lstDevInfo) {
      if (oldId != c.DevId) continue;
      // A video server's channel by its own record; any other by the device's.
      const DEV_INFO* from = &fresh.front();
      if (c.DevType == DEV_TYPE_DVS) {
        from = nullptr;
        for (const DEV_INFO& f : fresh)
          if (std::strcmp(f.DevName, c.DevName) == 0) from = &f;
        // No fresh record has this channel's name: the copy stays as it is and is not counted.
        if (!from) continue;
      } else if (fresh.size() == 1 && c.DevType != DEV_TYPE_NVR && oldName == c.DevName) {
        // A rename is carried over only when there is a single fresh record and the copy still has
        // the old name; NVR copies keep their own names.
        std::memcpy(c.DevName, from->DevName, sizeof c.DevName);
      }
      std::memcpy(c.IPAddr, from->IPAddr, sizeof c.IPAddr);
      std::memcpy(c.DevSN, from->DevSN, sizeof c.DevSN);
      std::memcpy(c.LoginName, from->LoginName, sizeof c.LoginName);
      std::memcpy(c.LoginPsw, from->LoginPsw, sizeof c.LoginPsw);
      std::memcpy(c.GroupName, from->GroupName, sizeof c.GroupName);
      c.VideoPort = from->VideoPort;
      c.PtzPort = from->PtzPort;
      c.CfgPort = from->CfgPort;
      c.PtzAddr = from->PtzAddr;
      c.VisitMod = from->VisitMod;
      c.RtpOverRtsp = from->RtpOverRtsp;
      ++n;
    }
  }
  return n;
}

// The order of the checks decides which message is shown when several rules are broken.
FormCheck CheckFormForAdd(const SchemeForm& form, const std::list<REC_SCHEME_INFO*>& stored, int loginType)
{
  if (Blank(form.name)) return Fail(787);
  for (const REC_SCHEME_INFO* x : stored)
    if (x && form.name == x->SchemeName) return Fail(788);
  if (Blank(form.paths[0]) && Blank(form.paths[1]) && Blank(form.paths[2])) return Fail(789);
  if (DetectOutOfRange(form)) return Fail(790);
  return ReadRest(form, stored, loginType, std::string());
}

FormCheck CheckFormForModify(const SchemeForm& form, const std::string& shownName,
                             const std::list<REC_SCHEME_INFO*>& stored, int loginType)
{
  if (Blank(form.name)) return Fail(779);
  if (shownName == kDefaultSchemeName && form.name != kDefaultSchemeName) return Fail(797);
  if (Blank(form.paths[0]) && Blank(form.paths[1]) && Blank(form.paths[2])) return Fail(781);
  if (DetectOutOfRange(form)) return Fail(782);
  // The scheme's own stored entry is passed over, so saving it under an unchanged name is allowed.
  for (const REC_SCHEME_INFO* x : stored)
    if (x && shownName != x->SchemeName && form.name == x->SchemeName) return Fail(780);
  return ReadRest(form, stored, loginType, shownName);
}

}  // namespace rec
