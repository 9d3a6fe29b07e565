// The rules that keep the record schemes usable: the storage free-space
// test, the default scheme, the reading and checking of the strategy page's
// form, and the week-segment conflict between two schemes sharing a channel.
#pragma once

#include <QString>

#include <array>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"

namespace rec {

extern const char kDefaultSchemeName[];  // "Default Strategy"

// At least kMinFreeGiB whole GiB free on the file system of the path; a path that
// cannot be measured is not usable.
bool HasFreeSpace(const std::string& path);

// -1 when a segment of `stored` and one of `fresh` meet on a common day
// (both ends included), else 0.
int IsTimeConflict(const REC_SCHEME_INFO& stored, const REC_SCHEME_INFO& fresh);

// The default scheme over these channel records and usable storage folders
// (the first three are taken).
std::unique_ptr<REC_SCHEME_INFO> BuildDefaultScheme(const std::list<DEV_INFO>& devices,
                                                    const std::vector<std::string>& usableFolders, int loginType,
                                                    const std::string& name);

// A channel record the default scheme records: not a decoder, and not a
// recorder itself (only its channels carry video).
bool BelongsInDefaultScheme(const DEV_INFO& d);

// Removes every copy of the channel (same DevId and DevName) from every
// scheme; the caller holds g_csConfig. Returns how many were removed.
int RemoveChannelFromSchemes(const std::list<REC_SCHEME_INFO*>& schemes, const DEV_INFO& d);
// A device modified in place: every scheme copy of its channels (same DevId
// as oldId) takes the new connection (address, ports, login, access mode);
// a single device's copy its new name as well. `fresh` holds the device's
// new records (a recorder's own record alone). Caller holds g_csConfig.
// Returns how many copies changed.
int UpdateChannelInSchemes(const std::list<REC_SCHEME_INFO*>& schemes, const std::string& oldId,
                           const std::string& oldName, const std::vector<DEV_INFO>& fresh);

// The page's channel tree shows only the channels present, so a scheme
// rebuilt from it would lose the stored copies of channels that have not
// arrived yet (a recorder's, before it logs in): those of `stored` with no
// record in `live` are appended to `fresh`.
void KeepPendingChannels(const std::list<DEV_INFO>& stored, const std::list<DEV_INFO>& live,
                         std::list<DEV_INFO>& fresh);

// The strategy page's form as the operator left it.
struct SchemeForm {
  std::string name;  // GBK
  std::array<std::string, 3> paths;
  std::string keepDays;
  std::string detectSeconds;
  int fileMinutes = 30;
  int onOff = 0;
  int storageScheme = 1;
  int startType = 0;
  int recAudio = 0;
  int recStreamType = 1;
  int preRecSeconds = 5;
  struct Row {
    bool checked = false;
    int dayIndex = 0;  // 0 Sunday .. 6 Saturday, 7 every day
    OleTime start{}, end{};
  };
  std::array<Row, 7> rows;
  // The live records of the scheme channel tree, in tree order.
  std::vector<const DEV_INFO*> channels;
};

struct FormCheck {
  std::unique_ptr<REC_SCHEME_INFO> scheme;  // set when every rule passed
  UINT messageId = 0;                       // the failed rule's string
  QString message;                          // the text shown
};

// Add Strategy: the rules in order against the stored schemes.
FormCheck CheckFormForAdd(const SchemeForm& form, const std::list<REC_SCHEME_INFO*>& stored, int loginType);
// Modify Strategy of the shown scheme (named shownName).
FormCheck CheckFormForModify(const SchemeForm& form, const std::string& shownName,
                             const std::list<REC_SCHEME_INFO*>& stored, int loginType);

}  // namespace rec
