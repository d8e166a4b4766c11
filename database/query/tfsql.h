// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "childwindow.h"

class QAction;
class QAbstractItemDelegate;
class QToolBar;

namespace ostrev
{
class DataGrid;
class NavigatorBar;

namespace base
{
class TDM;

// "Данные из архива": what the last query over the archive found, read a
// page at a time as the grid scrolls.
class TFSQL : public ChildWindow
{
    Q_OBJECT
  public:
    TFSQL(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent = nullptr);
    DataGrid *DBSQL = nullptr;
    NavigatorBar *ToolBar = nullptr;

    // The frame's "Выбор данных из архива", shown on this window's toolbar.
    void setSelectAction(QAction *select);
    // Shows the columns of these fields (letter case does not matter) and
    // hides the others.
    void showFields(const QStringList &fields);
    QStringList shownFields() const { return m_shown; }

  private:
    void dressColumns();
    TDM &m_dm;
    QToolBar *m_left = nullptr;
    QStringList m_shown;
    QList<QAbstractItemDelegate *> m_columnDelegates;
};

} // namespace base
} // namespace ostrev
