#include "app/ConfigDocument.h"

#include "app/ConfigSaveState.h"
#include "app/Log.h"
#include "app/StrFunc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_setAsideMutex;
std::vector<SetAsideFile> g_setAside;
std::size_t g_setAsideTold = 0;  // how many of them the operator was told of

std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&now, &tmv);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tmv);
  return buf;
}

// Moves an unreadable document out of the way, keeping it for the operator.
bool MoveAside(const std::string& path) {
  std::string base = path + "." + TimeStamp() + ".bad";
  std::string target = base;
  struct stat st {};
  for (int n = 1; ::lstat(target.c_str(), &st) == 0 && n < 1000; ++n)
    target = base + "." + std::to_string(n);
  if (std::rename(path.c_str(), target.c_str()) != 0) {
    WriteLog(-2, "Config: cannot move the unreadable file %s aside (%s)", path.c_str(),
             std::strerror(errno));
    return false;
  }
  // The copy may hold password digests: as private as every saved file.
  ::chmod(target.c_str(), S_IRUSR | S_IWUSR);
  const SetAsideFile moved{path, target};
  WriteLog(-2, "%s", SetAsideLogLine(moved).c_str());
  std::lock_guard<std::mutex> lock(g_setAsideMutex);
  g_setAside.push_back(moved);
  return true;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Writes through a temporary file beside the target, then renames it over.
// A failure leaves the old file as it was and no temporary file behind.
template <class WriteFn>
bool AtomicWrite(const std::string& path, WriteFn&& write) {
  MakePrivateDir(FolderOf(path));
  // A file already failing was logged at its first failure.
  const bool quiet = ConfigSaveFailing(path);
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());  // created with mode 0600
  if (fd < 0) {
    const int err = errno;
    if (!quiet)
      WriteLog(-2, "Config: cannot create a temporary file for %s (%s)", path.c_str(), std::strerror(err));
    NoteConfigSave(path, false, err);
    return false;
  }
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  FILE* fp = ::fdopen(fd, "wb");
  if (!fp) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    NoteConfigSave(path, false, err);
    return false;
  }
  int err = 0;
  auto step = [&err](bool ok) {
    if (!ok && err == 0) err = errno ? errno : EIO;
    return ok;
  };
  errno = 0;
  bool ok = step(write(fp));
  ok = step(std::fflush(fp) == 0 && !std::ferror(fp)) && ok;
  ok = step(::fsync(::fileno(fp)) == 0) && ok;
  ok = step(std::fclose(fp) == 0) && ok;
  if (ok) ok = step(std::rename(tmp.c_str(), path.c_str()) == 0);
  if (!ok) {
    if (!quiet) WriteLog(-2, "Config: cannot write %s (%s)", path.c_str(), std::strerror(err));
    ::unlink(tmp.c_str());
  }
  NoteConfigSave(path, ok, err);
  return ok;
}

}  // namespace

std::string ConfigFilePath(const char* fileName) {
  return GetAppDir() + "Config/" + fileName;
}

int RemoveInterruptedSaves(const std::string& folder) {
  // A save cut short (the client killed or the machine off) leaves its
  // temporary file "<file>.XXXXXX" beside; one client runs per program
  // folder, so at start none is in use. Only the temporary names of this
  // folder's own documents are touched.
  int removed = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 7) continue;
    const std::string base = name.substr(0, dot);
    const bool ours = base.size() > 4 && (base.compare(base.size() - 4, 4, ".xml") == 0 ||
                                          base.compare(base.size() - 4, 4, ".ini") == 0);
    bool random = true;
    for (std::size_t i = dot + 1; i < name.size(); ++i)
      random = random && std::isalnum(static_cast<unsigned char>(name[i]));
    if (!ours || !random) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) {
      ++removed;
      WriteLog(6, "Config: removed %s, left by a save that was cut short", path.c_str());
    }
  }
  ::closedir(dir);
  return removed;
}

bool MakePrivateDir(const std::string& path) {
  if (IsDirExist(path)) return true;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirs(path.substr(0, slash));
  if (::mkdir(path.c_str(), S_IRWXU) == 0) return true;
  return errno == EEXIST && IsDirExist(path);
}

std::string SetAsideLogLine(const SetAsideFile& file) {
  return "Config: the file " + file.original + " could not be read; kept as " + file.kept +
         ", defaults written";
}

ConfigLoad LoadConfigDocument(TiXmlDocument& doc, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ConfigLoad::Missing;
  // An empty file, or one holding no root element, is as unusable as a
  // damaged one: a default in its place would silently drop what it held.
  if (st.st_size > 0 && doc.LoadFile(path.c_str()) && doc.RootElement()) return ConfigLoad::Loaded;
  doc.Clear();
  // Left in place when it cannot be moved: better no default than a lost file.
  return MoveAside(path) ? ConfigLoad::SetAside : ConfigLoad::Unreadable;
}

bool SaveConfigDocument(const TiXmlDocument& doc, const std::string& path) {
  return AtomicWrite(path, [&](FILE* fp) { return doc.SaveFile(fp); });
}

