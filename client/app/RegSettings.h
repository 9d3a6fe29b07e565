// The three settings kept in the settings store: the device-password digest
// switch "Number", the installation language and the autostart entry.
#pragma once

#include <string>

inline constexpr const char* kRegNumberKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Qorvn\\Windows";
inline constexpr const char* kRegProductKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QJ";
inline constexpr const char* kRegRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRegRunValue = "QJ";

// The "Number" value in upper case into out (260 bytes); unchanged when absent.
void ReadRegNumber(char* out);
// g_nLanguage from "Language".
void ReadLanguage();
// g_bAutoRun from the autostart entry; an entry also forces g_bAutoLogin on.
void ReadAutoRun();
// Writes the autostart entry with the real path of the running executable.
void SetAutoRun();
void DeleteAutoRun();

// The node address that names this client toward platform parents in place
// of its network card's MAC ("NodeAddress", six hexadecimal pairs joined by
// '-', upper-cased): two clients on one machine must not share one. Empty
// when absent or not of that form.
std::string ReadNodeAddress();

// The operator's files (log, alarm logs, recordings, snapshots, exports) are
// made readable by their owner only (folders 0700, files 0600): the process
// file-mode mask gets 077, unless the value "SharedFiles" of the product key
// is "1", which leaves the mask the client was started with. Returns the
// mask in force afterwards.
unsigned ApplyFileModeSetting();

// Language code of a "Language" value (exact names; anything else 0).
int LanguageCode(const char* name);
