// Preset entries: the short texts by which the operator and the camera name
// presets and the timed homing, patrol and scan windows, their check, and the
// reader of the camera's preset-list answer.
//
//   n                       preset number 1..255
//   n#HH:MM-HH:MM           timed homing n (1..8)
//   sn#HH:MM-HH:MM          timed patrol n      on#HH:MM-HH:MM   timed scan n
//   sd@n, t@n, sd@act ...   entries of the PTZ protocol library
//
// The answer is a count and "^", then entries each ended by "^", for example
// "3^5^2#08:00-09:00^s1#10:00-11:00^".
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One timed window of the answer.
struct PTZ_TIME_INFO {
    int nNum = 0;
    int nStartHour = 0;
    int nStartMin = 0;
    int nEndHour = 0;
    int nEndMin = 0;
    char szText[64] = {};   // the entry as received, cut at 63 bytes
};

namespace ptz {

// Results of CheckPresetInput.
enum PresetCheck : int {
    kPresetNumber = 0,
    kPresetTimed = 1,
    kPresetLibrary = 2,
    kPresetMalformed = -1,
    kPresetBadTime = -2,
    kPresetConflict = -3,
};

// True when text is not empty and holds decimal digits only.
bool IsDigits(std::string_view text);

// Checks an entry against the entries of the last answer (deleteList, in
// answer order). libraryLoaded: the PTZ protocol library is in force.
int CheckPresetInput(std::string_view text, const std::vector<std::string>& deleteList,
                     bool libraryLoaded);

// The number of a digits-only entry, or -1 when it has more than can be a
// preset (leading zeros are fine: "007" is 7).
int PresetNumber(std::string_view digits);

// Reads "n#HH:MM-HH:MM" (the letter of a patrol or scan entry already
// dropped) into rec; text is the whole entry as received.
void ParsePresetTime(std::string_view entry, std::string_view text, PTZ_TIME_INFO& rec);

// The four lists of an answer.
void ParsePresetList(std::string_view answer, std::vector<int>& presets,
                     std::vector<PTZ_TIME_INFO>& homing, std::vector<PTZ_TIME_INFO>& patrol,
                     std::vector<PTZ_TIME_INFO>& scan);

// The panel's call list (entries without "#") and delete list (every entry)
// of an answer, in answer order; this pass ignores the count.
void SplitPresetEntries(std::string_view answer, std::vector<std::string>& callList,
                        std::vector<std::string>& deleteList);

}  // namespace ptz
