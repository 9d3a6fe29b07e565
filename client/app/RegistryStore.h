// The file-backed store that stands in for the system registry. Keys keep
// their paths as written ("HKEY_LOCAL_MACHINE\Software\..."), compared
// without regard to case; values are texts. The store is the file
// "Config/Registry.ini" under the program folder:
//
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\QJ]
//   "Language"="English"
//
// with \\ and \" escapes inside the quotes. The autostart key
// "...\CurrentVersion\Run" is not kept in the file: each of its values is an
// XDG autostart entry "$XDG_CONFIG_HOME/autostart/<value name>.desktop" whose
// Exec line holds the value.
#pragma once

#include <string>

namespace regstore {

// Result codes as the registry gives them.
inline constexpr long kOk = 0;
inline constexpr long kNotFound = 2;
inline constexpr long kAccessDenied = 5;
inline constexpr long kInvalidHandle = 6;
inline constexpr long kMoreData = 234;

std::string StorePath();
std::string AutostartDir();

bool IsAutostartKey(const std::string& key);
bool KeyExists(const std::string& key);
long ReadValue(const std::string& key, const std::string& name, std::string& value);
long WriteValue(const std::string& key, const std::string& name, const std::string& value);
long DeleteValue(const std::string& key, const std::string& name);

}  // namespace regstore
