/*
 * Writes a text report when the process gets one of six fatal signals, then ends it. The
 * constructor prepares the report path, the time offset and an alternate stack before it installs
 * the handler, because the handler must not allocate or call functions that are unsafe in a
 * signal. Handler lets one thread through to WriteReport, which formats with Line, finds modules
 * in /proc/self/maps and walks the saved frame pointers with guarded reads. Large buffers are
 * static to spare the small signal stack, which works because only one report is ever written. The
 * destructor puts the earlier signal actions back.
 */
#include "app/CrashReporter.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "components/blocks/CivilDate.h"

namespace {

// Everything the handler touches lives here, prepared at installation.
constexpr std::size_t kAltStackSize = 64 * 1024;
alignas(16) char g_altStack[kAltStackSize];
stack_t g_prevAltStack{};
bool g_altStackSet = false;

// g_prevActions runs parallel to this array: entry i holds the action that signal i had before
// installation.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_prevActions[kSignalCount];
bool g_installed = false;

char g_reportPath[4096];
long g_utcOffsetSec = 0;  // local time offset, read once: localtime is not signal-safe
// Set by the first thread to enter the handler and never cleared, since that thread ends the
// process.
std::atomic<int> g_reporting{0};

constexpr int kMaxFrames = 64;

// One report line, formatted by hand into a 1,024-byte buffer.
class Line {
 public:
  // Text beyond 1,023 bytes is dropped, here and in the number writers, so a long module name can
  // cost the end of a line but never overrun the buffer.
  Line& Str(const char* s) {
    while (*s && n_ < sizeof buf_ - 1) buf_[n_++] = *s++;
    return *this;
  }
  // Digits come out lowest first and are copied back in reverse after the zero padding: 0x1F at
  // width 4 is collected as F, 1 and written as 001F. A value wider than width is written whole.
  Line& Hex(std::uint64_t v, int width) {
    char tmp[16];
    int len = 0;
    do {
      tmp[len++] = "0123456789ABCDEF"[v & 0xF];
      v >>= 4;
    } while (v && len < 16);
    for (int i = len; i < width && n_ < sizeof buf_ - 1; ++i) buf_[n_++] = '0';
    while (len && n_ < sizeof buf_ - 1) buf_[n_++] = tmp[--len];
    return *this;
  }
  Line& Dec(long v, int width) {
    char tmp[24];
    int len = 0;
    const bool neg = v < 0;
    // Negated as unsigned because the lowest long has no positive counterpart. The sign goes in
    // after the digits, so the reversed copy puts it in front.
    unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
      tmp[len++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u && len < 22);
    if (neg) tmp[len++] = '-';
    for (int i = len; i < width && n_ < sizeof buf_ - 1; ++i) buf_[n_++] = ' ';
    while (len && n_ < sizeof buf_ - 1) buf_[n_++] = tmp[--len];
    return *this;
  }
  // Empties the line even when a write fails, so the same object can be filled again at once; what
  // could not be written is lost.
  void WriteTo(int fd) {
    const char* p = buf_;
    std::size_t left = n_;
    while (left) {
      const ssize_t w = ::write(fd, p, left);
      if (w <= 0) break;
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    n_ = 0;
  }

 private:
  char buf_[1024];
  std::size_t n_ = 0;
};

// The module holding an address, from /proc/self/maps: its file name, the
// number of its mapping (from 1, in the order of the map) and the offset of
// the address in the file. False when no file mapping holds it.
struct ModuleAddr {
  char name[1024];
  unsigned section;
  std::uint64_t offset;
};

// Moves p to the first character that is not a hex digit and leaves it there; false when there was
// no digit at all.
bool ParseHex(const char*& p, std::uint64_t& v) {
  v = 0;
  const char* start = p;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = v * 16 + static_cast<unsigned>(c - 'A' + 10);
    else break;
  }
  return p != start;
}

void SkipField(const char*& p) {
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
}

// Judges one line of the map; returns true when it holds addr.
bool MapLineHolds(const char* line, std::uint64_t addr, ModuleAddr& out, char* lastName,
                  unsigned& ordinal) {
  const char* p = line;
  std::uint64_t start = 0, end = 0, fileOff = 0;
  if (!ParseHex(p, start) || *p++ != '-' || !ParseHex(p, end)) return false;
  while (*p == ' ') ++p;
  SkipField(p);  // permissions
  if (!ParseHex(p, fileOff)) return false;
  while (*p == ' ') ++p;
  SkipField(p);  // device
  SkipField(p);  // inode
  const char* name = p;
  // Counted before the address test, since the lines ahead of the match decide its number.
  // Consecutive lines with the same name count 1, 2, 3; a new name or an unnamed mapping starts
  // again at 1.
  if (*name == '\0' || std::strcmp(name, lastName) != 0) {
    ordinal = 1;
    std::strncpy(lastName, name, sizeof out.name - 1);
    lastName[sizeof out.name - 1] = '\0';
  } else {
    ++ordinal;
  }
  if (addr < start || addr >= end) return false;
  if (*name != '/') return false;  // anonymous memory, stack, vdso: no module
  std::strncpy(out.name, name, sizeof out.name - 1);
  out.name[sizeof out.name - 1] = '\0';
  out.section = ordinal;
  // For a mapping that starts at 0x5000 with file offset 0x1000, the address 0x5234 gives 0x1234,
  // a position in the file that does not depend on where the module was loaded.
  out.offset = addr - start + fileOff;
  return true;
}

bool FindModule(std::uint64_t addr, ModuleAddr& out) {
  out.name[0] = '\0';
  out.section = 0;
  out.offset = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Static to keep over 7 KB off the signal stack, which makes this function unfit for two callers
  // at once.
  static char chunk[4096];
  static char line[2048];
  static char lastName[1024];
  lastName[0] = '\0';
  std::size_t len = 0;
  unsigned ordinal = 0;
  bool found = false;
  ssize_t n;
  while (!found && (n = ::read(fd, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < n && !found; ++i) {
      // A line may span two reads, so len carries over from one chunk to the next. Characters
      // beyond 2,047 are skipped until the newline, which keeps the following line intact.
      if (chunk[i] == '\n') {
        line[len] = '\0';
        found = MapLineHolds(line, addr, out, lastName, ordinal);
        len = 0;
      } else if (len < sizeof line - 1) {
        line[len++] = chunk[i];
      }
    }
  }
  ::close(fd);
  // A failed search hands back zeros and an empty name, which is why the report code can print the
  // result without testing it.
  if (!found) {
    out.section = 0;
    out.offset = 0;
    out.name[0] = '\0';
  }
  return found;
}

// Reads memory of this process without faulting: false when it is not mapped
// readable.
bool ReadOwnMemory(std::uint64_t addr, void* out, std::size_t size) {
  // The kernel does the copying, so a bad address comes back as an error or a short count instead
  // of raising a second signal inside the handler.
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(addr), size};
  const long r = ::syscall(SYS_process_vm_readv, static_cast<long>(::getpid()), &local, 1L,
                           &remote, 1L, 0L);
  return r == static_cast<long>(size);
}

// Local calendar time of a Unix time.
void LocalTime(std::time_t t, int& y, int& mo, int& d, int& h, int& mi, int& s) {
  long long secs = static_cast<long long>(t) + g_utcOffsetSec;
  long long days = secs / 86400;
  long long rem = secs % 86400;
  // Division truncates toward zero, so a time before the epoch needs a step back: -3600 seconds
  // gives day 0 and remainder -3600, corrected to day -1 and 82800, which is 23:00.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  h = static_cast<int>(rem / 3600);
  mi = static_cast<int>(rem / 60 % 60);
  s = static_cast<int>(rem % 60);
  civil::DateFromDays(days, y, mo, d);
}

void WriteFrame(int fd, std::uint64_t pc, std::uint64_t frame) {
  static ModuleAddr mod;
  FindModule(pc, mod);
  Line l;
  l.Hex(pc, 16).Str("  ").Hex(frame, 16).Str("  ").Hex(mod.section, 4).Str(":").Hex(mod.offset, 16)
      .Str(" ").Str(mod.name).Str("\r\n").WriteTo(fd);
}

void WriteReport(int fd, int signo, const siginfo_t* info, const ucontext_t* uc) {
  const char* rule = "//=====================================================\r\n";
  Line l;
  l.Str(rule).WriteTo(fd);
  int y, mo, d, h, mi, s;
  LocalTime(std::time(nullptr), y, mo, d, h, mi, s);
  l.Dec(y, 4).Str("年").Dec(mo, 2).Str("月").Dec(d, 2).Str("日 ").Dec(h, 2).Str(":").Dec(mi, 2)
      .Str(":").Dec(s, 2).Str("\r\n").WriteTo(fd);
  l.Str(rule).WriteTo(fd);

  // Without signal details the cause counts as 0, and CodeOf falls back to the general code of
  // that signal.
  const std::uint32_t code = CrashReporter::CodeOf(signo, info ? info->si_code : 0);
  l.Str("Exception code: ").Hex(code, 8).Str(" ").Str(CrashReporter::NameOf(code)).Str("\r\n")
      .WriteTo(fd);

  // Without a context the instruction pointer is reported as 0, and the registers and call stack
  // are left out.
  const greg_t* g = uc ? uc->uc_mcontext.gregs : nullptr;
  const std::uint64_t rip = g ? static_cast<std::uint64_t>(g[REG_RIP]) : 0;
  static ModuleAddr mod;
  FindModule(rip, mod);
  l.Str("Fault address:  ").Hex(rip, 16).Str(" ").Hex(mod.section, 2).Str(":").Hex(mod.offset, 16)
      .Str(" ").Str(mod.name).Str("\r\n").WriteTo(fd);
  // Only for these two signals is si_addr read as the data address that was touched.
  if (info && (signo == SIGSEGV || signo == SIGBUS))
    l.Str("Data address:   ").Hex(reinterpret_cast<std::uintptr_t>(info->si_addr), 16).Str("\r\n")
        .WriteTo(fd);

  if (g) {
    auto r = [&](const char* name, int reg) {
      l.Str(name).Str(":").Hex(static_cast<std::uint64_t>(g[reg]), 16).Str("\r\n");
    };
    l.Str("\r\nRegisters:\r\n");
    r("RAX", REG_RAX); r("RBX", REG_RBX); r("RCX", REG_RCX); r("RDX", REG_RDX);
    r("RSI", REG_RSI); r("RDI", REG_RDI);
    // Sent in batches so that the register lines stay well within the 1,024-byte buffer.
    l.WriteTo(fd);
    r("R8", REG_R8); r("R9", REG_R9); r("R10", REG_R10); r("R11", REG_R11);
    r("R12", REG_R12); r("R13", REG_R13); r("R14", REG_R14); r("R15", REG_R15);
    l.WriteTo(fd);
    // CS, GS and FS share one slot, 16 bits each from the low end.
    const std::uint64_t seg = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    l.Str("CS:RIP:").Hex(seg & 0xFFFF, 4).Str(":").Hex(rip, 16).Str("\r\n").WriteTo(fd);
    l.Str("RSP:").Hex(static_cast<std::uint64_t>(g[REG_RSP]), 16).Str("  RBP:")
        .Hex(static_cast<std::uint64_t>(g[REG_RBP]), 16).Str("\r\n").WriteTo(fd);
    l.Str("FS:").Hex((seg >> 32) & 0xFFFF, 4).Str("  GS:").Hex((seg >> 16) & 0xFFFF, 4).Str("\r\n")
        .WriteTo(fd);
    l.Str("Flags:").Hex(static_cast<std::uint64_t>(g[REG_EFL]), 8).Str("\r\n").WriteTo(fd);

    l.Str("\r\nCall stack:\r\n").Str("Address           Frame             Logical addr          Module\r\n")
        .WriteTo(fd);
    // Frame-pointer walk: the return address sits above the saved frame
    // pointer. A frame that does not climb the stack, or cannot be read,
    // ends the walk.
    std::uint64_t pc = rip;
    std::uint64_t fp = static_cast<std::uint64_t>(g[REG_RBP]);
    for (int i = 0; i < kMaxFrames; ++i) {
      // The first pass writes the faulting instruction itself; later passes write return
      // addresses, which point just after a call.
      WriteFrame(fd, pc, fp);
      std::uint64_t pair[2];
      if (fp % 8 != 0 || !ReadOwnMemory(fp, pair, sizeof pair)) break;
      const std::uint64_t nextFp = pair[0];
      pc = pair[1];
      // Requiring a strictly higher frame pointer rules out loops in a damaged chain, and
      // kMaxFrames bounds a chain that keeps climbing.
      if (nextFp % 8 != 0 || nextFp <= fp) break;
      // The next frame is tested before it is taken, so its return address is written only if its
      // frame pointer leads to readable memory.
      std::uint64_t probe[2];
      if (!ReadOwnMemory(nextFp, probe, sizeof probe)) break;
      fp = nextFp;
    }
  }
  l.Str("\r\n").WriteTo(fd);
}

}  // namespace

