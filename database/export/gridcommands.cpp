// SPDX-License-Identifier: GPL-3.0-or-later
#include "gridcommands.h"

#include "database.h"
#include "datagrid.h"
#include "dialogs.h"
#include "exporttarget.h"
#include "gridprint.h"
#include "gridtables.h"
#include "reportrender.h"
#include "sftable.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>

namespace ostrev::base
{
using exporter::FileFormat;
using exporter::Outcome;

namespace
{

// ";;" separates filters in the string QFileDialog expects.
QString filterList(const QList<GridCommands::Entry> &entries)
{
    QStringList filters;
    for (const auto &e : entries)
        filters << e.filter;
    return filters.join(QStringLiteral(";;"));
}

// The first filter is preselected. An empty path means the dialog was cancelled. The chosen filter
// is matched back to its index, and 0 is used if none matches, so entry always indexes the list.
std::optional<GridCommands::FileChoice> askFile(QWidget *owner, const QString &caption,
                                                const QList<GridCommands::Entry> &entries,
                                                QFileDialog::Options options)
{
    QString selected = entries.first().filter;
    const QString path = QFileDialog::getSaveFileName(owner, caption, QString(),
                                                      filterList(entries), &selected, options);
    if (path.isEmpty())
        return std::nullopt;
    int entry = 0;
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].filter == selected)
            entry = i;
    return GridCommands::FileChoice{path, entry};
}