bool SaveConfigDocumentWith(TiXmlDocument& doc, const std::string& path,
                            const std::vector<ConfigBody>& bodies) {
  // Each filled element gets a comment no document holds by chance; the
  // printed document is then cut at those comments and the bodies put in
  // their place.
  std::random_device rd;
  char tag[40];
  std::snprintf(tag, sizeof tag, "splice-%08x%08x-", rd(), rd());
  std::vector<TiXmlComment*> marks(bodies.size(), nullptr);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (bodies[i].text.empty()) continue;
    marks[i] = new TiXmlComment((tag + std::to_string(i)).c_str());
    bodies[i].element->LinkEndChild(marks[i]);
  }
  char* buf = nullptr;
  std::size_t size = 0;
  FILE* mem = ::open_memstream(&buf, &size);
  bool printed = mem && doc.SaveFile(mem);
  if (mem) printed = std::fclose(mem) == 0 && printed;
  const std::string text = buf ? std::string(buf, size) : std::string();
  std::free(buf);
  for (std::size_t i = 0; i < bodies.size(); ++i)
    if (marks[i]) bodies[i].element->RemoveChild(marks[i]);
  if (!printed) {
    WriteLog(-2, "Config: cannot print %s", path.c_str());
    return false;
  }

  struct Cut {
    std::size_t from, to, body;
  };
  std::vector<Cut> cuts;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (!marks[i]) continue;
    const std::string comment = "<!--" + (tag + std::to_string(i)) + "-->";
    std::size_t at = text.find(comment);
    if (at == std::string::npos) {
      WriteLog(-2, "Config: cannot lay out %s", path.c_str());
      return false;
    }
    std::size_t from = at;
    while (from > 0 && text[from - 1] == ' ') --from;  // the body carries its own indent
    cuts.push_back({from, at + comment.size(), i});
  }
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.from < b.from; });
  return AtomicWrite(path, [&](FILE* fp) {
    std::size_t pos = 0;
    bool ok = true;
    for (const Cut& c : cuts) {
      const std::string_view body = bodies[c.body].text;
      ok = ok && std::fwrite(text.data() + pos, 1, c.from - pos, fp) == c.from - pos &&
           std::fwrite(body.data(), 1, body.size(), fp) == body.size();
      pos = c.to;
    }
    return ok && std::fwrite(text.data() + pos, 1, text.size() - pos, fp) == text.size() - pos;
  });
}

bool WriteConfigText(const std::string& path, std::string_view text) {
  return AtomicWrite(path, [&](FILE* fp) {
    return std::fwrite(text.data(), 1, text.size(), fp) == text.size();
  });
}

std::vector<SetAsideFile> ConfigFilesSetAside() {
  std::lock_guard<std::mutex> lock(g_setAsideMutex);
  return g_setAside;
}

std::vector<SetAsideFile> TakeUntoldSetAside() {
  std::lock_guard<std::mutex> lock(g_setAsideMutex);
  std::vector<SetAsideFile> out(g_setAside.begin() + static_cast<std::ptrdiff_t>(g_setAsideTold),
                                g_setAside.end());
  g_setAsideTold = g_setAside.size();
  return out;
}

const char* GetElementText(const TiXmlElement* element, const char* /*name*/) {
  if (!element) return "";
  const TiXmlNode* child = element->FirstChild();
  return child ? child->Value() : "";
}

int XmlNumber(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text) return 0;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

void CopyField(char* field, std::size_t width, const char* text) {
  if (width == 0) return;
  std::memset(field, 0, width);
  if (!text) return;
  std::size_t len = std::strlen(text);
  if (len < width) {
    std::memcpy(field, text, len);
    return;
  }
  // Cut at a character boundary: walk whole GBK characters that fit.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < width - 1;) {
    std::size_t step = static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1;
    if (i + step > width - 1) break;
    i += step;
    keep = i;
  }
  std::memcpy(field, text, keep);
}

TiXmlElement* AppendElement(TiXmlNode* parent, const char* name) {
  auto* element = new TiXmlElement(name);
  parent->LinkEndChild(element);
  return element;
}

TiXmlElement* AppendTextElement(TiXmlNode* parent, const char* name, const char* text) {
  // Linked rather than inserted: inserting copies the whole subtree.
  auto* element = new TiXmlElement(name);
  element->LinkEndChild(new TiXmlText(text ? text : ""));
  parent->LinkEndChild(element);
  return element;
}

TiXmlElement* AppendIntElement(TiXmlNode* parent, const char* name, int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  return AppendTextElement(parent, name, buf);
}

bool LoadConfigForSave(TiXmlDocument& doc, const std::string& path, const char* defaultText,
                       bool logFailure) {
  const ConfigLoad loaded = LoadConfigDocument(doc, path);
  if (loaded == ConfigLoad::Loaded) return true;
  if (logFailure) WriteLog(-2, "Failed to load file, %s", path.c_str());
  if (!WantsDefault(loaded)) return false;
  doc.Clear();
  doc.Parse(defaultText);
  return true;
}
