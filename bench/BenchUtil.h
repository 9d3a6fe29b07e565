// Small helpers the benchmarks share: elapsed milliseconds, medians, GBK
// text, and a figure made of pairs of runs.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// A figure of ours against the reference's made of pairs: our run and the
// reference's run of the same repetition (side by side, or one right after
// the other). The ratio is the median of the pairs' own ratios, so that a
// run discarded on one side never pairs the other side's run with a run of
// another repetition; ours and ref are the medians of the runs in the pairs
// kept.
struct PairFigure {
  int pairs = 0;                // pairs with both runs kept
  double ours = 0, ref = 0;     // medians of those runs
  double ratio = 0;             // median of the pairs' ratios (0: no pair)
  double low = 0, high = 0;     // the spread of the pairs' ratios
  std::vector<double> ratios;   // each pair's ratio, in the order run
};

// ours[i] and refs[i] are repetition i's runs; a run not kept (discarded, or
// never run) is given as a negative number and leaves its pair out.
inline PairFigure FromPairs(const std::vector<double>& ours, const std::vector<double>& refs) {
  PairFigure f;
  std::vector<double> o, r;
  for (size_t i = 0; i < ours.size() && i < refs.size(); ++i) {
    if (ours[i] < 0 || refs[i] <= 0) continue;
    o.push_back(ours[i]);
    r.push_back(refs[i]);
    f.ratios.push_back(ours[i] / refs[i]);
  }
  f.pairs = int(f.ratios.size());
  if (f.pairs == 0) return f;
  f.ours = Median(o);
  f.ref = Median(r);
  f.ratio = Median(f.ratios);
  const auto [lo, hi] = std::minmax_element(f.ratios.begin(), f.ratios.end());
  f.low = *lo;
  f.high = *hi;
  return f;
}

// "RESULT <name> ours=<n> ref=<n> unit=<unit> ratio=<median of the pairs>
// pairs=<n> spread=<low>..<high>", ours and ref with `decimals` places.
inline std::string PairResult(const std::string& name, const PairFigure& f, const std::string& unit,
                              int decimals = 1) {
  char line[400];
  std::snprintf(line, sizeof line, "RESULT %s ours=%.*f ref=%.*f unit=%s ratio=%.3f pairs=%d spread=%.3f..%.3f",
                name.c_str(), decimals, f.ours, decimals, f.ref, unit.c_str(), f.ratio, f.pairs, f.low, f.high);
  return line;
}

// Runs the event loop until pred() holds (true) or ms pass (false).
template <class Pred>
bool Serve(Pred pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace bench
