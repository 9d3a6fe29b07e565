/*
 * Reads the camera's preset-list answer and checks what an operator enters against it. An answer
 * is a count and then entries, each closed by '^'; an entry is a plain number or a number with
 * "#HH:MM-HH:MM", and a leading 's' or 'o' marks a patrol or a scan. ParsePresetList turns it into
 * numbers and time records, while SplitPresetEntries keeps the raw strings in the form
 * CheckPresetInput compares with. The small readers at the top do not throw on short or overlong
 * text.
 */
#include "ptz/PresetEntries.h"

#include <algorithm>
#include <cstring>

#include "app/Log.h"

namespace ptz {

// Empty text is not a number, which all_of alone would accept.
bool IsDigits(std::string_view text)
{
    if (text.empty())
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leading decimal digits as atoi reads them (no sign), saturated well above
// any value the callers accept.
static int LeadingNumber(std::string_view s)
{
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        v = v * 10 + (c - '0');
        // Stopping here keeps v far from overflow however long the digit run is. Text without a
        // leading digit gives 0.
        if (v > 1000000)
            return 1000000;
    }
    return static_cast<int>(v);
}

// Leading zeros do not count towards the six digits, but the last digit is always kept: "0000123"
// gives 123, "000" gives 0 and "1234567" gives -1.
int PresetNumber(std::string_view digits)
{
    std::size_t i = 0;
    while (i + 1 < digits.size() && digits[i] == '0')
        ++i;
    if (digits.size() - i > 6)
        return -1;
    return LeadingNumber(digits.substr(i));
}

// A field "HH:MM" of five characters: hours, minutes; false when it is not.
static bool ReadClock(std::string_view field, int& h, int& m)
{
    // With digits required at positions 0, 1, 3 and 4, the colon found here can only be at
    // position 2. Ranges are left to the caller, so "99:99" passes.
    if (field.size() != 5 || field.find(':') == std::string_view::npos)
        return false;
    const std::string_view hh = field.substr(0, 2);
    const std::string_view mm = field.substr(3, 2);
    if (!IsDigits(hh) || !IsDigits(mm))
        return false;
    h = LeadingNumber(hh);
    m = LeadingNumber(mm);
    return true;
}

// string_view::substr throws when pos is past the end; this returns an empty view instead, which
// the readers take as no digits.
static std::string_view Sub(std::string_view s, std::size_t pos, std::size_t n)
{
    return pos >= s.size() ? std::string_view{} : s.substr(pos, n);
}

static bool IsPatrolOrScan(std::string_view s)
{
    return !s.empty() && (s[0] == 's' || s[0] == 'o');
}

int CheckPresetInput(std::string_view text, const std::vector<std::string>& deleteList,
                     bool libraryLoaded)
{
    // Tested first, so with the library loaded an '@' decides the result even if the text also has
    // a '#'.
    if (libraryLoaded && text.find('@') != std::string_view::npos)
        return kPresetLibrary;
    const std::size_t hash = text.find('#');
    if (hash == std::string_view::npos)
        return IsDigits(text) ? kPresetNumber : kPresetMalformed;
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return kPresetMalformed;

    const std::string_view startField = Sub(text, hash + 1, 5);
    const std::string_view endField = Sub(text, dash + 1, 5);
    int sh = 0, sm = 0, eh = 0, em = 0;
    if (!ReadClock(startField, sh, sm) || !ReadClock(endField, eh, em))
        return kPresetBadTime;
    // The views are not null-terminated, so the precision limits each read; both fields are known
    // to have five characters by now.
    WriteLog(6, "strSh=%.2s, strSm=%.2s, strEh=%.2s, strEm=%.2s", startField.data(),
             startField.data() + 3, endField.data(), endField.data() + 3);
    if (sh > 23 || eh > 23 || sm > 59 || em > 59)
        return kPresetBadTime;
    const int start = sh * 60 + sm;
    const int end = eh * 60 + em;
    if (start >= end)
        return kPresetBadTime;

    for (const std::string& entry : deleteList) {
        const std::size_t p = entry.find('#');
        if (p == std::string::npos)
            continue;
        // An entry of the answer too short to hold a window is not one.
        if (entry.size() < p + 12)
            continue;
        const std::string_view e = entry;
        // Fixed offsets from the '#': hours at 1 and 7, minutes at 4 and 10. These are the twelve
        // characters the size test above asks for.
        const int s2 = LeadingNumber(Sub(e, p + 1, 2)) * 60 + LeadingNumber(Sub(e, p + 4, 2));
        const int e2 = LeadingNumber(Sub(e, p + 7, 2)) * 60 + LeadingNumber(Sub(e, p + 10, 2));
        // With one-digit ids two characters identify an entry, such as "3#" or "s3", so changing
        // the times of an entry does not clash with its own old window.
        if (e.substr(0, 2) == text.substr(0, 2))
            return kPresetTimed;   // the same entry is being set again
        // Windows that only touch do not overlap: 08:00-09:00 and 09:00-10:00 give 540 < 540,
        // which is false.
        if (std::max(start, s2) < std::min(end, e2)) {
            WriteLog(6, "strData.Left(1)=%.1s,  str.Left(1)=%.1s", e.data(), text.data());
            // A clash counts within a group only: patrols and scans against each other, homing
            // against homing. A homing window may overlap a patrol.
            const bool a = IsPatrolOrScan(e);
            const bool b = IsPatrolOrScan(text);
            if (a && b)
                return kPresetConflict;
            if (!a && !b)
                return kPresetConflict;
        }
    }
    return kPresetTimed;
}

// The record is cleared first, so the shortened copy into szText stays null-terminated and fields
// that are not found remain 0. The text to show is separate from the entry to parse because patrol
// and scan entries are parsed without their letter.
void ParsePresetTime(std::string_view entry, std::string_view text, PTZ_TIME_INFO& rec)
{
    rec = PTZ_TIME_INFO{};
    const std::size_t n = std::min(text.size(), sizeof rec.szText - 1);
    std::memcpy(rec.szText, text.data(), n);

    std::size_t hash = entry.find('#');
    rec.nNum = LeadingNumber(entry.substr(0, hash == std::string_view::npos ? entry.size() : hash));
    if (hash == std::string_view::npos)
        return;
    std::string_view rest = entry.substr(hash + 1);
    // Each call takes the digits up to the separator and moves past it, so the four calls below
    // must keep their order. "3#08:30-09:00" yields 8, 30, 9 and 0. If a separator is missing, the
    // later fields read as 0.
    auto field = [&rest](char sep) {
        const std::size_t at = sep ? rest.find(sep) : std::string_view::npos;
        const std::string_view f = rest.substr(0, at);
        rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
        return LeadingNumber(f);
    };
    rec.nStartHour = field(':');
    rec.nStartMin = field('-');
    rec.nEndHour = field(':');
    rec.nEndMin = field(0);
}

// Appends to the four lists without clearing them, so the caller must pass empty ones for a fresh
// result. "3^5^2#08:00-09:00^s1#10:00-11:00^" gives presets 5 and 2, homing 2 and patrol 1.
void ParsePresetList(std::string_view answer, std::vector<int>& presets, std::vector<PTZ_TIME_INFO>& homing,
                     std::vector<PTZ_TIME_INFO>& patrol, std::vector<PTZ_TIME_INFO>& scan)
{
    const std::size_t first = answer.find('^');
    if (first == std::string_view::npos)
        return;
    const int count = LeadingNumber(answer.substr(0, first));
    std::string_view rest = answer.substr(first + 1);
    for (int i = 0; i < count; ++i) {
        const std::size_t at = rest.find('^');
        // An empty entry or one without its closing '^' ends the reading, even if the count
        // promises more. It also guarantees that substr(1) below has a first character to skip.
        if (at == std::string_view::npos || at == 0)
            break;
        const std::string_view entry = rest.substr(0, at);
        rest = rest.substr(at + 1);
        PTZ_TIME_INFO rec;
        if (entry.find('s') != std::string_view::npos) {
            ParsePresetTime(entry.substr(1), entry, rec);
            patrol.push_back(rec);
        } else if (entry.find('o') != std::string_view::npos) {
            ParsePresetTime(entry.substr(1), entry, rec);
            scan.push_back(rec);
        } else if (entry.find('#') == std::string_view::npos || entry[0] == '#') {
            presets.push_back(LeadingNumber(entry));
        } else {
            ParsePresetTime(entry, entry, rec);
            homing.push_back(rec);
            // A homing entry occupies a preset number too, so it is listed in both places.
            presets.push_back(rec.nNum);
        }
    }
}

// Clears both lists first and ignores the count, reading until an empty or unclosed entry. Entries
// with a '#' go only to deleteList: "2^5^2#08:00-09:00^" gives "5" to call and both entries to
// delete.
void SplitPresetEntries(std::string_view answer, std::vector<std::string>& callList,
                        std::vector<std::string>& deleteList)
{
    callList.clear();
    deleteList.clear();
    const std::size_t first = answer.find('^');
    if (first == std::string_view::npos)
        return;
    std::string_view rest = answer.substr(first + 1);
    for (;;) {
        const std::size_t at = rest.find('^');
        if (at == std::string_view::npos || at == 0)
            break;
        const std::string entry(rest.substr(0, at));
        if (entry.find('#') == std::string::npos)
            callList.push_back(entry);
        deleteList.push_back(entry);
        rest = rest.substr(at + 1);
    }
}

}  // namespace ptz
