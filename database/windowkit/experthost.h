// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>

namespace ostrev
{
class DataGrid;

namespace base
{

// What the child windows ask of the main window.
class ExpertHost
{
  public:
    virtual ~ExpertHost() = default;
    // The grid the "Таблица" commands act on; nullptr clears it.
    virtual void setCurrentGrid(DataGrid *grid) = 0;
    virtual DataGrid *currentGrid() const = 0;
    virtual void setQueryAndReportEnabled(bool select, bool report) = 0;
    virtual void showGridPopup(DataGrid *grid, const QPoint &globalPos) = 0;
    virtual void showHelp(int topic) = 0;
    // Shows a failure of a command in the one general error display.
    virtual void showError(const QString &text) = 0;
};

} // namespace base
} // namespace ostrev
