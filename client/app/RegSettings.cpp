/*
 * Carries startup options between the settings store and the program: each function opens the key
 * it needs through CRegistry and hands the result on in a global, a buffer, a return value or the
 * process file-mode mask. A missing value has its own meaning for each reader: language code 0,
 * files for the owner only, an empty node address, autostart off, or a buffer left as it was.
 */
#include "app/RegSettings.h"

#include <sys/stat.h>

#include "app/AppSettings.h"
#include "app/Registry.h"
#include "app/StrFunc.h"

#include <cctype>
#include <cstring>
#include <string>

int LanguageCode(const char* name) {
  static const struct {
    const char* name;
    int code;
  } kLanguages[] = {
      {"English", 1}, {"Simplified Chinese", 0}, {"Traditional Chinese", 2},
      {"Russian", 3}, {"Turkish", 5},
  };
  // Code 0 is both Simplified Chinese and the answer for a null or unknown name.
  for (const auto& l : kLanguages)
    if (name && std::strcmp(name, l.name) == 0) return l.code;
  return 0;
}

void ReadRegNumber(char* out) {
  CRegistry reg(HKEY_LOCAL_MACHINE);
  std::string value;
  if (reg.OpenRead(HKEY_LOCAL_MACHINE, kRegNumberKey) && reg.ReadString("Number", value)) {
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The limit is the size of g_szRegNumber, whatever out points to, so out must be at least that
    // large.
    std::strncpy(out, value.c_str(), sizeof g_szRegNumber - 1);
    out[sizeof g_szRegNumber - 1] = '\0';
  }
  reg.Close();
}

void ReadLanguage() {
  CRegistry reg(HKEY_LOCAL_MACHINE);
  std::string value;
  if (reg.OpenRead(HKEY_LOCAL_MACHINE, kRegProductKey) && !reg.ReadString("Language", value))
    value.clear();
  g_nLanguage = LanguageCode(value.c_str());
  reg.Close();
}

unsigned ApplyFileModeSetting() {
  CRegistry reg(HKEY_LOCAL_MACHINE);
  std::string value;
  if (!reg.OpenRead(HKEY_LOCAL_MACHINE, kRegProductKey) || !reg.ReadString("SharedFiles", value)) value.clear();
  reg.Close();
  // umask tells the old mask only by setting a new one, hence the passing 0. A mask of 022 then
  // becomes 077, or stays 022 when the value is "1".
  const mode_t mask = ::umask(0);
  const mode_t wanted = value == "1" ? mask : (mask | 077);
  ::umask(wanted);
  return wanted;
}

std::string ReadNodeAddress() {
  CRegistry reg(HKEY_LOCAL_MACHINE);
  std::string value;
  if (!reg.OpenRead(HKEY_LOCAL_MACHINE, kRegProductKey) || !reg.ReadString("NodeAddress", value)) value.clear();
  reg.Close();
  // Six pairs and five separators make 17 characters; the separators sit at 2, 5, 8, 11 and 14,
  // where i % 3 is 2.
  if (value.size() != 17) return {};
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (i % 3 == 2 ? c != '-' : !std::isxdigit(c)) return {};
    value[i] = static_cast<char>(std::toupper(c));
  }
  return value;
}

void ReadAutoRun() {
  CRegistry reg(HKEY_LOCAL_MACHINE);
  if (!reg.OpenRead(HKEY_LOCAL_MACHINE, kRegRunKey)) return;
  std::string value;
  if (!reg.ReadString(kRegRunValue, value) || value.empty()) {
    g_bAutoRun = 0;
  } else {
    g_bAutoRun = 1;
    // Without an entry g_bAutoLogin keeps the value it had; it is not cleared here.
    g_bAutoLogin = 1;
  }
  reg.Close();
}

void SetAutoRun() {
  // The running executable itself: a path formed from the title would start
  // nothing once the title differs from the file name.
  const std::string exe = GetModulePath();
  CRegistry reg(HKEY_LOCAL_MACHINE);
  if (!exe.empty() && reg.Open(HKEY_LOCAL_MACHINE, kRegRunKey))
    reg.WriteString(kRegRunValue, exe.c_str());
  reg.Close();
}

void DeleteAutoRun() {
  CRegistry reg(HKEY_LOCAL_MACHINE);
  if (reg.Open(HKEY_LOCAL_MACHINE, kRegRunKey)) reg.DeleteValue(kRegRunValue);
  reg.Close();
}
