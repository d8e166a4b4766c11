#pragma once

#include "childwindow.h"

namespace ostrev
{
class DataGrid;
class NavigatorBar;

namespace base
{
class TDM;

// Shows only the named columns of a grid, with their titles, in this order.
void showColumns(DataGrid &grid, const QList<QPair<QString, QString>> &fieldsAndTitles);
// The key of the grid's current row (0 when there is none).
int currentKey(const DataGrid &grid);

} // namespace base
} // namespace ostrev
