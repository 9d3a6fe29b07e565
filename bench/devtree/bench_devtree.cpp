// The device tree and the report list at the device-file benchmark's size:
// 6,250 records (1,250 recorders with four channels each, GBK names).
//  - alarm mark: one device's item turned to the alarm picture and back, as
//    the blink timer does every second per alarming device;
//  - pane refresh: every item's picture worked out again from its record;
//  - report sort: 5,000 rows sorted by a column of GBK names, of numbers and
//    of dates (each key worked out once per row, then the rows ordered).
// The references do the same work with nothing but a hash lookup (the alarm
// mark: the same device's items given a ready picture; the refresh: a walk
// over every item) and std::sort of the ready byte strings (report): the
// floor of the work.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/StrFunc.h"
#include "bench/BenchUtil.h"
#include "devtree/DevTree.h"
#include "ui/ReportRules.h"

namespace {

using bench::Gbk;

template <class F>
double MedianMs(int runs, F&& f) {
  std::vector<double> v;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    v.push_back(bench::Ms(t0, std::chrono::steady_clock::now()));
  }
  return bench::Median(v);
}

void FillDevices() {
  g_lstDevInfo.clear();
  g_lstDevGroupInfo.clear();
  for (int g = 0; g < 20; ++g) {
    DEV_GROUP_INFO group{};
    CopyField(group.GroupName, Gbk(QString::fromUtf8("第%1组").arg(g)).c_str());
    g_lstDevGroupInfo.push_back(group);
  }
  for (int nvr = 0; nvr < 1250; ++nvr) {
    for (int ch = 0; ch <= 4; ++ch) {
      DEV_INFO d{};
      d.DevType = DEV_TYPE_NVR;
      d.NVRChannels = 4;
      d.CurNVRChannel = ch;
      d.Online = (nvr + ch) % 3 != 0;
      CopyField(d.DevId, Gbk(QString::fromUtf8("录像机-%1").arg(nvr)).c_str());
      CopyField(d.DevName, Gbk(QString::fromUtf8("录像机%1-通道%2").arg(nvr).arg(ch)).c_str());
      CopyField(d.GroupName, Gbk(QString::fromUtf8("第%1组").arg(nvr % 20)).c_str());
      g_lstDevInfo.push_back(d);
    }
  }
}

