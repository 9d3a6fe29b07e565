// The initial administrator password, chosen at the first start: the client
// holds no built-in password.
#pragma once

#include <string>

// Where the password comes from when no environment variable gives it: the
// start-up code installs the dialog; tests install their own.
class AdminPasswordProvider {
 public:
  virtual ~AdminPasswordProvider() = default;
  // Asks for the password; false when the operator gave none.
  virtual bool ChooseAdminPassword(std::string& password) = 0;
};

// Not owned; null leaves only the environment variable.
void SetAdminPasswordProvider(AdminPasswordProvider* provider);

// Name of the environment variable that supplies the password for scripted
// installs and tests.
inline constexpr const char* kAdminPasswordEnv = "IPCCLIENT_ADMIN_PASSWORD";

// The stored form (32 upper-case hex MD5 characters) of the initial
// password: from the environment variable when set and not empty, else from
// the provider. False when neither gives one.
bool GetInitialAdminDigest(std::string& digest);
