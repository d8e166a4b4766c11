// SPDX-License-Identifier: GPL-3.0-or-later
#include "basedm.h"
#include "baseprogram.h"
#include "datagrid.h"
#include "dialogs.h"
#include "gridcommands.h"
#include "gridtables.h"
#include "readback.h"
#include "reportrender.h"
#include "settingsstore.h"
#include "sftable.h"
#include "tablesource.h"
#include "tablewriters.h"
#include "testdatabase.h"
#include "tfarchiv.h"
#include "tfexpert.h"
#include "tfsql.h"
#include "tftip.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::base;

namespace
{

using ostrev::test::readBack;

QString messageOf(const std::function<void()> &command)
{
    try {
        command();
    } catch (const DatabaseError &e) {
        return e.message();
    }
    return {};
}

// Reads a whole file, or gives an empty array when it cannot be opened. A missing target and an
// empty one therefore compare the same.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the ".ostrev-part.*" entries left in a folder; the tests expect none after any export. The
// Hidden flag is needed because those names begin with a point.
QStringList partsIn(const QString &dir)
{
    return QDir(dir).entryList({".ostrev-part.*"}, QDir::AllEntries | QDir::Hidden);
}

// Collects the text in column c of each row of a readBack "rows" array. A row with fewer than c+1
// cells yields an empty string rather than failing.
QStringList column(const QJsonArray &rows, int c)
{
    QStringList out;
    for (const QJsonValue &row : rows)
        out << row.toArray().at(c).toString();
    return out;
}

} // namespace

// The grid commands of the database program over a demo archive with two
// runs: what "Сохранить как" and "Экспорт" write, checked by other programs'
// readers, and what a printout shows.
class TstExport : public QObject
{
    Q_OBJECT
    test::ScratchDatabase m_scratch;
    // The archive the scratch database opened. It is shared by every test, so the runs that
    // initTestCase adds are what every grid shows.
    std::unique_ptr<Database> m_db;
    QTemporaryDir m_dir;
    // Records message boxes in place of showing them. It is cleared in init, so shown.size()
    // counts only the messages of the current test.
    RecordingDialogs m_dialogs;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<BaseProgram> m_program;
    int m_seat = 0; // the first seat of the first run
    // The path the stubbed save and export choosers hand back. While it is empty they return
    // nullopt, as a cancelled file dialog would.
    QString m_nextPath;
    // The format entry reported together with m_nextPath. The tests set it per format: 1 for CSV
    // in "Сохранить как", 0 for a database file and 2 for dBASE IV in "Экспорт".
    int m_nextEntry = 0;
    // The name the stubbed table-name dialog answers with; an empty name stands for a cancelled
    // dialog.
    QString m_tableName;
    // What the table-name stub was last given: the tables already in the target, and the label
    // above them. A test clears the label to find out whether the dialog was reached at all.
    QStringList m_listedTables;
    QString m_upperLabel;

