#pragma once

#include "childwindow.h"

namespace ostrev
{
class DataGrid;
class NavigatorBar;

namespace base
{
class TDM;

// "Архив": the stored runs, the seats of the run under the cursor and the
// results of the seat under the cursor.
class TFArchiv : public ChildWindow
{
    Q_OBJECT
  public:
    TFArchiv(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent = nullptr);
    DataGrid *DBGridMeasure = nullptr;
    DataGrid *DBGridPosition = nullptr;
    DataGrid *DBGridResult = nullptr;
    NavigatorBar *ToolBar = nullptr;

  private:
    void followRun();
    void followSeat();
    TDM &m_dm;
};

} // namespace base
} // namespace ostrev
