#pragma once

#include "childwindow.h"

namespace ostrev
{
class DataGrid;

namespace base
{
class TDM;

// "Данные из архива": what the last query over the archive found.
class TFSQL : public ChildWindow
{
    Q_OBJECT
  public:
    TFSQL(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent = nullptr);
    DataGrid *DBGridSQL = nullptr;
};

} // namespace base
} // namespace ostrev
