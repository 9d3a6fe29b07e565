/*
 * Converts GBK text for widgets, builds report headings and keeps a report list to its newest
 * rows.
 */
#include "alarm/AlarmRows.h"

#include <QStringList>

#include "app/StrFunc.h"
#include "platform/StringTable.h"
#include "ui/ReportCtrl.h"

QString WideText(const char* gbk)
{
    QString w;
    AnsiToWide(gbk, w);
    return w;
}

QString ReportHeadings(std::initializer_list<std::pair<UINT, int>> columns)
{
    QStringList parts;
    for (const auto& [id, width] : columns)
        parts << QStringLiteral("%1,%2").arg(LoadStr(id)).arg(width);
    return parts.join(QStringLiteral("; "));
}

int InsertNewestRow(CReportCtrl& list, int maxRows, std::initializer_list<QString> texts)
{
    // With maxRows 16 and 16 rows, the last goes and 15 stay, making room for the new one. maxRows
    // must be at least 1, as the loop ends only when fewer rows remain.
    while (list.CountItems(1) >= maxRows)
        list.DeleteItem(list.CountItems(1) - 1);
    int row = -1;
    int column = 0;
    for (const QString& t : texts) {
        if (column == 0)
            row = list.InsertItem(0, t);
        else
            list.SetItemText(row, column, t);
        ++column;
    }
    return row;
}
