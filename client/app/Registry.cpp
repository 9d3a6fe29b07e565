/*
 * Presents the settings store as a key that is opened, used and closed, passing the work to
 * regstore with the full path of the key. A non-empty m_openPath is what makes a key open; without
 * it reading, writing and deleting fail with kInvalidHandle. Opening and these calls leave their
 * outcome in m_lLastError, which Close does not reset.
 */
#include "app/Registry.h"

#include "app/RegistryStore.h"

#include <cstring>

namespace {
constexpr std::size_t kReadBufferSize = 200;
}

CRegistry::CRegistry(HKEY root) : m_hKey(root) {}

CRegistry::~CRegistry() {
  Close();
}

std::string CRegistry::FullPath(HKEY root, const char* subKey) {
  std::string path = root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_" + std::to_string(root);
  if (subKey && *subKey) path += std::string("\\") + subKey;
  return path;
}

bool CRegistry::Open(HKEY root, const char* subKey) {
  // Closing first means that a failed Open leaves no key open, rather than the previous one.
  Close();
  std::string path = FullPath(root, subKey);
  if (!regstore::KeyExists(path)) {
    m_lLastError = regstore::kNotFound;
    m_dwType = m_dwSize = 0;
    return false;
  }
  m_lLastError = regstore::kOk;
  m_openPath = path;
  m_hKey = reinterpret_cast<HKEY>(this);  // any non-zero value marks an open key
  return true;
}

bool CRegistry::OpenRead(HKEY root, const char* subKey) {
  // Recorded before the attempt, so KeyPath names the sub-key even when opening fails.
  m_strKeyPath = subKey ? subKey : "";
  bool ok = Open(root, subKey);
  m_dwType = m_dwSize = 0;
  return ok;
}

bool CRegistry::ReadString(const char* name, std::string& out) {
  if (m_openPath.empty()) {
    m_lLastError = regstore::kInvalidHandle;
    return false;
  }
  std::string value;
  m_lLastError = regstore::ReadValue(m_openPath, name ? name : "", value);
  if (m_lLastError != regstore::kOk) return false;
  m_dwType = kTypeText;
  m_dwSize = static_cast<std::uint32_t>(value.size() + 1);
  // The size counts the terminating zero: 199 characters fit, 200 make 201 and fail. In that case
  // out is unchanged, though type and size already describe the value.
  if (m_dwSize > kReadBufferSize) {
    m_lLastError = regstore::kMoreData;
    return false;
  }
  out = value;
  return true;
}

bool CRegistry::WriteString(const char* name, const char* text) {
  if (m_openPath.empty()) {
    m_lLastError = regstore::kInvalidHandle;
    return false;
  }
  std::string value = text ? text : "";
  m_lLastError = regstore::WriteValue(m_openPath, name ? name : "", value);
  m_dwType = kTypeText;
  m_dwSize = static_cast<std::uint32_t>(value.size() + 1);
  return m_lLastError == regstore::kOk;
}

bool CRegistry::DeleteValue(const char* name) {
  if (m_openPath.empty()) {
    m_lLastError = regstore::kInvalidHandle;
    return false;
  }
  m_lLastError = regstore::DeleteValue(m_openPath, name ? name : "");
  m_dwType = m_dwSize = 0;
  return m_lLastError == regstore::kOk;
}

void CRegistry::Close() {
  // An object that never opened a key keeps its root in m_hKey.
  if (!m_openPath.empty()) {
    m_openPath.clear();
    m_hKey = 0;
  }
}
