/*
 * Takes a decoder tour text apart into its device part and stream number, and recognises or builds
 * the names of pane tours. The functions share no state, so each call depends on its arguments
 * alone.
 */
#include "live/PatrolDevName.h"

#include <cstdlib>
#include <cstring>

#include "app/ConfigDocument.h"

int ParsePatrolDevName(const char* text, char* name, int* stream)
{
    if (!text || !name || !stream)
        return -1;
    name[0] = '\0';
    // The last ':' is used because the device part may hold colons itself:
    // "IPAddr:cam-1:SubStream" gives "IPAddr:cam-1" and stream 1.
    const char* colon = std::strrchr(text, ':');
    if (!colon || colon == text) {
        CopyField(name, kPatrolNameSize, text);
        *stream = 1;
        return -2;
    }
    const char* tail = colon + 1;
    if (!std::strcmp(tail, kMainStreamSuffix) || !std::strcmp(tail, kSubStreamSuffix)) {
        CopyField(name, kPatrolNameSize, std::string(text, colon).c_str());
        *stream = tail[0] == 'S' ? 1 : 0;
    } else {
        CopyField(name, kPatrolNameSize, text);
        *stream = 0;
    }
    return 0;
}

bool IsPaneTourName(const char* name)
{
    if (!name)
        return false;
    static const char* const kPrefixes[] = {"Player-", "PlayerEx1-", "PlayerEx2-", "PlayerEx3-"};
    for (const char* p : kPrefixes) {
        const std::size_t n = std::strlen(p);
        if (std::strncmp(name, p, n) != 0)
            continue;
        const char* digits = name + n;
        // The length and digit checks come before atoi, which would accept trailing text:
        // "Player-7x" and "Player-007" fail here, "Player-07" passes as 7, and "Player-65" fails
        // the range below.
        if (!*digits || std::strlen(digits) > 2)
            return false;
        for (const char* d = digits; *d; ++d)
            if (*d < '0' || *d > '9')
                return false;
        const int number = std::atoi(digits);
        return number >= 1 && number <= 64;
    }
    return false;
}

std::string PaneTourPrefix(int monitorPos)
{
    if (monitorPos == 0)
        return "Player";
    if (monitorPos >= 1 && monitorPos <= 3)
        return "PlayerEx" + std::to_string(monitorPos);
    return {};
}
