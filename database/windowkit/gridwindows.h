// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "childwindow.h"

#include <functional>

class QSqlTableModel;

namespace ostrev
{
class DataGrid;
class NavigatorBar;

namespace base
{
class TDM;
class ExpertHost;

// Shows only the named columns of a grid, with their titles, in this order.
void showColumns(DataGrid &grid, const QList<QPair<QString, QString>> &fieldsAndTitles);
// The key of the grid's current row (0 when there is none).
int currentKey(const DataGrid &grid);

// The delete command of a grid: asks once, then hands the key of every row
// in the grid's scope (all rows, the selected rows in selection order, or
// the row under the cursor) to deleteOne, which tells whether the row went.
// A database failure ends the command and is shown; the selection is
// cleared in any case. Returns how many rows were deleted.
int deleteRowsInScope(DataGrid &grid, ExpertHost &host,
                      const std::function<bool(int key)> &deleteOne);
// Reads a table model again, showing a failure.
void reselect(QSqlTableModel &model, ExpertHost &host);

} // namespace base
} // namespace ostrev
