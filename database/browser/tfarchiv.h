// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "childwindow.h"

namespace ostrev
{
class DataGrid;
class NavigatorBar;

namespace base
{
class TDM;

inline const QString kDeleteReasonPrompt =
    QStringLiteral("Причина удаления (записывается в журнал изменений):");

// "Архив": the stored runs, the seats of the run under the cursor and the
// results of the seat under the cursor, one grid above the other. Nothing is
// edited here; rows can be deleted.
class TFArchiv : public ChildWindow
{
    Q_OBJECT
  public:
    TFArchiv(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent = nullptr);
    DataGrid *DBTest = nullptr;
    DataGrid *DBPosition = nullptr;
    DataGrid *DBResult = nullptr;
    NavigatorBar *ToolBar = nullptr;

    // Ctrl+Del / the toolbar's delete: the selected rows of the grid that
    // has the focus, after the question and the reason (which the change
    // journal keeps with every deleted row); their seats and results go too.
    void DataSetDelete1Execute(DataGrid *grid);

  private:
    void followRun();
    void followSeat();
    TDM &m_dm;
};

} // namespace base
} // namespace ostrev