void Walk(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& fn) {
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* c = item->child(i);
    if (c->childCount() > 0)
      Walk(c, fn);
    else
      fn(c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  FillDevices();
  QTreeWidget tree;
  GetDevTree()->InitDevTree(&tree, 0);
  int leaves = 0;
  Walk(tree.topLevelItem(0), [&](QTreeWidgetItem*) { ++leaves; });
  std::printf("device tree: %zu records, %d leaf items\n", g_lstDevInfo.size(), leaves);

  // The first device from the middle of the list on that has an item in the
  // tree alarms and stops alarming (a recorder's own record has none).
  std::unordered_map<std::string, std::vector<QTreeWidgetItem*>> itemsByName;
  Walk(tree.topLevelItem(0), [&](QTreeWidgetItem* it) {
    itemsByName[it->data(0, Qt::UserRole + 2).toByteArray().toStdString()].push_back(it);
  });
  auto mid = g_lstDevInfo.begin();
  std::advance(mid, static_cast<long>(g_lstDevInfo.size() / 2));
  while (mid != g_lstDevInfo.end() && !itemsByName.count(mid->DevName)) ++mid;
  if (mid == g_lstDevInfo.end()) {
    std::fprintf(stderr, "bench_devtree: no device of the list has an item in the tree\n");
    return 1;
  }
  const DEV_INFO& alarmed = *mid;
  const std::string alarmName = alarmed.DevName;
  const int runs = 21;
  bool on = true;
  const double mark = MedianMs(runs, [&] {
    GetDevTree()->SetDeviceAlarmIcon(&tree, alarmed, 0, on ? 1 : 0);
    on = !on;
  });
  int flip = 0;
  const double refresh = MedianMs(runs, [&] {
    // Each pass some devices change state (one in a hundred), so some pictures really change.
    int n = 0;
    for (DEV_INFO& d : g_lstDevInfo)
      if (n++ % 100 == flip % 100) d.Online = !d.Online;
    ++flip;
    GetDevTree()->RefreshDeviceIcons(&tree);
  });

  // Reference walk: every leaf finds its record in a ready hash and reads it.
  std::unordered_map<std::string, const DEV_INFO*> byName;
  for (const DEV_INFO& d : g_lstDevInfo) byName.emplace(std::string(d.DevId) + '\0' + d.DevName, &d);
  long sink = 0;
  const double refWalk = MedianMs(runs, [&] {
    Walk(tree.topLevelItem(0), [&](QTreeWidgetItem* it) {
      const auto f = byName.find(it->data(0, Qt::UserRole + 1).toByteArray().toStdString() + '\0' +
                                 it->data(0, Qt::UserRole + 2).toByteArray().toStdString());
      if (f != byName.end()) sink += f->second->Online;
    });
  });

  // Reference for the alarm mark, the same one device: its items found in a
  // ready hash by name and given the other of two ready pictures.
  QPixmap red(16, 16), grey(16, 16);
  red.fill(Qt::red);
  grey.fill(Qt::gray);
  const QIcon alarmIcon(red), quietIcon(grey);
  bool refOn = true;
  std::printf("alarm mark: %zu item(s) of one device\n", itemsByName[alarmName].size());
  const double refMark = MedianMs(runs, [&] {
    const auto f = itemsByName.find(alarmName);
    if (f != itemsByName.end())
      for (QTreeWidgetItem* it : f->second) it->setIcon(0, refOn ? alarmIcon : quietIcon);
    refOn = !refOn;
  });

  // The report list: 5,000 rows of three kinds of column.
  const int rows = 5000;
  std::vector<QString> names, numbers, dates;
  for (int i = 0; i < rows; ++i) {
    const int k = (i * 7919) % rows;
    names.push_back(QString::fromUtf8("录像机%1-通道%2").arg(k / 4).arg(k % 4 + 1));
    numbers.push_back(QString::number((k * 37) % 1000) + "." + QString::number(k % 10));
    dates.push_back(QString("2026-%1-%2 %3:%4:%5")
                        .arg(1 + k % 12)
                        .arg(1 + k % 28)
                        .arg(k % 24)
                        .arg(k % 60)
                        .arg((k * 13) % 60));
  }
  auto sortColumn = [&](const std::vector<QString>& column) {
    std::vector<ui::ReportSortKey> keys(column.size());
    for (size_t r = 0; r < column.size(); ++r) keys[r] = ui::MakeReportSortKey(column[r]);
    std::vector<int> order(column.size());
    for (size_t r = 0; r < order.size(); ++r) order[r] = static_cast<int>(r);
    ui::ReportQuickSort(order, 0, static_cast<int>(order.size()) - 1, true,
                        [&](int a, int b) { return ui::CompareReportKeys(keys[a], keys[b]); });
    sink += order[0];
  };
  const int sortRuns = 7;
  const double sortNames = MedianMs(sortRuns, [&] { sortColumn(names); });
  const double sortNumbers = MedianMs(sortRuns, [&] { sortColumn(numbers); });
  const double sortDates = MedianMs(sortRuns, [&] { sortColumn(dates); });
  std::vector<std::string> bytes;
  for (const QString& n : names) bytes.push_back(Gbk(n));
  const double refSort = MedianMs(sortRuns, [&] {
    std::vector<std::string> copy = bytes;
    std::sort(copy.begin(), copy.end());
    sink += static_cast<long>(copy[0].size());
  });
  const double sortWorst = std::max({sortNames, sortNumbers, sortDates});

  std::printf("alarm mark %.2f ms (goal under 2 ms), reference mark of the same items %.3f ms; pane refresh "
              "%.2f ms (goal under 20 ms), reference walk %.2f ms\n",
              mark, refMark, refresh, refWalk);
  std::printf("report sort of %d rows: names %.1f ms, numbers %.1f ms, dates %.1f ms (goal under 50 ms); "
              "reference std::sort of the byte strings %.1f ms  [%ld]\n",
              rows, sortNames, sortNumbers, sortDates, refSort, sink % 10);
  std::printf("RESULT devtree_alarm_mark ours=%.3f ref=%.3f unit=ms ratio=%.2f\n", mark, refMark,
              refMark > 0 ? mark / refMark : 0.0);
  std::printf("RESULT devtree_pane_refresh ours=%.2f ref=%.2f unit=ms ratio=%.2f\n", refresh, refWalk,
              refresh / refWalk);
  std::printf("RESULT report_sort_5000 ours=%.1f ref=%.1f unit=ms ratio=%.2f\n", sortWorst, refSort,
              sortWorst / refSort);
  return 0;
}
