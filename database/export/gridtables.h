// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tablesource.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ostrev
{
class Database;
class DataGrid;

namespace base
{

// The whole table behind a grid, as "Экспорт" copies it: a fixed statement
// with the key of the row under the cursor bound as a value.
struct GridTable {
    QString statement;
    QVariantList params;
    QList<exporter::ExportColumn> columns;
    QList<int> queryColumns; // empty: the statement's columns in order
};

// What a grid stands for when its table is exported or printed: the title
// lines of its printout and preview, and the whole table behind it. The
// window that makes a grid gives it its provider; a grid's name tells
// nothing (the runs of the archive and the tests editor's list are both
// "DBTest").
struct GridTableProvider {
    QString printTitle; // both empty: the printout has no title line
    QString previewTitle;
    // Nothing for a grid whose table cannot be exported now; *why may say so.
    std::function<std::optional<GridTable>(const DataGrid &grid, QString *why)> wholeTable;
};
void setTableProvider(DataGrid &grid, GridTableProvider provider);
// nullptr for a grid no window gave a provider.
const GridTableProvider *tableProviderOf(const DataGrid &grid);

// The providers of the program's grids.
namespace gridtable
{
GridTableProvider tips();
GridTableProvider tests();
GridTableProvider testPoints();
GridTableProvider runs();
GridTableProvider seats();
GridTableProvider results();
// The rows as the grid's paged model lists them, with the columns shown.
GridTableProvider journal();
GridTableProvider queryResults();
} // namespace gridtable

// Nothing for a grid that has no table to export. For the query results
// before any query, *why says so.
std::optional<GridTable> wholeTableOf(const DataGrid &grid, QString *why = nullptr);

// The visible columns of a grid in the order shown, with their titles;
// pick-list columns give their texts.
struct GridColumns {
    QList<int> modelColumns;
    QList<exporter::ExportColumn> columns;
};
GridColumns visibleColumnsOf(const DataGrid &grid);

// The rows "Сохранить как" writes: every row after "Выделить все" (a large
// table streamed from the database), else the selected rows in the order
// they were selected; none without a selection.
std::unique_ptr<exporter::TableSource> selectedRowsOf(DataGrid &grid, Database &db);
// Every row of a grid, for printing it.
std::unique_ptr<exporter::TableSource> allRowsOf(DataGrid &grid, Database &db);

// The name as typed, with "." and the extension appended unless it already
// ends in the extension (letter case ignored).
QString withExtension(const QString &name, const QString &extension);

// The title line a printout ("Печать") or a preview carries for a grid;
// empty for the query results.
QString printTitleOf(const DataGrid &grid, bool preview);

} // namespace base
} // namespace ostrev