// A bar with "Отмена" that shows up only for work that takes longer than
// about a second; it lives as long as the command that made it.
class ProgressBar
{
  public:
    // The range 0..0 shows a busy bar until the first known total. Auto-close and auto-reset are
    // off, so reaching the maximum neither hides nor resets the dialog. It appears only after 1000
    // ms.
    ProgressBar(QWidget *owner, const QString &label)
        : m_dialog(label, QStringLiteral("Отмена"), 0, 0, owner)
    {
        m_dialog.setWindowTitle(QStringLiteral("База данных OSTREV"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(1000);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_dialog.setValue(0);
    }
    exporter::Progress callback()
    {
        // The lambda captures this, so it must not be called after the bar is gone.
        return [this](qint64 done, qint64 total) {
            if (total > 0) {
                if (m_dialog.maximum() != 1000)
                    m_dialog.setRange(0, 1000);
                // The bar runs 0..1000 whatever the row count. For example, 3 of 7 rows gives 3 *
                // 1000 / 7 = 428. The clamp keeps done > total at 1000.
                m_dialog.setValue(int(std::min<qint64>(1000, done * 1000 / total)));
            } else {
                m_dialog.setValue(0);
            }
            // Lets the dialog repaint and receive a click on "Отмена" while the writer runs on
            // this thread. A false result tells the writer to stop.
            QApplication::processEvents();
            return !m_dialog.wasCanceled();
        };
    }

  private:
    QProgressDialog m_dialog;
};

// Turns a Failed outcome into a DatabaseError carrying its message. Any other status returns
// quietly.
void failIf(const Outcome &outcome)
{
    if (outcome.status == Outcome::Status::Failed)
        throw DatabaseError(outcome.error);
}

} // namespace

void GridCommands::refuseUnsafeTarget(const QString &path)
{
    if (const auto why = exporter::refuseTarget(path, m_db))
        throw DatabaseError(*why);
}

// The order must match the formats array in saveAs, which is indexed by the chosen entry: txt,
// csv, htm, rtf, xlsx.
const QList<GridCommands::Entry> &GridCommands::saveEntries()
{
    static const QList<Entry> entries = {
        {QStringLiteral("Text files (*.txt)"), QStringLiteral("txt")},
        {QStringLiteral("Comma separated values (*.csv)"), QStringLiteral("csv")},
        {QStringLiteral("HTML file (*.htm)"), QStringLiteral("htm")},
        {QStringLiteral("Rich Text Format (*.rtf)"), QStringLiteral("rtf")},
        // The old binary .xls has no maintained writer; the workbook is the
        // format every spreadsheet program of today opens.
        {QStringLiteral("Microsoft Excel Workbook, .xlsx (формат .xls не поддерживается) (*.xlsx)"),
         QStringLiteral("xlsx")},
    };
    return entries;
}

// The order is significant to exportTable: entry 0 is the SQLite database, the last entry is the
// workbook, and entries 1 to 6 map in order onto the dBASE and Paradox formats.
const QList<GridCommands::Entry> &GridCommands::exportEntries()
{
    static const QList<Entry> entries = {
        {QStringLiteral("База данных SQLite (*.sqlite)"), QStringLiteral("sqlite")},
        {QStringLiteral("dBASE III (*.dbf)"), QStringLiteral("dbf")},
        {QStringLiteral("dBASE IV (*.dbf)"), QStringLiteral("dbf")},
        {QStringLiteral("Paradox 3.x (*.db)"), QStringLiteral("db")},
        {QStringLiteral("Paradox 4.x (*.db)"), QStringLiteral("db")},
        {QStringLiteral("Paradox 5.x (*.db)"), QStringLiteral("db")},
        {QStringLiteral("Paradox 7.x (*.db)"), QStringLiteral("db")},
        {QStringLiteral("Microsoft Excel (*.xlsx)"), QStringLiteral("xlsx")},
    };
    return entries;
}

// The dialog, table-name and printing steps are kept in the function members set up here, and the
// commands reach them only through those members.
GridCommands::GridCommands(Database &db, QWidget *owner) : QObject(owner), m_db(db), m_owner(owner)
{
    chooseSaveFile = [this] {
        // The dialog asks before an existing file is replaced.
        return askFile(m_owner, QStringLiteral("Сохранить как"), saveEntries(), {});
    };
    chooseExportFile = [this] {
        // No question here: a database or workbook gets a new table or sheet,
        // and a dBASE or Paradox file that is there is refused.
        return askFile(m_owner, QStringLiteral("Экспорт"), exportEntries(),
                       QFileDialog::DontConfirmOverwrite);
    };
    // Runs the SFTable dialog over the existing names, with check deciding whether a typed name is
    // allowed. Cancelling gives nullopt.
    askTableName = [this](const QString &upper, const QStringList &tables,
                          std::function<std::optional<QString>(const QString &)> check)
        -> std::optional<QString> {
        SFTable dialog(m_owner);
        dialog.prepare(upper, tables);
        dialog.setNameCheck(std::move(check));
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.tableName();
    };
    // A preview goes to the preview window. A real print goes to the default printer, and a
    // failure there is thrown as DatabaseError.
    output = [this](const report::PreparedReport &rep, bool preview) {
        if (preview) {
            report::showPrintPreview(rep, m_owner);
            return;
        }
        QString error;
        if (!report::printToDefaultPrinter(rep, &error))
            throw DatabaseError(error);
    };
}

// Chooses the command by the action's object name. Any other name, or a missing grid or action,
// does nothing.
void GridCommands::run(const QAction *action, DataGrid *grid)
{
    if (!grid || !action)
        return;
    const QString name = action->objectName();
    if (name == QLatin1String("ASaveAS"))
        saveAs(grid);
    else if (name == QLatin1String("AExport"))
        exportTable(grid);
    else if (name == QLatin1String("APrint"))
        print(grid, false);
    else if (name == QLatin1String("APrintView"))
        print(grid, true);
}

void GridCommands::saveAs(DataGrid *grid)
{
    if (!grid || !grid->model())
        return;
    const auto choice = chooseSaveFile();
    if (!choice)
        return;
    // value() falls back to the first entry when the index is out of range. withExtension gets the
    // extension of the chosen filter.
    const Entry &entry = saveEntries().value(choice->entry, saveEntries().first());
    const QString path = withExtension(choice->path, entry.extension);
    refuseUnsafeTarget(path);
    // Only the selected rows are written.
    std::unique_ptr<exporter::TableSource> rows = selectedRowsOf(*grid, m_db);
    if (rows->rowCount() == 0) {
        // Nothing selected: the file is made, and stays empty.
        QSaveFile empty(path);
        if (!empty.open(QIODevice::WriteOnly) || !empty.commit())
            throw DatabaseError(empty.errorString());
        return;
    }
    static const FileFormat formats[] = {FileFormat::Text, FileFormat::Csv, FileFormat::Html,
                                         FileFormat::Rtf, FileFormat::Xlsx};
    ProgressBar bar(m_owner, QStringLiteral("Запись файла %1").arg(QFileInfo(path).fileName()));
    // The bar lives until writeFile returns, so its callback stays valid throughout.
    failIf(exporter::writeFile(formats[choice->entry], path, *rows, bar.callback()));
}

void GridCommands::exportTable(DataGrid *grid)
{
    QString why;
    // No table together with an empty why is a silent stop. A non-empty why is shown to the user.
    const std::optional<GridTable> table = wholeTableOf(*grid, &why);
    if (!table) {
        if (!why.isEmpty())
            Dialogs::current().message(m_owner, Dialogs::Icon::Information,
                                       QStringLiteral("Экспорт"), why);
        return;
    }
    const auto choice = chooseExportFile();
    if (!choice)
        return;
    const int entry = std::clamp(choice->entry, 0, int(exportEntries().size()) - 1);
    QString path = choice->path;
    // An extension is added only when the typed name has none, so a name the user gave with a
    // suffix is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + exportEntries()[entry].extension;
    const QString fileName = QFileInfo(path).fileName();
    refuseUnsafeTarget(path);

    exporter::SqlTableSource source(m_db, table->statement, table->params, table->columns);
    if (!table->queryColumns.isEmpty())
        source.setQueryColumns(table->queryColumns);

    // The table-name dialog checks each typed name with checkTableName, against the names already
    // in the file, for the kind of target given.
    auto ask = [&](const QString &upper, const QStringList &names,
                   exporter::NameTarget target) -> std::optional<QString> {
        return askTableName(upper, names, [names, target](const QString &name) {
            return exporter::checkTableName(target, name, names);
        });
    };
    Outcome outcome;
    // Entry 0 lists the tables already in the SQLite file, and a failure to list them stops the
    // export.
    if (entry == 0) {
        QString error;
        const QStringList tables = exporter::listDatabaseTables(path, &error);
        if (!error.isEmpty())
            throw DatabaseError(error);
        const auto name = ask(QStringLiteral("Таблицы базы \"%1\"").arg(fileName), tables,
                              exporter::NameTarget::DatabaseTable);
        if (!name)
            return;
        ProgressBar bar(m_owner, QStringLiteral("Экспорт таблицы %1").arg(*name));
        outcome = exporter::writeDatabaseTable(path, *name, source, bar.callback());
    } else if (entry == int(exportEntries().size()) - 1) {
        QString error;
        // Sheets are listed only when the workbook exists. A new file starts with no names.
        const QStringList sheets =
            QFile::exists(path) ? exporter::listWorkbookSheets(path, &error) : QStringList();
        if (!error.isEmpty())
            throw DatabaseError(error);
        const auto name = ask(QStringLiteral("Таблицы книги \"%1\"").arg(fileName), sheets,
                              exporter::NameTarget::WorkbookSheet);
        if (!name)
            return;
        ProgressBar bar(m_owner, QStringLiteral("Экспорт таблицы %1").arg(*name));
        outcome = exporter::addWorkbookSheet(path, *name, source, bar.callback());
    } else {
        // A dBASE or Paradox table is its file: one that is there is kept.
        if (QFile::exists(path))
            throw DatabaseError(QStringLiteral("Таблица \"%1\" уже есть.").arg(fileName));
        static const FileFormat formats[] = {FileFormat::Dbase3,   FileFormat::Dbase4,
                                             FileFormat::Paradox3, FileFormat::Paradox4,
                                             FileFormat::Paradox5, FileFormat::Paradox7};
        ProgressBar bar(m_owner, QStringLiteral("Экспорт таблицы %1").arg(fileName));
        // Entry 1 gives Dbase3 and entry 6 gives Paradox7.
        outcome = exporter::writeFile(formats[entry - 1], path, source, bar.callback());
    }
    failIf(outcome);
}

// Lays out every row, not just the selected ones, with the visible columns at their current
// widths.
void GridCommands::print(DataGrid *grid, bool preview)
{
    if (!grid || !grid->model())
        return;
    if (grid->selectionModel())
        grid->selectionModel()->clearSelection();
    GridPrintSetup setup;
    setup.title = printTitleOf(*grid, preview);
    std::unique_ptr<exporter::TableSource> rows = allRowsOf(*grid, m_db);
    const GridColumns visible = visibleColumnsOf(*grid);
    for (int column : visible.modelColumns)
        setup.widths << grid->columnWidth(column);
    QString error;
    std::optional<report::PreparedReport> laidOut;
    {
        // The inner scope closes the bar before the preview or print starts.
        ProgressBar bar(m_owner, QStringLiteral("Подготовка к печати"));
        laidOut = layoutGrid(*rows, setup, bar.callback(), &error);
    }
    if (!laidOut) {
        if (!error.isEmpty())
            throw DatabaseError(error);
        // No report and no error: the layout was cancelled from the bar, so nothing is printed.
        return; // cancelled
    }
    output(*laidOut, preview);
}

} // namespace ostrev::base
