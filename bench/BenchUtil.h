// Small helpers the benchmarks share: elapsed milliseconds, medians, GBK text.
#pragma once

#include <QString>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/StrFunc.h"

namespace bench {

inline double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline std::string Gbk(const QString& s) {
  std::string out;
  WideToAnsi(s, out);
  return out;
}

}  // namespace bench
