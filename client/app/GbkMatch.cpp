// GBK-aware counting, cutting and the pinyin-initial search match.
#include "app/StrFunc.h"


namespace {

struct PinyinRange {
    unsigned first;
    unsigned last;
    char letter;
};

// GB2312 Level-1 characters are ordered by pinyin; these ranges cover them
// without gaps (no characters start with i, u or v).
constexpr PinyinRange kPinyin[23] = {
    {0xB0A1, 0xB0C4, 'a'}, {0xB0C5, 0xB2C0, 'b'}, {0xB2C1, 0xB4ED, 'c'}, {0xB4EE, 0xB6E9, 'd'},
    {0xB6EA, 0xB7A1, 'e'}, {0xB7A2, 0xB8C0, 'f'}, {0xB8C1, 0xB9FD, 'g'}, {0xB9FE, 0xBBF6, 'h'},
    {0xBBF7, 0xBFA5, 'j'}, {0xBFA6, 0xC0AB, 'k'}, {0xC0AC, 0xC2E7, 'l'}, {0xC2E8, 0xC4C2, 'm'},
    {0xC4C3, 0xC5B5, 'n'}, {0xC5B6, 0xC5BD, 'o'}, {0xC5BE, 0xC6D9, 'p'}, {0xC6DA, 0xC8BA, 'q'},
    {0xC8BB, 0xC8F5, 'r'}, {0xC8F6, 0xCBF9, 's'}, {0xCBFA, 0xCDD9, 't'}, {0xCDDA, 0xCEF3, 'w'},
    {0xCEF4, 0xD1B8, 'x'}, {0xD1B9, 0xD4D0, 'y'}, {0xD4D1, 0xD7F9, 'z'},
};

// Letter case of ASCII only, whatever the process locale is.
unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Length in bytes of the character at pos. A lead byte with nothing after it
// stands alone, so that no walk reads past the end of the text.
size_t CharLen(std::string_view s, size_t pos)
{
    return (static_cast<unsigned char>(s[pos]) >= 0x80 && pos + 1 < s.size()) ? 2 : 1;
}

// Byte offset of the character with index n (the size when n reaches the end).
size_t OffsetOfChar(std::string_view s, int n)
{
    size_t pos = 0;
    for (int i = 0; i < n && pos < s.size(); ++i)
        pos += CharLen(s, pos);
    return pos;
}

bool BeginsWith(std::string_view text, std::string_view p)
{
    return GbkCharsMatch(GbkLeft(text, GbkCharCount(p)), p);
}

bool EndsWith(std::string_view text, std::string_view s)
{
    const int skip = GbkCharCount(text) - GbkCharCount(s);
    if (skip < 0)
        return false;
    return GbkCharsMatch(text.substr(OffsetOfChar(text, skip)), s);
}

bool Contains(std::string_view text, std::string_view p)
{
    const int last = GbkCharCount(text) - GbkCharCount(p);
    size_t pos = 0;
    for (int start = 0; start <= last; ++start) {
        if (BeginsWith(text.substr(pos), p))
            return true;
        pos += CharLen(text, pos);
    }
    return false;
}

} // namespace

int GbkCharCount(std::string_view text)
{
    int count = 0;
    for (size_t pos = 0; pos < text.size(); pos += CharLen(text, pos))
        ++count;
    return count;
}

std::string GbkLeft(std::string_view text, int n)
{
    if (n <= 0)
        return {};
    return std::string(text.substr(0, OffsetOfChar(text, n)));
}

bool GetPinyinInitial(unsigned char lead, unsigned char trail, char letter)
{
    const unsigned code = lead * 256u + trail;
    int lo = 0;
    int hi = 22;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (code > kPinyin[mid].last)
            lo = mid + 1;
        else if (code < kPinyin[mid].first)
            hi = mid - 1;
        else
            return kPinyin[mid].letter == letter;
    }
    return false;
}

bool GbkCharsMatch(std::string_view slice, std::string_view pattern)
{
    if (GbkCharCount(slice) != GbkCharCount(pattern))
        return false;
    size_t s = 0;
    size_t p = 0;
    while (p < pattern.size()) {
        const size_t sl = CharLen(slice, s);
        const size_t pl = CharLen(pattern, p);
        const auto pc = static_cast<unsigned char>(pattern[p]);
        const auto sc = static_cast<unsigned char>(slice[s]);
        if (pl == 2) {
            if (sl != 2 || slice[s] != pattern[p] || slice[s + 1] != pattern[p + 1])
                return false;
        } else if (sl == 2) {
            const char letter = static_cast<char>(Lower(pc));
            if (!GetPinyinInitial(sc, static_cast<unsigned char>(slice[s + 1]), letter))
                return false;
        } else if (Lower(pc) != Lower(sc)) {
            return false;
        }
        s += sl;
        p += pl;
    }
    return true;
}

bool PinyinInitialMatch(std::string_view text, std::string_view query, bool anywhere,
                        char wildcard)
{
    if (text.empty() || static_cast<unsigned char>(wildcard) >= 0x80)
        return false;
    if (query.empty())
        return true;
    if (anywhere)
        return GbkCharCount(text) >= GbkCharCount(query) && Contains(text, query);

    const int textChars = GbkCharCount(text);
    size_t wildcards = 0;
    for (char c : query)
        wildcards += (c == wildcard);

    if (wildcards == 0)
        return textChars >= GbkCharCount(query) && BeginsWith(text, query);

    if (wildcards == 1) {
        if (query.size() == 1)
            return true;
        const size_t at = query.find(wildcard);
        const std::string_view prefix = query.substr(0, at);
        const std::string_view suffix = query.substr(at + 1);
        if (textChars < GbkCharCount(prefix) || textChars < GbkCharCount(suffix))
            return false;
        // Prefix and suffix are tested apart, so they may overlap in a short
        // text ("ab*bd" matches "abd").
        return (prefix.empty() || BeginsWith(text, prefix)) &&
               (suffix.empty() || EndsWith(text, suffix));
    }

    if (wildcards == 2) {
        if (query.size() == 2)
            return true;
        if (query.front() != wildcard || query.back() != wildcard)
            return false;
        const std::string_view middle = query.substr(1, query.size() - 2);
        if (textChars < GbkCharCount(middle) + 2)
            return false;
        // Each wildcard stands for at least one character here.
        const size_t first = CharLen(text, 0);
        const size_t lastStart = OffsetOfChar(text, textChars - 1);
        return Contains(text.substr(first, lastStart - first), middle);
    }
    return false;
}
