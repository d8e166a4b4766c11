// SPDX-License-Identifier: GPL-3.0-or-later
#include "gridwindows.h"

#include "database.h"
#include "datagrid.h"
#include "experthost.h"
#include "pagedquerymodel.h"

#include <QHeaderView>
#include <QSqlError>
#include <QSqlTableModel>

namespace ostrev::base
{
namespace
{
// Field names map to columns only for QSqlTableModel and PagedQueryModel; any other model gives
// -1.
int fieldIndexOf(const QAbstractItemModel *model, const QString &field)
{
    if (auto *table = qobject_cast<const QSqlTableModel *>(model))
        return table->fieldIndex(field);
    if (auto *paged = qobject_cast<const archive::PagedQueryModel *>(model))
        return paged->fieldIndex(field);
    return -1;
}
} // namespace

void showColumns(DataGrid &grid, const QList<QPair<QString, QString>> &fieldsAndTitles)
{
    QAbstractItemModel *model = grid.model();
    QHeaderView *header = grid.horizontalHeader();
    // Every column is hidden first, so fields missing from the list, and listed fields the model
    // lacks, stay hidden.
    for (int c = 0; c < model->columnCount(); ++c)
        grid.setColumnHidden(c, true);
    for (int i = 0; i < fieldsAndTitles.size(); ++i) {
        const int column = fieldIndexOf(model, fieldsAndTitles[i].first);
        if (column < 0)
            continue;
        model->setHeaderData(column, Qt::Horizontal, fieldsAndTitles[i].second);
        grid.setColumnHidden(column, false);
        // Moving each shown column to visual position i keeps the list's left-to-right order; a
        // skipped field leaves its position to a hidden column.
        header->moveSection(header->visualIndex(column), i);
    }
}

int currentKey(const DataGrid &grid)
{
    const int row = grid.currentRow();
    if (row < 0)
        return 0;
    // Without a PIndex field the column is -1, the index is invalid, and its empty data converts
    // to 0.
    const int column = fieldIndexOf(grid.model(), QStringLiteral("PIndex"));
    return grid.model()->index(row, column).data().toInt();
}

int deleteRowsInScope(DataGrid &grid, ExpertHost &host,
                      const std::function<bool(int key)> &deleteOne)
{
    const QList<int> rows = grid.rowsInScope();
    if (rows.isEmpty() || !DataGrid::confirmDelete(&grid))
        return 0;
    // Keys first: deleting changes the row numbers under the others.
    const int keyColumn = fieldIndexOf(grid.model(), QStringLiteral("PIndex"));
    QList<int> keys;
    keys.reserve(rows.size());
    for (int row : rows)
        keys << grid.model()->index(row, keyColumn).data().toInt();
    // The first DatabaseError ends the loop. Keys already deleted still count in the result, the
    // error is shown, and the selection is cleared either way.
    int deleted = 0;
    try {
        for (int key : keys)
            if (deleteOne(key))
                ++deleted;
    } catch (const DatabaseError &e) {
        host.showError(e.message());
    }
    grid.clearSelection();
    return deleted;
}

void reselect(QSqlTableModel &model, ExpertHost &host)
{
    // On failure only the model's last error text is shown; nothing is thrown.
    if (!model.select())
        host.showError(model.lastError().text());
}

} // namespace ostrev::base
