/*
 * Seals and opens device passwords with AES-256-GCM and looks after the key file both directions
 * depend on. SealDevPassword and OpenDevPassword get the key from GetKey, which serves it from a
 * map in memory and goes to disk only for a path it has not loaded yet. Sealing may create the key
 * file, opening may not. Both directions lay the bytes out as nonce, cipher text and tag and
 * authenticate the same kAad text, so a change to one must be made in the other.
 */
#include "app/DevPassword.h"

#include "app/Log.h"
#include "app/StrFunc.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Covered by the tag but not stored with the value. With another text here, values sealed earlier
// would fail to open.
constexpr char kAad[] = "DevInfo.LoginPsw";

using Key = std::array<unsigned char, kKeySize>;

// Held for the whole of GetKey, file access included, so two threads cannot both set out to create
// a key.
std::mutex g_keyMutex;
std::map<std::string, Key> g_keys;  // by key file path

// Succeeds only for a file of exactly kKeySize bytes. exists separates a file that opened but is
// unusable, which GetKey moves aside, from one that could not be opened.
bool ReadKeyFile(const std::string& path, Key& key, bool& exists) {
  exists = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  exists = true;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(kKeySize) &&
            ::read(fd, key.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
  // Tests the group and other bits: mode 0640 leaves 040 and is tightened, mode 0600 leaves 0.
  if (ok && (st.st_mode & 077)) {
    WriteLog(-2, "DevPassword: key file %s was readable by others; now owner-only", path.c_str());
    ::fchmod(fd, S_IRUSR | S_IWUSR);
  }
  ::close(fd);
  return ok;
}

// Writes the key under a temporary name in the same directory and then links it to path, so a
// reader finds a complete key or no file. After a failure key may hold bytes that are not in the
// file, and the caller must read again.
bool CreateKeyFile(const std::string& path, Key& key) {
  if (RAND_bytes(key.data(), kKeySize) != 1) return false;
  std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) MakeDirs(path.substr(0, slash));
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  bool ok = ::write(fd, key.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
  // close stands first so that it runs even when the write failed.
  ok = ::close(fd) == 0 && ok;
  // link() refuses an existing name, so a key made meanwhile is never replaced.
  ok = ok && ::link(tmp.c_str(), path.c_str()) == 0;
  ::unlink(tmp.c_str());
  return ok;
}

// The key of the current key file. Sealing makes one on first use; opening
// never does, so a key file that comes back later still opens what it sealed.
bool GetKey(Key& key, bool create = true) {
  const std::string path = DevPasswordKeyPath();
  std::lock_guard<std::mutex> lock(g_keyMutex);
  if (auto it = g_keys.find(path); it != g_keys.end()) {
    key = it->second;
    return true;
  }
  bool exists = false;
  if (!ReadKeyFile(path, key, exists)) {
    if (!create) return false;
    if (exists) {
      // A damaged key cannot open anything; keep it for inspection.
      char stamp[32];
      std::time_t now = std::time(nullptr);
      std::tm tmv{};
      localtime_r(&now, &tmv);
      std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
      std::string aside = path + "." + stamp + ".bad";
      std::rename(path.c_str(), aside.c_str());
      WriteLog(-2, "DevPassword: key file %s is damaged; kept as %s", path.c_str(), aside.c_str());
    }
    // Creation also fails when another process linked its key first; the second read then adopts
    // that key.
    if (!CreateKeyFile(path, key) && !ReadKeyFile(path, key, exists)) {
      WriteLog(-2, "DevPassword: cannot create the key file %s (%s)", path.c_str(),
               std::strerror(errno));
      return false;
    }
  }
  g_keys[path] = key;
  return true;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

// A relative XDG_CONFIG_HOME is passed over. With HOME=/home/u and no XDG_CONFIG_HOME the result
// is /home/u/.config/IPCClient/device-password.key.
std::string DevPasswordKeyPath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.config";
  else
    base = GetAppDir() + "Config";
  return base + "/IPCClient/device-password.key";
}

bool IsSealedDevPassword(const char* stored) {
  return stored && std::strncmp(stored, kSealedPasswordPrefix, std::strlen(kSealedPasswordPrefix)) == 0;
}

bool SealDevPassword(const char* plain, std::string& sealed) {
  sealed.clear();
  if (!plain || !*plain) return true;
  Key key;
  if (!GetKey(key)) return false;
  const int len = static_cast<int>(std::strlen(plain));
  // An 8-character password takes 12 + 8 + 16 = 36 bytes, which become 48 Base64 characters after
  // the prefix.
  std::vector<unsigned char> buf(kNonceSize + len + kTagSize);
  unsigned char* nonce = buf.data();
  unsigned char* cipher = nonce + kNonceSize;
  unsigned char* tag = cipher + len;
  // GCM must not use a nonce twice under one key, so a fresh one is drawn per call and equal
  // passwords seal to different texts.
  if (RAND_bytes(nonce, kNonceSize) != 1) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int out = 0;
  // The update with a null output feeds in kAad. The next one sets out to the cipher length, and
  // the tag can be fetched only after the final call.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &out, reinterpret_cast<const unsigned char*>(kAad),
                              sizeof kAad - 1) == 1 &&
            EVP_EncryptUpdate(ctx.get(), cipher, &out, reinterpret_cast<const unsigned char*>(plain),
                              len) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), cipher + out, &out) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return false;
  // The extra byte takes the terminating zero EVP_EncodeBlock writes; the resize drops it again.
  std::string b64(4 * ((buf.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), buf.data(),
                          static_cast<int>(buf.size()));
  b64.resize(n);
  sealed = kSealedPasswordPrefix + b64;
  return true;
}

bool OpenDevPassword(const char* stored, std::string& plain) {
  plain.clear();
  if (!stored) return true;
  if (!IsSealedDevPassword(stored)) {
    plain = stored;
    return true;
  }
  std::string b64(stored + std::strlen(kSealedPasswordPrefix));
  if (b64.empty() || b64.size() % 4 != 0) return false;
  std::vector<unsigned char> buf(b64.size() / 4 * 3);
  int n = EVP_DecodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                          static_cast<int>(b64.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as data. A 9-character password is 37 bytes sealed and 52
  // characters encoded; these decode to 39, and the two '=' bring it back to 37.
  std::size_t pad = (b64.end()[-1] == '=') + (b64.end()[-2] == '=');
  std::size_t size = static_cast<std::size_t>(n) - pad;
  // Keeps len from going below zero; exactly 28 bytes means an empty cipher text.
  if (size < kNonceSize + kTagSize) return false;
  const int len = static_cast<int>(size - kNonceSize - kTagSize);
  unsigned char* nonce = buf.data();
  unsigned char* cipher = nonce + kNonceSize;
  unsigned char* tag = cipher + len;
  Key key;
  if (!GetKey(key, false)) return false;
  std::vector<unsigned char> out(len + 16);
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int o1 = 0, o2 = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &o1, reinterpret_cast<const unsigned char*>(kAad),
                              sizeof kAad - 1) == 1 &&
            EVP_DecryptUpdate(ctx.get(), out.data(), &o1, cipher, len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), out.data() + o1, &o2) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  // The text is handed out only once the final call has accepted the tag; after a mismatch the
  // decrypted bytes are just wiped.
  if (ok) plain.assign(reinterpret_cast<char*>(out.data()), o1 + o2);
  OPENSSL_cleanse(out.data(), out.size());
  return ok;
}
