// A thin wrapper around one open key of the settings store (see
// app/RegistryStore.h for where the keys live).
#pragma once

#include <cstdint>
#include <string>

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

class CRegistry {
 public:
  enum : std::uint32_t { kTypeNone = 0, kTypeText = 1, kTypeBytes = 3, kTypeNumber = 4 };

  explicit CRegistry(HKEY root = HKEY_LOCAL_MACHINE);
  ~CRegistry();
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // Opens an existing sub-key for reading and writing.
  bool Open(HKEY root, const char* subKey);
  // Opens an existing sub-key for reading; remembers its path.
  bool OpenRead(HKEY root, const char* subKey);
  // Reads a value of at most 200 bytes (terminating zero included).
  bool ReadString(const char* name, std::string& out);
  bool WriteString(const char* name, const char* text);
  bool DeleteValue(const char* name);
  void Close();

  long LastError() const { return m_lLastError; }
  std::uint32_t ValueType() const { return m_dwType; }
  std::uint32_t ValueSize() const { return m_dwSize; }
  const std::string& KeyPath() const { return m_strKeyPath; }

 private:
  static std::string FullPath(HKEY root, const char* subKey);

  std::int32_t m_lLastError = 0;
  std::uint32_t m_dwType = 0;
  std::uint32_t m_dwSize = 0;
  HKEY m_hKey = 0;            // the root until a key is opened; 0 after Close
  std::string m_strKeyPath;   // sub-key of the last OpenRead
  std::string m_openPath;     // full path of the open key, empty when none
};
