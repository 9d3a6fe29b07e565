// Faults in a forked child leave reports in the report file; the parent reads
// them back.
#include "app/CrashReporter.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// The faults are raised in assembly so that the sanitizers, which check the
// same operations in C++, do not stop the child first.
__attribute__((noinline)) void WriteThroughNull() {
  asm volatile("xorl %%eax, %%eax\n\tmovl $1, (%%rax)" ::: "rax", "memory");
}

__attribute__((noinline)) void DivideByZero() {
  asm volatile("xorl %%ecx, %%ecx\n\tmovl $7, %%eax\n\tcltd\n\tidivl %%ecx" ::: "eax", "ecx", "edx");
}

// Runs fault in a child that installed the reporter; returns the wait status.
int CrashChild(const fs::path& report, void (*fault)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    CrashReporter reporter;
    reporter.SetReportPath(report.c_str());
    fault();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qj_crash_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

}  // namespace

TEST_F(CrashReportTest, TwoFaultsLeaveTwoReportsInOneFile) {
  const fs::path report = dir_ / "IPCClient.RPT";
  int st = CrashChild(report, &WriteThroughNull);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 128 + SIGSEGV);
  st = CrashChild(report, &DivideByZero);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 128 + SIGFPE);

  const std::string text = ReadAll(report);
  const std::string rule = "//" + std::string(53, '=') + "\r\n";
  ASSERT_EQ(text.rfind(rule, 0), 0u) << text;
  EXPECT_EQ(Count(text, rule), 4);  // two rules a report
  EXPECT_EQ(Count(text, "Exception code: C0000005 ACCESS_VIOLATION\r\n"), 1) << text;
  EXPECT_EQ(Count(text, "Exception code: C0000094 INT_DIVIDE_BY_ZERO\r\n"), 1) << text;
  // The second line: the local date with 年, 月 and 日.
  const size_t eol = text.find("\r\n", rule.size());
  const std::string date = text.substr(rule.size(), eol - rule.size());
  EXPECT_NE(date.find("年"), std::string::npos);
  EXPECT_NE(date.find("月"), std::string::npos);
  EXPECT_NE(date.find("日 "), std::string::npos);
  // The fault lies in this test program, which names itself as the module.
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  for (size_t pos = text.find("Fault address:"); pos != std::string::npos;
       pos = text.find("Fault address:", pos + 1)) {
    const std::string line = text.substr(pos, text.find("\r\n", pos) - pos);
    EXPECT_TRUE(line.size() > std::strlen(exe) &&
                line.compare(line.size() - std::strlen(exe), std::string::npos, exe) == 0)
        << line;
  }
  EXPECT_EQ(Count(text, "Fault address:"), 2);
  for (const char* reg : {"\r\nRegisters:\r\n", "RAX:", "RIP:", "RSP:", "Flags:", "\r\nCall stack:\r\n"})
    EXPECT_EQ(Count(text, reg), 2) << reg;
  EXPECT_TRUE(text.size() > 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0);
}

TEST_F(CrashReportTest, UnwritableFileStillEndsTheProcess) {
  const int st = CrashChild(dir_ / "no-such-folder" / "x.RPT", &WriteThroughNull);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 128 + SIGSEGV);
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

TEST(CrashReportName, ReportPathOfExecutable) {
  struct Case {
    const char* exe;
    const char* rpt;
  } cases[] = {
      {"/opt/qj/IPCClient", "/opt/qj/IPCClient.RPT"},
      {"/opt/qj/client.exe", "/opt/qj/client.RPT"},
      {"/opt/qj/client.v2", "/opt/qj/client.v2.RPT"},   // a short tail is no extension
      {"/opt/q.j/client", "/opt/q.j/client.RPT"},       // a dot of the folder is not the file's
  };
  for (const Case& c : cases) {
    char out[256];
    ASSERT_TRUE(CrashReporter::MakeReportPath(c.exe, out, sizeof out));
    EXPECT_STREQ(out, c.rpt);
  }
  char tiny[8];
  EXPECT_FALSE(CrashReporter::MakeReportPath("/opt/qj/IPCClient", tiny, sizeof tiny));
}