// Turns a signal and its cause into a Windows-style exception code. A signal without a case, such
// as SIGABRT, keeps its own number, which NameOf recognises by its being below 65.
std::uint32_t CrashReporter::CodeOf(int signo, int siCode) {
  switch (signo) {
    case SIGSEGV:
      return 0xC0000005;  // ACCESS_VIOLATION
    case SIGBUS:
      return siCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGFPE:
      switch (siCode) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
      }
    case SIGILL:
      return (siCode == ILL_PRVOPC || siCode == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
    case SIGTRAP:
      return siCode == TRAP_TRACE ? 0x80000004 : 0x80000003;
    default:
      return static_cast<std::uint32_t>(signo);
  }
}

const char* CrashReporter::NameOf(std::uint32_t code) {
  switch (code) {
    case 0x80000001: return "GUARD_PAGE";
    case 0x80000002: return "DATATYPE_MISALIGNMENT";
    case 0x80000003: return "BREAKPOINT";
    case 0x80000004: return "SINGLE_STEP";
    case 0xC0000005: return "ACCESS_VIOLATION";
    case 0xC0000006: return "IN_PAGE_ERROR";
    case 0xC0000008: return "INVALID_HANDLE";
    case 0xC000001D: return "ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "NONCONTINUABLE_EXCEPTION";
    case 0xC0000026: return "INVALID_DISPOSITION";
    case 0xC000008C: return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D: return "FLT_DENORMAL_OPERAND";
    case 0xC000008E: return "FLT_DIVIDE_BY_ZERO";
    case 0xC000008F: return "FLT_INEXACT_RESULT";
    case 0xC0000090: return "FLT_INVALID_OPERATION";
    case 0xC0000091: return "FLT_OVERFLOW";
    case 0xC0000092: return "FLT_STACK_CHECK";
    case 0xC0000093: return "FLT_UNDERFLOW";
    case 0xC0000094: return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095: return "INT_OVERFLOW";
    case 0xC0000096: return "PRIV_INSTRUCTION";
    case 0xC00000FD: return "STACK_OVERFLOW";
    default:
      // A signal outside the table: the system's description (a table
      // lookup, safe in a handler), empty when it has none.
      if (code < 65) {
        const char* d = sigdescr_np(static_cast<int>(code));
        return d ? d : "";
      }
      return "";
  }
}

