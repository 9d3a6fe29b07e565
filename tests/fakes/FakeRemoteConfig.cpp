/*
 * Stands in for the remote configuration libraries during tests. Library calls are logged first;
 * some then change one process-wide state, which the cfgfake functions let a test read or preset.
 * A handle enters the open list in CFG_QJ_Init and leaves it in CFG_QJ_UnInit. Since the state
 * outlives a single test, Reset has to run between tests that compare logs or open handles.
 */
#include "fakes/FakeRemoteConfig.h"

#include <algorithm>
#include <mutex>

namespace cfgfake {
namespace {
struct State {
  std::mutex mutex;
  fakes::CallLog log;
  std::vector<int> open;
  int next = 1;
  bool nvrShown = false;
  bool failInit = false;
};
State& S() {
  static State s;
  return s;
}
}  // namespace

fakes::CallLog& Log() { return S().log; }

std::vector<int> Open() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().open;
}

bool NvrShown() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().nvrShown;
}

void FailInit(bool fail) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().failInit = fail;
}

// Leaves the handle counter alone, so a handle kept from before the reset cannot equal one given
// out later.
void Reset() {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().failInit = false;
  S().log.Clear();
  S().open.clear();
  S().nvrShown = false;
}
}  // namespace cfgfake

using cfgfake::Log;

void NC_LoadLanguage(Language_Code code) { Log().Add("NC_LoadLanguage", static_cast<int>(code)); }

void NC_ShowConfigByQj(const char* login, const char* address, unsigned short port, QWidget* parent) {
  Log().Add("NC_ShowConfigByQj", login, address, port, parent ? "parent" : "null");
  std::lock_guard<std::mutex> lock(cfgfake::S().mutex);
  cfgfake::S().nvrShown = true;
}

void NC_HideConfigByQj() {
  Log().Add("NC_HideConfigByQj");
  std::lock_guard<std::mutex> lock(cfgfake::S().mutex);
  cfgfake::S().nvrShown = false;
}

// The password is logged only as present or not: no secret in any log.
int CFG_QJ_Init(const char* address, int ptzPort, const char* login, const char* password,
                const char* language, QWidget* parent) {
  Log().Add("CFG_QJ_Init", address, ptzPort, login, password && *password ? "***" : "",
            language, parent ? "parent" : "null");
  std::lock_guard<std::mutex> lock(cfgfake::S().mutex);
  // The failed call is already in the log but uses up no handle number.
  if (cfgfake::S().failInit) return -1;
  int h = cfgfake::S().next++;
  cfgfake::S().open.push_back(h);
  return h;
}

void CFG_QJ_ShowModelessDlg(int handle, int left, int top, int right, int bottom) {
  Log().Add("CFG_QJ_ShowModelessDlg", handle, left, top, right, bottom);
}

void CFG_QJ_UnInit(int handle) {
  Log().Add("CFG_QJ_UnInit", handle);
  std::lock_guard<std::mutex> lock(cfgfake::S().mutex);
  auto& v = cfgfake::S().open;
  // An unknown or already ended handle changes nothing: with {1, 2} open, ending 1 twice leaves
  // {2}.
  v.erase(std::remove(v.begin(), v.end(), handle), v.end());
}
