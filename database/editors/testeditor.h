// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "childwindow.h"

class QAction;

namespace ostrev
{
class DataGrid;
class NavigatorBar;

namespace base
{
class TDM;

// "Тесты": the test programs and, under them, the points of the one under
// the cursor; copying points from one test into another.
class TFTest : public ChildWindow
{
    Q_OBJECT
  public:
    TFTest(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent = nullptr);
    DataGrid *DBTest = nullptr;
    DataGrid *DBTestPoint = nullptr;
    NavigatorBar *ToolBar = nullptr;
    QAction *Acopy = nullptr;
    QAction *APaste = nullptr;

    void DataSetDelete1Execute();
    void AcopyExecute();
    void APasteExecute();
    bool pointsGridFocused() const;

  private:
    void followTest();
    void pointsLeft();
    void setupPointColumns();
    TDM &m_dm;
};

} // namespace base
} // namespace ostrev