// Swaps an extension of three or more characters for RPT, or else appends .RPT: "/opt/client.bin"
// gives "/opt/client.RPT", and "/opt/client.so" gives "/opt/client.so.RPT". In "/opt/v1.25/client"
// the dot lies before the last slash, so it is no extension and the name becomes "client.RPT".
bool CrashReporter::MakeReportPath(const char* exePath, char* out, std::size_t size) {
  const std::size_t len = std::strlen(exePath);
  const char* slash = std::strrchr(exePath, '/');
  const char* dot = std::strrchr(exePath, '.');
  std::size_t keep = len;
  const char* ext = ".RPT";
  if (dot && (!slash || dot > slash) && std::strlen(dot + 1) >= 3) {
    keep = static_cast<std::size_t>(dot - exePath) + 1;
    ext = "RPT";
  }
  // The room needed includes the final NUL; when it is lacking, out is left untouched.
  if (keep + std::strlen(ext) + 1 > size) return false;
  std::memcpy(out, exePath, keep);
  std::strcpy(out + keep, ext);
  return true;
}

CrashReporter::CrashReporter() {
  char exe[4096];
  // readlink writes no final NUL, so one byte is kept back for it.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    if (!MakeReportPath(exe, g_reportPath, sizeof g_reportPath)) g_reportPath[0] = '\0';
  }
  tzset();
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  g_utcOffsetSec = tm.tm_gmtoff;

  // A stack overflow leaves no room for a handler on the normal stack. An alternate stack applies
  // only to the thread that sets it, here the one constructing this object.
  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  g_altStackSet = ::sigaltstack(&ss, &g_prevAltStack) == 0;

  struct sigaction sa {};
  sa.sa_sigaction = &CrashReporter::Handler;
  // SA_RESETHAND restores the default action on entry, so the same signal raised again by the
  // handler's own code ends the process instead of starting another report.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  // Installed last, because a signal may arrive at once and the handler relies on everything
  // prepared above.
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &sa, &g_prevActions[i]);
  g_installed = true;
}

