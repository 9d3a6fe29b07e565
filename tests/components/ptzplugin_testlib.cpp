// A PTZ protocol library for the tests: writes "addr:verb:first:second".
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int GetPtzProtocolData(int addr, const char* verb,
                                                                          int first, int second,
                                                                          char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), "%d:%s:%d:%d", addr, verb, first, second);
  return 0;
}

