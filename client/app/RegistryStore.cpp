/*
 * Keeps keys and text values in one readable file, except for the autostart key, whose values are
 * desktop entry files in the user's autostart directory. Each public call first decides between
 * the two by the key's path. For the file, nothing is cached: a call loads all keys, finds the one
 * it needs, and a change writes the whole file back. Keys are found but not created here, so
 * writing to an absent key returns kNotFound.
 */
#include "app/RegistryStore.h"

#include "app/ConfigDocument.h"
#include "app/StrFunc.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include <strings.h>
#include <unistd.h>

namespace regstore {
namespace {

const char kRunKey[] = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Key and value names match without regard to letter case. The sizes are compared first because
// strncasecmp would otherwise accept a mere prefix.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Value {
  std::string name;
  std::string text;
};
struct Key {
  std::string path;
  std::vector<Value> values;
};

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Escaping keeps every value on one line, which Load depends on: a\b is stored as "a\\b", and
    // a line break as a backslash and n.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Reads a quoted text at pos; false when there is none.
bool Unquote(const std::string& line, std::size_t& pos, std::string& out) {
  // On success pos stands just past the closing quote, where Load expects the equals sign after a
  // name. A text without a closing quote fails.
  out.clear();
  if (pos >= line.size() || line[pos] != '"') return false;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\' && pos + 1 < line.size()) {
      c = line[++pos];
      if (c == 'n') c = '\n';
    }
    out += c;
  }
  return false;
}

std::vector<Key> Load() {
  std::vector<Key> keys;
  std::ifstream in(StorePath(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Files with CR LF line ends are accepted too; a CR left in place would hide the closing
    // bracket of a key line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      keys.push_back(Key{line.substr(1, line.size() - 2), {}});
      continue;
    }
    std::size_t pos = 0;
    Value v;
    // A line before the first key, or one not of the form "name"="text", is skipped. Since Save
    // writes only what was loaded, such lines and foreign comments vanish at the next change.
    if (keys.empty() || !Unquote(line, pos, v.name) || pos >= line.size() || line[pos] != '=') continue;
    ++pos;
    if (!Unquote(line, pos, v.text)) continue;
    keys.back().values.push_back(std::move(v));
  }
  return keys;
}

bool Save(const std::vector<Key>& keys) {
  std::string text = "; Settings store of the client: keys and their text values.\n";
  for (const Key& k : keys) {
    text += "[" + k.path + "]\n";
    for (const Value& v : k.values) text += Quote(v.name) + "=" + Quote(v.text) + "\n";
  }
  return WriteConfigText(StorePath(), text);
}

// The result points into keys, so it holds only while that vector is neither resized nor
// destroyed. Of two keys with the same path the first counts.
Key* FindKey(std::vector<Key>& keys, const std::string& path) {
  for (Key& k : keys)
    if (SameName(k.path, path)) return &k;
  return nullptr;
}

// The name becomes a file name, so a slash or a leading dot is refused; the entry then stays a
// visible file directly in the autostart directory.
bool UsableEntryName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

std::string EntryPath(const std::string& name) {
  return AutostartDir() + name + ".desktop";
}

// Exec quoting of the desktop entry format: the path as one quoted argument.
std::string ExecQuote(const std::string& path) {
  // Two layers of escaping follow. For /opt/a$b the argument becomes "/opt/a\$b", and the second
  // loop doubles the backslash: "/opt/a\\$b". A backslash in the path itself ends up as four.
  std::string arg = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
    arg += c;
  }
  arg += '"';
  // The Exec value is itself a string value, where a backslash is escaped.
  std::string out;
  for (char c : arg) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string ExecUnquote(const std::string& value) {
  std::string arg;
  // Undoes the layers of ExecQuote in reverse order: first the string escapes, then the quoting of
  // the argument.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char c = value[++i];
      arg += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      arg += value[i];
    }
  }
  // An unquoted command, as another program may write it, ends at the first blank: /opt/app -min
  // gives /opt/app.
  if (arg.size() < 2 || arg.front() != '"') {
    std::size_t space = arg.find(' ');
    return space == std::string::npos ? arg : arg.substr(0, space);
  }
  std::string out;
  for (std::size_t i = 1; i < arg.size() && arg[i] != '"'; ++i) {
    if (arg[i] == '\\' && i + 1 < arg.size()) ++i;
    out += arg[i];
  }
  return out;
}

}  // namespace

std::string StorePath() {
  return ConfigFilePath("Registry.ini");
}

std::string AutostartDir() {
  // A relative XDG_CONFIG_HOME is ignored. Each result ends in a slash, because EntryPath appends
  // the file name directly.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/autostart/";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/autostart/";
  return GetAppDir() + "autostart/";
}

bool IsAutostartKey(const std::string& key) {
  return SameName(key, kRunKey);
}

bool KeyExists(const std::string& key) {
  // The autostart key counts as present even before its directory exists; WriteValue creates that
  // when needed.
  if (IsAutostartKey(key)) return true;
  std::vector<Key> keys = Load();
  return FindKey(keys, key) != nullptr;
}

long ReadValue(const std::string& key, const std::string& name, std::string& value) {
  value.clear();
  if (IsAutostartKey(key)) {
    if (!UsableEntryName(name)) return kNotFound;
    std::ifstream in(EntryPath(name), std::ios::binary);
    if (!in) return kNotFound;
    std::string line;
    // The first Exec line decides; an entry file without one reads as an absent value.
    while (std::getline(in, line))
      if (line.rfind("Exec=", 0) == 0) {
        value = ExecUnquote(line.substr(5));
        return kOk;
      }
    return kNotFound;
  }
  std::vector<Key> keys = Load();
  Key* k = FindKey(keys, key);
  if (!k) return kNotFound;
  for (const Value& v : k->values)
    if (SameName(v.name, name)) {
      value = v.text;
      return kOk;
    }
  return kNotFound;
}

long WriteValue(const std::string& key, const std::string& name, const std::string& value) {
  if (IsAutostartKey(key)) {
    if (!UsableEntryName(name)) return kAccessDenied;
    MakeDirs(AutostartDir());
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + name +
                        "\nExec=" + ExecQuote(value) + "\nX-GNOME-Autostart-enabled=true\n";
    return WriteConfigText(EntryPath(name), entry) ? kOk : kAccessDenied;
  }
  std::vector<Key> keys = Load();
  Key* k = FindKey(keys, key);
  if (!k) return kNotFound;
  for (Value& v : k->values)
    if (SameName(v.name, name)) {
      // An existing value keeps the spelling of its name; only the text changes.
      v.text = value;
      return Save(keys) ? kOk : kAccessDenied;
    }
  k->values.push_back(Value{name, value});
  return Save(keys) ? kOk : kAccessDenied;
}

long DeleteValue(const std::string& key, const std::string& name) {
  if (IsAutostartKey(key)) {
    if (!UsableEntryName(name)) return kNotFound;
    return ::unlink(EntryPath(name).c_str()) == 0 ? kOk : kNotFound;
  }
  std::vector<Key> keys = Load();
  Key* k = FindKey(keys, key);
  if (!k) return kNotFound;
  for (auto it = k->values.begin(); it != k->values.end(); ++it)
    if (SameName(it->name, name)) {
      // erase invalidates the iterator, so the function must return here instead of going on with
      // the loop.
      k->values.erase(it);
      return Save(keys) ? kOk : kAccessDenied;
    }
  return kNotFound;
}

}  // namespace regstore