CrashReporter::~CrashReporter() {
  if (!g_installed) return;
  // The handlers go first and the alternate stack after them, so this handler is never installed
  // without the stack it was set up with.
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_prevActions[i], nullptr);
  if (g_altStackSet) ::sigaltstack(&g_prevAltStack, nullptr);
  g_installed = false;
}

// Cuts a path longer than 4,095 bytes. An empty path turns the report off, though a fatal signal
// still ends the process through the handler.
void CrashReporter::SetReportPath(const char* path) {
  std::strncpy(g_reportPath, path, sizeof g_reportPath - 1);
  g_reportPath[sizeof g_reportPath - 1] = '\0';
}

const char* CrashReporter::ReportPath() const { return g_reportPath; }

void CrashReporter::Handler(int signo, siginfo_t* info, void* context) {
  // A second thread faulting while the first writes waits for the end.
  if (g_reporting.exchange(1) != 0) {
    for (;;) ::pause();
  }
  if (g_reportPath[0]) {
    // Appending keeps earlier reports, and O_SYNC makes each write wait for the storage, so lines
    // already written survive if the report is cut short.
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteReport(fd, signo, info, static_cast<const ucontext_t*>(context));
      ::close(fd);
    }
  }
  // End at once: no core dump, no further handlers.
  ::_exit(128 + signo);
}
