/*
 * Obtains the first administrator password and turns it into its stored digest. The environment
 * variable is tried first, then the installed provider is asked until it gives a usable password
 * or gives up. Both sources go through the same trimming and refusal check, and the plain text is
 * wiped on every way out.
 */
#include "app/AdminPassword.h"

#include "app/Log.h"
#include "app/StrFunc.h"
#include "platform/StringTable.h"

#include <cstdlib>
#include <openssl/crypto.h>

namespace {
AdminPasswordProvider* g_provider = nullptr;

// The login dialog's messages for an empty and an over-long password.
constexpr unsigned kIdsPasswordEmpty = 224;
constexpr unsigned kIdsPasswordTooLong = 234;
constexpr int kMaxPasswordChars = 32;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// OPENSSL_cleanse is used because the compiler may drop a plain memset on memory that is not read
// again.
void Wipe(std::string& s) {
  OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}
}  // namespace

void SetAdminPasswordProvider(AdminPasswordProvider* provider) {
  g_provider = provider;
}

std::string TrimAdminPassword(const std::string& password) {
  std::size_t b = 0, e = password.size();
  while (b < e && IsBlank(password[b])) ++b;
  while (e > b && IsBlank(password[e - 1])) --e;
  return password.substr(b, e - b);
}

unsigned AdminPasswordRefusal(const std::string& trimmedPassword) {
  if (trimmedPassword.empty()) return kIdsPasswordEmpty;
  // Exactly 32 characters still pass; 33 are refused.
  if (GbkCharCount(trimmedPassword) > kMaxPasswordChars) return kIdsPasswordTooLong;
  return 0;
}

bool GetInitialAdminDigest(std::string& digest, AdminPrompt why) {
  std::string password;
  unsigned refusal = 0;
  if (const char* env = std::getenv(kAdminPasswordEnv); env && *env) {
    password = TrimAdminPassword(env);
    refusal = AdminPasswordRefusal(password);
    if (refusal) {
      // Leaves password empty, which leads to the prompt below; refusal keeps its id, so the first
      // prompt can say why.
      Wipe(password);
      std::string text;
      WideToAnsi(LoadStr(refusal), text);
      WriteLog(-2, "LoadUserInfo: the administrator password of %s is refused: %s",
               kAdminPasswordEnv, text.c_str());
    }
  }
  if (password.empty()) {
    // The prompt checks what it returns; checked again so that no provider
    // can store a password the login dialog refuses.
    for (;;) {
      // With no provider installed this fails at once, and digest is left untouched.
      if (!g_provider || !g_provider->ChooseAdminPassword(password, why, refusal)) {
        Wipe(password);
        return false;
      }
      password = TrimAdminPassword(password);
      refusal = AdminPasswordRefusal(password);
      if (!refusal) break;
      Wipe(password);
    }
  }
  // 32 hex digits and the terminating zero.
  char out[33];
  Md5HexUpper(password.c_str(), out);
  Wipe(password);
  digest.assign(out, 32);
  return true;
}
