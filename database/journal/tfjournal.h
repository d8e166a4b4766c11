// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changejournal.h"
#include "childwindow.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QTableWidget;

namespace ostrev
{
class DataGrid;

namespace base
{
class TDM;

// "Журнал изменений": who changed what in the reference data and the
// archive, newest first, narrowed by period, user, table and action. The
// entry under the cursor shows its row before and after the change side by
// side. Nothing here can be changed.
class TFJournal : public ChildWindow
{
    Q_OBJECT
  public:
    TFJournal(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent = nullptr);
    ~TFJournal() override;

    // Reads the journal again with the filter as set (and the list of users).
    void reselect();
    archive::JournalFilter filter() const;
    archive::PagedQueryModel *model() const { return m_model.get(); }

    DataGrid *DBJournal = nullptr;
    QCheckBox *PeriodOn = nullptr;
    QDateEdit *DateFrom = nullptr;
    QDateEdit *DateTo = nullptr;
    QComboBox *UserBox = nullptr;
    QComboBox *TableBox = nullptr;
    QComboBox *ActionBox = nullptr;
    // The current entry's fields: name, before, after.
    QTableWidget *Changes = nullptr;

  private:
    void applyFilter();
    void showCurrentEntry();
    void fillUsers();

    TDM &m_dm;
    std::unique_ptr<archive::PagedQueryModel> m_model;
    bool m_filling = false;
};

} // namespace base
} // namespace ostrev
