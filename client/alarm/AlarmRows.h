// Small pieces the alarm lists share: GBK record texts to widget text, the
// heading text of a report list, and a row added on top of a list that keeps
// only its newest rows.
#pragma once

#include <QString>

#include <initializer_list>
#include <utility>

#include "platform/WinTypes.h"

class CReportCtrl;

QString WideText(const char* gbk);
// "<name>,<width>; ..." of (string id, width) pairs.
QString ReportHeadings(std::initializer_list<std::pair<UINT, int>> columns);
// Drops the oldest rows so that at most maxRows remain after the new one,
// then inserts the row on top; returns its index.
int InsertNewestRow(CReportCtrl& list, int maxRows, std::initializer_list<QString> texts);
