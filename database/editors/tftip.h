#pragma once

#include "childwindow.h"

namespace ostrev
{
class DataGrid;
class NavigatorBar;

namespace base
{
class TDM;

// "Типы счетчиков": the catalogue of meter types.
class TFTip : public ChildWindow
{
    Q_OBJECT
  public:
    TFTip(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent = nullptr);
    DataGrid *DBTip = nullptr;
    NavigatorBar *ToolBar = nullptr;

  private:
    TDM &m_dm;
};

} // namespace base
} // namespace ostrev
