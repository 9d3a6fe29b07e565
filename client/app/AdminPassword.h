// The initial administrator password, chosen at the first start: the client
// holds no built-in password.
#pragma once

#include <string>

// Why the password is asked: the operator is told which.
enum class AdminPrompt {
  FirstStart,          // there is no user file yet
  UserFileUnreadable,  // the user file could not be read and was kept aside
};

// Where the password comes from when no environment variable gives it: the
// start-up code installs the dialog; tests install their own.
class AdminPasswordProvider {
 public:
  virtual ~AdminPasswordProvider() = default;
  // Asks for the password (GBK); false when the operator gave none.
  // refusalId, when not 0, is the string id saying why a password given
  // before was refused.
  virtual bool ChooseAdminPassword(std::string& password, AdminPrompt why, unsigned refusalId) = 0;
};

// Not owned; null leaves only the environment variable.
void SetAdminPasswordProvider(AdminPasswordProvider* provider);

// Name of the environment variable that supplies the password for scripted
// installs and tests.
inline constexpr const char* kAdminPasswordEnv = "IPCCLIENT_ADMIN_PASSWORD";

// The login dialog trims what is typed and refuses an empty password or one
// of more than 32 characters; a password it would refuse is never stored.
// Returns the trimmed password.
std::string TrimAdminPassword(const std::string& password);
// 0 when the (trimmed) password can be used, else the id of the login
// dialog's message that refuses it.
unsigned AdminPasswordRefusal(const std::string& trimmedPassword);

// The stored form (32 upper-case hex MD5 characters) of the initial
// password: from the environment variable when set and usable, else from
// the provider. False when neither gives one.
bool GetInitialAdminDigest(std::string& digest, AdminPrompt why = AdminPrompt::FirstStart);
