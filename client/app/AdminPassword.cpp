#include "app/AdminPassword.h"

#include "app/StrFunc.h"

#include <cstdlib>
#include <openssl/crypto.h>

namespace {
AdminPasswordProvider* g_provider = nullptr;
}

void SetAdminPasswordProvider(AdminPasswordProvider* provider) {
  g_provider = provider;
}

bool GetInitialAdminDigest(std::string& digest) {
  std::string password;
  const char* env = std::getenv(kAdminPasswordEnv);
  if (env && *env)
    password = env;
  else if (!g_provider || !g_provider->ChooseAdminPassword(password) || password.empty())
    return false;
  char out[33];
  Md5HexUpper(password.c_str(), out);
  OPENSSL_cleanse(password.data(), password.size());
  digest.assign(out, 32);
  return true;
}