    GridCommands &commands() { return m_program->gridCommands(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Adds two runs a day apart, each with two seats and five result points per seat, so a seat's
    // result grid has five rows. For example, run 1, seat 2 gets the number "1012" and measures
    // 1.01 to 1.05.
    void addRuns()
    {
        for (int run = 0; run < 2; ++run) {
            const int measure = m_db->insert(
                "TMeasure", {{"PDate", QDateTime(QDate(2024, 5, 10 + run), QTime(9, 30))},
                             {"PPointerTip", 1},
                             {"PPointerTest", 1}});
            for (int seat = 1; seat <= 2; ++seat) {
                const int position =
                    m_db->insert("TPositionCH", {{"PSecIndex", measure},
                                                 {"PPositionCh", seat},
                                                 {"PNumber", QString("10%1%2").arg(run).arg(seat)},
                                                 {"PTotal", seat}});
                // Keeps the TPositionCH key of the first seat of run 0.
                if (run == 0 && seat == 1)
                    m_seat = position;
                // PPersentI goes 10, 20 … 50 and PMeasure is 0.01·point plus the run number. Run
                // 0's points therefore read 0.01 … 0.05.
                for (int point = 1; point <= 5; ++point)
                    m_db->insert("TResult", {{"PSecIndex", position},
                                             {"PPointNumber", point},
                                             {"PPersentU", 100},
                                             {"PPersentI", 10.0 * point},
                                             {"PKM", "1"},
                                             {"PMeasure", 0.01 * point + run},
                                             {"PSKOMeasure", 0.001},
                                             {"PMeasureMax", 0.5},
                                             {"PMeasureMin", -0.5},
                                             {"PCountMeasure", 3},
                                             {"PTimeS", 5},
                                             {"PAngle", 0}});
            }
        }
    }

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        // A failed QVERIFY in initTestCase fails the whole case, so none of the tests run without
        // /usr/bin/python3.
        QVERIFY(QFile::exists("/usr/bin/python3"));
        m_db = m_scratch.createOpen(true);
        addRuns();
        // Routes every Dialogs message to m_dialogs for the whole case. cleanupTestCase installs
        // nullptr again, so nothing points at this object once the case ends.
        Dialogs::install(&m_dialogs);
        // The settings file lives in the temporary folder and is removed with it.
        m_settings = std::make_unique<SettingsStore>(m_dir.filePath("settings.ini"));
    }
    void cleanupTestCase() { Dialogs::install(nullptr); }
    // A program of its own for each test: no window state carries over.
    void init()
    {
        // Clears what the previous test left, so a path or table name set there cannot answer this
        // test's dialogs.
        m_dialogs.shown.clear();
        m_nextPath.clear();
        m_tableName.clear();
        // A fresh program over the same archive and settings, so no grid selection or window state
        // carries over between tests.
        m_program = std::make_unique<BaseProgram>(*m_db, *m_settings, m_dir.path());
        QString error;
        QVERIFY2(m_program->create(&error), qPrintable(error));
        m_program->expert().resize(1000, 700);
        m_program->expert().show();
        // Stands in for the file dialog: it returns m_nextPath with m_nextEntry, or nullopt when
        // no path is set.
        commands().chooseSaveFile = [this]() -> std::optional<GridCommands::FileChoice> {
            if (m_nextPath.isEmpty())
                return std::nullopt;
            return GridCommands::FileChoice{m_nextPath, m_nextEntry};
        };
        // "Экспорт" uses the same stub, so one pair of fields drives both commands.
        commands().chooseExportFile = commands().chooseSaveFile;
        // Stands in for the table-name dialog. It records the label and the listed tables, then
        // runs the command's own check on m_tableName. When the name is empty, or the check
        // returns a message, it gives nullopt as a cancelled dialog would, so a refused name never
        // reaches the writer.
        commands().askTableName =
            [this](const QString &upper, const QStringList &tables,
                   std::function<std::optional<QString>(const QString &)> check)
            -> std::optional<QString> {
            m_upperLabel = upper;
            m_listedTables = tables;
            if (m_tableName.isEmpty() || check(m_tableName))
                return std::nullopt;
            return m_tableName;
        };
    }
    // Destroys the program after each test, so the next init builds its windows anew.
    void cleanup() { m_program.reset(); }

    // A name is kept when it already ends in the extension's letters, in any case and even without
    // a point. Otherwise a point and the extension are appended. So "report.txt" becomes
    // "report.txt.csv", and "book.xls" becomes "book.xls.xlsx" because "xls" is only three of the
    // four letters.
    void extensionRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("written");
        QTest::newRow("appended") << "report"
                                  << "csv"
                                  << "report.csv";
        QTest::newRow("other case kept") << "report.CSV"
                                         << "csv"
                                         << "report.CSV";
        QTest::newRow("letters without a point") << "reportcsv"
                                                 << "csv"
                                                 << "reportcsv";
        QTest::newRow("another extension") << "report.txt"
                                           << "csv"
                                           << "report.txt.csv";
        QTest::newRow("four letters") << "book.XLSX"
                                      << "xlsx"
                                      << "book.XLSX";
        QTest::newRow("three of four") << "book.xls"
                                       << "xlsx"
                                       << "book.xls.xlsx";
    }
    void extensionRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, extension);
        QFETCH(QString, written);
        QCOMPARE(withExtension(typed, extension), written);
    }

    // Rows 2 and 0 are selected in that order. The CSV must hold a header and then rows 0 and 2 in
    // grid order: three rows in all.
    void saveAsWritesTheSelectedRowsTopToBottom()
    {
        DataGrid *grid = m_program->tip()->DBTip;
        QAbstractItemModel *model = grid->model();
        QVERIFY(model->rowCount() >= 3);
        grid->clearSelection();
        auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
        // Selecting one cell's index with the Rows flag selects its whole row.
        grid->selectionModel()->select(model->index(2, 1), flags);
        grid->selectionModel()->select(model->index(0, 1), flags);
        // The typed name has no extension, so by the extension rule CSV writes "types.csv".
        m_nextPath = path("types");
        m_nextEntry = 1; // CSV
        commands().saveAs(grid);
        const QJsonArray rows = readBack({"csv", path("types.csv")})["rows"].toArray();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toArray()[0].toString(), "Тип счетчика");
        QCOMPARE(rows[0].toArray()[1].toString(), "Идентификатор");
        // The grid column of the PTip field is looked up by name, so the check does not depend on
        // column order.
        const int tipColumn = m_program->dm().ADOTip()->fieldIndex("PTip");
        // The grid's list of selected rows goes top to bottom.
        QCOMPARE(column(rows, 0).mid(1),
                 QStringList({model->index(0, tipColumn).data().toString(),
                              model->index(2, tipColumn).data().toString()}));
    }

    // With nothing selected, "Сохранить как" still creates the file, and leaves it at zero bytes.
    void saveAsWithoutSelectionMakesAnEmptyFile()
    {
        DataGrid *grid = m_program->tip()->DBTip;
        grid->clearSelection();
        m_nextPath = path("nothing.htm");
        m_nextEntry = 2;
        commands().saveAs(grid);
        QVERIFY(QFile::exists(path("nothing.htm")));
        QCOMPARE(QFileInfo(path("nothing.htm")).size(), 0);
    }

    void saveAsAfterSelectAllWritesEveryRow()
    {
        DataGrid *grid = m_program->archiv()->DBResult;
        // Five rows, one per point of a seat from addRuns.
        QCOMPARE(grid->model()->rowCount(), 5);
        grid->selectAllRows();
        m_nextPath = path("results.xlsx");
        m_nextEntry = 4;
        commands().saveAs(grid);
        const QJsonArray rows = readBack({"xlsx", path("results.xlsx")})["rows"].toArray();
        // A header row plus the five selected rows.
        QCOMPARE(rows.size(), 6);
        // In the workbook readback each cell is a [type, value] pair; [0][1] is the header's text.
        QCOMPARE(rows[0].toArray()[0].toArray()[1].toString(), "№ Точки");
        // Numbers stay numbers.
        QCOMPARE(rows[5].toArray()[0].toArray()[0].toString(), "int");
        // The last row's first cell is typed "int" and holds 5, the fifth point number.
        QCOMPARE(rows[5].toArray()[0].toArray()[1].toInt(), 5);
    }

    // Only row 1 is selected, yet the exported table holds all five results of the seat, with
    // point numbers 1 to 5 in order.
    void exportTakesTheWholeSeatWhateverIsSelected()
    {
        DataGrid *grid = m_program->archiv()->DBResult;
        grid->clearSelection();
        grid->selectionModel()->select(grid->model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        m_nextPath = path("copy");
        m_nextEntry = 0; // database file
        m_tableName = "Результаты места";
        commands().exportTable(grid);
        // "copy" gains ".sqlite" in the label. The table list is empty because the file is new.
        QCOMPARE(m_upperLabel, "Таблицы базы \"copy.sqlite\"");
        QVERIFY(m_listedTables.isEmpty());
        const QJsonObject back = readBack({"sqlite", path("copy.sqlite"), m_tableName});
        // 17 columns, each given as [name, …], with PPointNumber first.
        QCOMPARE(back["columns"].toArray().size(), 17);
        QCOMPARE(back["columns"].toArray()[0].toArray()[0].toString(), "PPointNumber");
        const QJsonArray rows = back["rows"].toArray();
        QCOMPARE(rows.size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(rows[i].toArray()[0].toArray()[1].toInt(), i + 1);
    }

    // The first export puts "Types" into types-copy.sqlite. "TYPES" differs only in case: the
    // check refuses it, so the stub cancels and the file's bytes stay as they were.
    void nameAlreadyThereIsRefusedAndTargetUnchanged()
    {
        DataGrid *grid = m_program->tip()->DBTip;
        m_nextPath = path("types-copy.sqlite");
        m_nextEntry = 0;
        m_tableName = "Types";
        commands().exportTable(grid);
        QFile f(m_nextPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        m_tableName = "TYPES";
        commands().exportTable(grid); // the check in the dialog turns it down
        // The dialog was offered the one table already in the file.
        QCOMPARE(m_listedTables, QStringList{"Types"});
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);

        // The dialog itself keeps the name and says why.
        SFTable dialog;
        // The dialog on its own: accepting with "types" runs the check, which keeps the dialog
        // open. Its result stays Rejected, and exactly one message saying "уже есть" is shown.
        dialog.prepare("Таблицы базы \"types-copy.sqlite\"", {"Types"});
        dialog.setNameCheck([](const QString &name) {
            return exporter::checkTableName(exporter::NameTarget::DatabaseTable, name, {"Types"});
        });
        dialog.ETable->setText("types");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(m_dialogs.shown.size(), 1);
        QVERIFY(m_dialogs.shown[0].text.contains("уже есть"));
        QCOMPARE(dialog.windowTitle(), "Сохранение таблицы");
        QCOMPARE(dialog.LNewTable->text(), "Новая таблица");
    }

    // A dBASE IV file of the types grid has 11 fields, with PTip first, and one record per grid
    // row.
    void dbaseTableOfTheTypes()
    {
        m_nextPath = path("types.dbf");
        m_nextEntry = 2; // dBASE IV
        commands().exportTable(m_program->tip()->DBTip);
        const QJsonObject back = readBack({"dbf", m_nextPath});
        QCOMPARE(back["fields"].toArray().size(), 11);
        QCOMPARE(back["fields"].toArray()[0].toArray()[0].toString(), "PTip");
        QCOMPARE(back["rows"].toArray().size(), m_program->tip()->DBTip->model()->rowCount());
        // A table file that is there is not replaced.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, commands().exportTable(m_program->tip()->DBTip));
    }

    // The SQL window's grid before any query has been run. "Экспорт" shows one message mentioning
    // "Выбор данных из архива" and creates no file, even though a path was chosen.
    void queryResultsBeforeAnyQuery()
    {
        m_nextPath = path("query.sqlite");
        commands().exportTable(m_program->sql()->DBSQL);
        QCOMPARE(m_dialogs.shown.size(), 1);
        QVERIFY(m_dialogs.shown[0].text.contains("Выбор данных из архива"));
        QVERIFY(!QFile::exists(m_nextPath));
    }

    void printTitles_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("title");
        // Printing puts the archive list's title on the page, while the preview uses "Типы
        // счетчиков".
        QTest::newRow("print") << false << "Архив - Список счетчиков";
        QTest::newRow("preview") << true << "Типы счетчиков";
    }
    void printTitles()
    {
        QFETCH(bool, preview);
        QFETCH(QString, title);
        std::optional<report::PreparedReport> printed;
        // Starts as the opposite of the expected flag, so the comparison below proves that the
        // output hook set it.
        bool asPreview = !preview;
        // Captures the prepared report instead of sending it to a printer or a preview window.
        commands().output = [&](const report::PreparedReport &rep, bool p) {
            printed = rep;
            asPreview = p;
        };
        DataGrid *grid = m_program->tip()->DBTip;
        grid->selectAllRows();
        commands().print(grid, preview);
        QVERIFY(printed.has_value());
        QCOMPARE(asPreview, preview);
        // Printing leaves the grid with nothing selected, even after selectAllRows.
        QVERIFY(!grid->selectionModel()->hasSelection());
        const QString pdf = path(preview ? "preview.pdf" : "print.pdf");
        // The captured report is written to PDF and read back as text with pdftotext. If pdftotext
        // has not finished within 30 s, or could not be started, the test is skipped.
        QVERIFY(report::writePdf(*printed, pdf));
        QProcess text;
        text.start("pdftotext", {"-layout", pdf, "-"});
        if (!text.waitForFinished(30000))
            QSKIP("pdftotext is not there");
        const QString page = QString::fromUtf8(text.readAllStandardOutput());
        // The page must show the page label, the program's name, the title, a column header, the
        // first row's PTip, and today's date in the system locale's short form.
        QVERIFY(page.contains("Страница. 1"));
        QVERIFY(page.contains("OSTREVМ"));
        QVERIFY(page.contains(title));
        QVERIFY(page.contains("Тип счетчика"));
        QVERIFY(page.contains(grid->model()
                                  ->index(0, m_program->dm().ADOTip()->fieldIndex("PTip"))
                                  .data()
                                  .toString()));
        QVERIFY(
            page.contains(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat)));
    }

    // "Сохранить как" runs through the frame's ASaveAS action on the grid set as current. Entry 0
    // writes text: four non-empty lines, the first starting with "Позиция".
    void tableMenuRunsTheCommandsOnTheCurrentGrid()
    {
        TFExpert &frame = m_program->expert();
        DataGrid *grid = m_program->archiv()->DBPosition;
        frame.setCurrentGrid(grid);
        grid->selectAllRows();
        m_nextPath = path("seats.txt");
        m_nextEntry = 0;
        frame.ASaveAS->trigger();
        QFile f(m_nextPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2 + 2); // titles, rule, two seats
        QVERIFY(lines[0].startsWith("Позиция"));
    }

    // The windows never write the open archive: not "Сохранить как" through
    // a link with the format's extension, not "Экспорт" into its file.
    void archiveIsNeverTheTarget()
    {
        // Only an SQLite archive has a file to aim at.
        if (m_scratch.config().backend != schema::Backend::SQLite)
            QSKIP("a server archive has no file here");
        const QString archive = m_scratch.config().sqliteFile;
        const QStringList tables = m_db->connection().tables();
        // A link whose name ends in ".csv" but which resolves to the archive file.
        QVERIFY(QFile::link(archive, path("archive.csv")));
        DataGrid *grid = m_program->tip()->DBTip;
        grid->selectAllRows();
        m_nextPath = path("archive.csv");
        m_nextEntry = 1; // CSV
        // "Сохранить как" through the link throws a DatabaseError naming "открытого архива".
        QString error = messageOf([&] { commands().saveAs(grid); });
        QVERIFY2(error.contains("открытого архива"), qPrintable(error));
        // "Экспорт" aimed directly at the archive, as a database file to take a new table.
        m_nextPath = archive;
        m_nextEntry = 0; // a table in a database file
        m_tableName = "Copy";
        // Cleared so the check below can tell whether the table-name stub ran.
        m_upperLabel.clear();
        error = messageOf([&] { commands().exportTable(grid); });
        QVERIFY2(error.contains("открытого архива"), qPrintable(error));
        QVERIFY(m_upperLabel.isEmpty()); // refused before the table-name dialog
        // After both refusals the link is still a link, the archive still starts with the 16-byte
        // SQLite header, and its table list is unchanged.
        QVERIFY(QFileInfo(path("archive.csv")).isSymLink());
        QCOMPARE(bytesOf(archive).left(16), QByteArray("SQLite format 3\0", 16));
        QCOMPARE(m_db->connection().tables(), tables);
        // Removes the link, so no later test can write through it.
        QFile::remove(path("archive.csv"));
    }

    // A statement that fails part-way through its rows fails the export
    // with the database's text, for the writers of every kind; the file
    // that was there stays as it was and nothing is left beside it.
    void sourceFailureFailsTheExport_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("csv") << "csv";
        QTest::newRow("dbf") << "dbf";
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("sqlite") << "sqlite";
    }
    void sourceFailureFailsTheExport()
    {
        QFETCH(QString, kind);
        // The failing statement and the text expected in the error depend on the backend.
        const bool pg = m_db->backend() == schema::Backend::PostgreSQL;
        // Row 200000 cannot be computed (PostgreSQL divides by zero, SQLite's
        // abs() overflows): long after the first rows have come over.
        const QString statement =
            pg ? "SELECT 1 / (200000 - g) FROM generate_series(1, 400000) AS g"
               : "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 400000) "
                 "SELECT CASE WHEN g = 200000 THEN abs(-9223372036854775807 - 1) ELSE g END FROM s";
        const QString reason = pg ? "division by zero" : "integer overflow";
        // One integer column N, fed from the statement's only column.
        const QList<exporter::ExportColumn> columns = {
            {"N", "N", exporter::ValueKind::Integer, 0, {}}};
        const QString target = path("failing." + kind);
        // Hands one source to the writer for the row's kind: a named table in an SQLite file, or a
        // whole CSV, dBASE IV or xlsx file at the same target.
        auto write = [&](exporter::TableSource &source, const QString &table) {
            if (kind == "sqlite")
                return exporter::writeDatabaseTable(target, table, source);
            return exporter::writeFile(kind == "csv"   ? exporter::FileFormat::Csv
                                       : kind == "dbf" ? exporter::FileFormat::Dbase4
                                                       : exporter::FileFormat::Xlsx,
                                       target, source);
        };
        // Starts from no file. A good one-row export then makes the state to keep; for sqlite that
        // is a table "First".
        QFile::remove(target);
        exporter::SqlTableSource good(*m_db, "SELECT 1", {}, columns);
        QVERIFY(write(good, "First").ok());
        const QByteArray before = bytesOf(target);

        exporter::SqlTableSource failing(*m_db, statement, {}, columns);
        // The failing export goes to the same target: a second table "Second" for sqlite, or a
        // replacement of the file for the others. The outcome is Failed with the database's text,
        // the bytes are the same, and no part files are left.
        const exporter::Outcome outcome = write(failing, "Second");
        QCOMPARE(outcome.status, exporter::Outcome::Status::Failed);
        QVERIFY2(outcome.error.contains(reason), qPrintable(outcome.error));
        QCOMPARE(bytesOf(target), before);
        QCOMPARE(partsIn(m_dir.path()), QStringList());
    }

    // The server's connection ended part-way (as when the server stops):
    // the export fails with the connection's text, for every writer.
    void serverGoneMidExport_data() { sourceFailureFailsTheExport_data(); }
    void serverGoneMidExport()
    {
        if (m_db->backend() != schema::Backend::PostgreSQL)
            QSKIP("an SQLite archive has no server");
        QFETCH(QString, kind);
        // A second connection whose server process can be ended from m_db, while m_db itself stays
        // connected.
        Database reader(m_scratch.config());
        QString error;
        QVERIFY2(reader.open(&error), qPrintable(error));
        QSqlQuery pidQuery = reader.exec("SELECT pg_backend_pid()");
        QVERIFY(pidQuery.next());
        const int pid = pidQuery.value(0).toInt();
        const QString target = path("gone." + kind);
        QFile::remove(target);
        // An empty file stands as the existing target whose bytes must survive.
        QVERIFY(QFile(target).open(QIODevice::WriteOnly));
        const QByteArray before = bytesOf(target);

        // Three million rows, so reading is still going on when the progress callback ends the
        // connection.
        exporter::SqlTableSource source(reader, "SELECT g FROM generate_series(1, 3000000) AS g",
                                        {}, {{"N", "N", exporter::ValueKind::Integer, 0, {}}});
        bool terminated = false;
        // On the first report with rows done, it ends the reader's server process from m_db. It
        // returns true each time, so the writer keeps reading until the source fails.
        const exporter::Progress stopServer = [&](qint64 done, qint64) {
            if (!terminated && done > 0) {
                m_db->exec("SELECT pg_terminate_backend(?)", {pid});
                terminated = true;
            }
            return true;
        };
        // An existing SQLite file would take a table; an empty one is not
        // a database, so that kind goes to a new file.
        if (kind == "sqlite")
            QFile::remove(target);
        const exporter::Outcome outcome =
            kind == "sqlite" ? exporter::writeDatabaseTable(target, "T", source, stopServer)
                             : exporter::writeFile(kind == "csv"   ? exporter::FileFormat::Csv
                                                   : kind == "dbf" ? exporter::FileFormat::Dbase4
                                                                   : exporter::FileFormat::Xlsx,
                                                   target, source, stopServer);
        // Proves at least one progress report arrived with rows done before the export ended.
        QVERIFY(terminated);
        QCOMPARE(outcome.status, exporter::Outcome::Status::Failed);
        // Only a non-empty reason is required; qInfo puts the text in the log.
        QVERIFY2(!outcome.error.trimmed().isEmpty(), "no reason given");
        qInfo() << kind << outcome.error;
        // The sqlite target was removed first, so a failure must leave no file; the others must
        // keep the empty file's bytes.
        if (kind == "sqlite")
            QVERIFY(!QFile::exists(target));
        else
            QCOMPARE(bytesOf(target), before);
        QCOMPARE(partsIn(m_dir.path()), QStringList());
    }

    // The windows' "Экспорт" reads through the same source: a connection
    // that ends fails it with a reason and leaves the target as it was.
    void windowExportWithServerGone()
    {
        if (m_db->backend() != schema::Backend::PostgreSQL)
            QSKIP("an SQLite archive has no server");
        // A connection of its own for a second program, so ending its server process breaks that
        // program's grids but not m_db.
        Database reader(m_scratch.config());
        QString error;
        QVERIFY2(reader.open(&error), qPrintable(error));
        QSqlQuery pidQuery = reader.exec("SELECT pg_backend_pid()");
        QVERIFY(pidQuery.next());
        const int pid = pidQuery.value(0).toInt();
        BaseProgram program(reader, *m_settings, m_dir.path());
        QVERIFY2(program.create(&error), qPrintable(error));
        GridCommands &c = program.gridCommands();
        const QString target = path("window-gone.sqlite");
        QFile::remove(target);
        QString table = "First";
        // Both stubs always answer: the target with entry 0, a database file, and the current
        // value of table.
        c.chooseExportFile = [&] { return GridCommands::FileChoice{target, 0}; };
        c.askTableName = [&](const QString &, const QStringList &,
                             const std::function<std::optional<QString>(const QString &)> &) {
            return std::optional<QString>(table);
        };
        // The first export creates "First"; the file's bytes after it are kept for comparison.
        c.exportTable(program.tip()->DBTip);
        const QByteArray before = bytesOf(target);
        QVERIFY(!before.isEmpty());

        table = "Second";
        // This stub ends the reader's server process from inside the dialog. The connection is
        // therefore gone after the name is chosen and before any row is read.
        c.askTableName = [&](const QString &, const QStringList &,
                             const std::function<std::optional<QString>(const QString &)> &) {
            m_db->exec("SELECT pg_terminate_backend(?)", {pid});
            return std::optional<QString>(table);
        };
        // The export throws with a non-empty reason. The file is unchanged, still holds only
        // "First", and has no part files beside it.
        error = messageOf([&] { c.exportTable(program.tip()->DBTip); });
        QVERIFY2(!error.trimmed().isEmpty(), "no reason given");
        qInfo() << error;
        QCOMPARE(bytesOf(target), before);
        QCOMPARE(exporter::listDatabaseTables(target), QStringList{"First"});
        QCOMPARE(partsIn(m_dir.path()), QStringList());
    }
};

// QTEST_MAIN, since the tests build windows and dialogs.
QTEST_MAIN(TstExport)
#include "tst_export.moc"
