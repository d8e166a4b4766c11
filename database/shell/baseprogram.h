// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

namespace ostrev
{
class Database;
class SettingsStore;

namespace base
{
class GridCommands;
class TDM;
class TFExpert;
class TFTip;
class TFTest;
class TFArchiv;
class TFSQL;
class TFSQLShape;
class TFInitReport;
class TFJournal;

// The database program's windows and data module, created in the order the
// program starts them and alive until it ends.
class BaseProgram
{
  public:
    BaseProgram(Database &db, SettingsStore &settings, QString workFolder);
    ~BaseProgram();

    // Opens the data module and creates the windows. On failure returns
    // false with the message for the operator.
    bool create(QString *error);

    TFExpert &expert() { return *m_expert; }
    TDM &dm() { return *m_dm; }
    TFTip *tip() const { return m_tip; }
    TFTest *test() const { return m_test; }
    TFArchiv *archiv() const { return m_archiv; }
    TFSQL *sql() const { return m_sql; }
    TFSQLShape *sqlShape() const { return m_sqlShape; }
    // Save as, export and printing of the current grid.
    GridCommands &gridCommands() { return *m_gridCommands; }
    TFInitReport *reports() const { return m_reports; }
    // "Журнал изменений": made when first asked for, then kept like the
    // other windows; brought to the front and read again each time.
    TFJournal *showJournal();
    TFJournal *journal() const { return m_journal; }

  private:
    void createChildren();

    Database &m_db;
    SettingsStore &m_settings;
    QString m_workFolder;
    std::unique_ptr<TFExpert> m_expert;
    std::unique_ptr<TDM> m_dm;
    TFTip *m_tip = nullptr;
    TFTest *m_test = nullptr;
    TFArchiv *m_archiv = nullptr;
    TFSQL *m_sql = nullptr;
    TFSQLShape *m_sqlShape = nullptr;
    GridCommands *m_gridCommands = nullptr; // owned by the frame
    TFInitReport *m_reports = nullptr;
    TFJournal *m_journal = nullptr;
};

} // namespace base
} // namespace ostrev
