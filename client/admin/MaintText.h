// The texts the maintenance page sends and reads: the set-time body, the
// storage answer, the version answer, and the local name of a downloaded
// configuration file.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace maint {

// "<REQUEST_PARAM  Time=".." TimeZone=".." />" for the local time t; the
// zone is 720 plus the offset from UTC in force at t (daylight saving
// included), in minutes.
std::string SetTimeBody(std::time_t t);
int TimeZoneValue(std::time_t t);

struct Medium {
    std::string devName, mounted, total, used, free, percent;
    bool IsMounted() const;
    bool HasSpace() const;
};
// The media of a storage answer in document order (at most three); nullopt
// when the answer cannot be read or its root is not RESPONSE_PARAM.
std::optional<std::vector<Medium>> ParseStorage(const std::string& xml, bool& parsed);
// FileSystemVersion of a version answer; nullopt when unreadable.
std::optional<std::string> ParseVersion(const std::string& xml);
// Both refuse an answer nested too deep or with too many elements before it
// is parsed.

// A version or storage answer as read off the UI thread, posted to the page.
struct ReadAnswer {
    int auxPtzId = 0;
    int code = 0;          // the message code: version or storage
    std::string xml;       // as received, for the log
    bool parsed = false;   // storage: the text is an XML document
    std::optional<std::string> version;
    std::optional<std::vector<Medium>> media;
};
// Reads a version or storage answer (any other code: nothing is parsed).
ReadAnswer ReadMaintAnswer(int code, int auxPtzId, std::string xml);

// "<folder>/<name>.xml" where name is the device name made one plain file
// name (no separators, no leading dot, no control characters); the device
// name is GBK, the result UTF-8.
std::string ConfigDownloadPath(const std::string& folderUtf8, const std::string& devNameGbk);

}  // namespace maint
