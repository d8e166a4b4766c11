// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportengine.h"
#include "tablewriters.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class QAction;
class QWidget;

namespace ostrev
{
class Database;
class DataGrid;

namespace base
{

// "Сохранить как", "Экспорт", "Печать" and "Предварительный просмотр" on the
// current grid. The file dialogs, the table-name dialog and the printer are
// replaceable so the commands can run without anyone at the screen.
class GridCommands : public QObject
{
    Q_OBJECT
  public:
    GridCommands(Database &db, QWidget *owner);

    struct FileChoice {
        QString path;
        int entry = 0; // index in saveEntries() or exportEntries()
    };
    struct Entry {
        QString filter;
        QString extension;
    };
    static const QList<Entry> &saveEntries();
    static const QList<Entry> &exportEntries();

    std::function<std::optional<FileChoice>()> chooseSaveFile;
    std::function<std::optional<FileChoice>()> chooseExportFile;
    // The table-name dialog: the upper label, the names there, the check of
    // a typed name; the name chosen or nothing on "Отмена".
    std::function<std::optional<QString>(
        const QString &upper, const QStringList &tables,
        std::function<std::optional<QString>(const QString &)> check)>
        askTableName;
    // Where a laid-out grid goes: the default printer or the preview.
    std::function<void(const report::PreparedReport &, bool preview)> output;

    // Runs the command of the action (AExport, ASaveAS, APrint, APrintView).
    // A failure is thrown as a DatabaseError with its text for the general
    // error display.
    void run(const QAction *action, DataGrid *grid);
    void saveAs(DataGrid *grid);
    void exportTable(DataGrid *grid);
    void print(DataGrid *grid, bool preview);

  private:
    // Throws when the file may not be written: the open archive, a folder,
    // a device or pipe (the same check as the command line's).
    void refuseUnsafeTarget(const QString &path);

    Database &m_db;
    QWidget *m_owner;
};

} // namespace base
} // namespace ostrev
