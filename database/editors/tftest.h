#pragma once

#include "childwindow.h"

namespace ostrev
{
class DataGrid;
class NavigatorBar;

namespace base
{
class TDM;

// "Тесты": the test programs and, under them, the points of the one under
// the cursor.
class TFTest : public ChildWindow
{
    Q_OBJECT
  public:
    TFTest(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent = nullptr);
    DataGrid *DBGridTest = nullptr;
    DataGrid *DBGridPoint = nullptr;
    NavigatorBar *ToolBar = nullptr;

  private:
    void followTest();
    TDM &m_dm;
};

} // namespace base
} // namespace ostrev
