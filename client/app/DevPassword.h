// Device passwords at rest. The device file never holds one in clear: each is
// sealed with AES-256-GCM under a key kept in a per-user key file (mode 0600,
// "$XDG_CONFIG_HOME/IPCClient/device-password.key", ~/.config when the
// variable is unset). A sealed value reads "ENC1:" followed by the Base64 of
// nonce, cipher text and tag; any other text is a password written before
// passwords were sealed.
#pragma once

#include <string>

inline constexpr const char* kSealedPasswordPrefix = "ENC1:";

std::string DevPasswordKeyPath();

bool IsSealedDevPassword(const char* stored);

// The sealed form of a password; an empty password stays empty. False when
// no key is available (the caller must then not write the file).
bool SealDevPassword(const char* plain, std::string& sealed);

// The password from its stored form: a sealed value is opened, any other text
// is taken as the password itself. False when a sealed value cannot be opened
// (another key, or damaged); plain is then empty.
bool OpenDevPassword(const char* stored, std::string& plain);
