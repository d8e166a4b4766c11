// SPDX-License-Identifier: GPL-3.0-or-later
// Figures for the table exports: CSV of 1.2 million results against the
// sqlite3 shell writing the same rows, a workbook of a million rows, and
// dBASE and Paradox tables of 100,000 rows. Prints times and peak memory.
// Last, the database program's "--export csv" of the query results against
// the shell running the statement the program runs.
#include "archivequery.h"
#include "commandlineexport.h"
#include "database.h"
#include "pagedquerymodel.h"
#include "settingsstore.h"
#include "tablewriters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace ostrev;
using namespace ostrev::exporter;

namespace
{

// Measures the table exporters against the sqlite3 shell on one generated SQLite archive. main
// creates the archive, and fill adds one run with the requested number of TResult rows. Each
// export goes through the run lambda: it builds an SqlTableSource from statement() and columns()
// over the 17 fields of kFields, resets the peak-memory mark, times writeFile and prints through
// report. The shell and the database program run as child processes, so their memory comes from
// getrusage instead of /proc. At the end the settings file is written and the connection closed
// before the program is started on the same archive file.
const QStringList kFields = {
    "PPointNumber", "PPersentU",   "PPhaseUA",      "PPhaseUB", "PPhaseUC", "PPersentI",
    "PPhaseIA",     "PPhaseIB",    "PPhaseIC",      "PKM",      "PMeasure", "PSKOMeasure",
    "PMeasureMax",  "PMeasureMin", "PCountMeasure", "PTimeS",   "PAngle"};

// Builds the benchmark query over kFields with every name double-quoted, in PIndex order; limit
// caps the rows, so statement(100000) ends in "LIMIT 100000".
QString statement(qint64 limit)
{
    QStringList quoted;
    for (const QString &f : kFields)
        quoted << '"' + f + '"';
    return QStringLiteral("SELECT %1 FROM \"TResult\" ORDER BY \"PIndex\" LIMIT %2")
        .arg(quoted.join(", "))
        .arg(limit);
}

// One export column per field, with the field name as both name and title; kindOfField gives the
// kind from the TResult definition and fills the length through the pointer.
QList<ExportColumn> columns()
{
    QList<ExportColumn> out;
    for (const QString &f : kFields) {
        ExportColumn c;
        c.name = c.title = f;
        c.kind = kindOfField(f, "TResult", &c.length);
        out << c;
    }
    return out;
}

// Peak resident memory since the last reset, MB (Linux).
void resetPeak()
{
    // Writing 5 to clear_refs resets the kernel's VmHWM peak to the current resident size, so
    // peakMb afterwards covers only what follows; if the file cannot be opened, the peak keeps
    // counting from process start.
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}
// VmHWM is given in kB, so the line "VmHWM:   204800 kB" yields 204800 / 1024 = 200.0 MB; -1 means
// the file or the line was not found.
double peakMb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void fill(Database &db, qint64 rows)
{
    // One TMeasure and one TPositionCH row; every generated result uses PSecIndex 1.
    db.exec("INSERT INTO \"TMeasure\" (\"PDate\", \"PPointerTip\", \"PPointerTest\") "
            "VALUES ('2024-05-10 09:30:00', 1, 1)");
    db.exec("INSERT INTO \"TPositionCH\" (\"PSecIndex\", \"PPositionCh\", \"PNumber\", \"PTotal\") "
            "VALUES (1, 1, 'Счётчик 1', 1)");
    // The recursive CTE counts x from 1 to rows and inserts one TResult row per x in a single
    // statement. PPointNumber cycles 1..40, PPersentI steps 0..59.5 by 0.5, and PMeasure spreads
    // over -0.25..0.25; for x = 1, 7919 % 2001 = 1916, so PMeasure = 916 / 4000 = 0.229.
    db.exec(QStringLiteral(
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT %1) "
                "INSERT INTO \"TResult\" (\"PSecIndex\", \"PPointNumber\", \"PPersentU\", "
                "\"PPhaseUA\", \"PPhaseUB\", \"PPhaseUC\", \"PPersentI\", \"PPhaseIA\", "
                "\"PPhaseIB\", \"PPhaseIC\", \"PKM\", \"PMeasure\", \"PSKOMeasure\", "
                "\"PMeasureMax\", \"PMeasureMin\", \"PCountMeasure\", \"PTimeS\", \"PAngle\") "
                "SELECT 1, x % 40 + 1, 100, 1, 1, 0, (x % 120) * 0.5, 1, 0, 1, '0.5L', "
                "((x * 7919) % 2001 - 1000) / 4000.0, 0.0125, 0.5, -0.5, 5, 10, 0 FROM n")
                .arg(rows));
}

double seconds(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

void report(const char *what, qint64 rows, double secs, double mb, const QString &file)
{
    // File size is printed in MB of 1048576 bytes; a missing file gives 0, and a memory of -1
    // means it was not measured.
    std::printf("%-34s %9lld rows %8.2f s %8.1f MB peak %9.1f MB file\n", what,
                static_cast<long long>(rows), secs, mb, QFileInfo(file).size() / 1048576.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 csvRows = 1200000;
    QTemporaryDir dir;
    DatabaseConfig config;
    config.sqliteFile = dir.filePath("OSTREVDB.sqlite");
    Database db(config);
    QString error;
    if (!db.create(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // One TTip and one TTest row, inserted before fill, whose TMeasure row carries PPointerTip and
    // PPointerTest of 1.
    db.exec(
        "INSERT INTO \"TTip\" (\"PTip\", \"PIdentificator\", \"PMaker\", \"PClassT\", "
        "\"PUnom\", \"PInom\", \"PReductRate\", \"PIdentReductRate\", \"PPhase\", "
        "\"PEnergy\", \"PImax\") VALUES ('СЕ301', 'R33', 'Энергомера', 1, 230, 5, 1, 1, 3, 1, 60)");
    db.exec("INSERT INTO \"TTest\" (\"PNameTable\", \"PDescription\") VALUES ('Поверка', '')");
    QElapsedTimer t;
    t.start();
    fill(db, csvRows);
    std::printf("archive of %lld results made in %.1f s\n", static_cast<long long>(csvRows),
                seconds(t));

    // Arguments pick some of the exports (csv xlsx dbf paradox); none: all.
    const QStringList only = app.arguments().mid(1);
    // The sqlite3 shell writing the same rows as CSV.
    const QString shell = QStandardPaths::findExecutable("sqlite3");
    // Stays -1 when the shell does not run, so the CSV ratio below is skipped.
    double shellSecs = -1;
    if (!shell.isEmpty() && (only.isEmpty() || only.contains("csv"))) {
        QProcess p;
        p.setStandardOutputFile(dir.filePath("shell.csv"));
        t.restart();
        // The shell writes CSV with a header to the redirected stdout, and waitForFinished(-1)
        // waits without a timeout. No memory is reported, since /proc/self covers only this
        // process.
        p.start(shell, {"-csv", "-header", config.sqliteFile, statement(csvRows)});
        p.waitForFinished(-1);
        shellSecs = seconds(t);
        report("sqlite3 -csv (shell)", csvRows, shellSecs, -1, dir.filePath("shell.csv"));
    }

    auto run = [&](const char *what, FileFormat format, qint64 rows, const QString &name) {
        const QString key = QFileInfo(name).suffix();
        // The file suffix selects an export, except Paradox, whose .db suffix is matched as
        // "paradox". A skipped export returns 0.0.
        if (!only.isEmpty() && !only.contains(key == "db" ? "paradox" : key))
            return 0.0;
        SqlTableSource source(db, statement(rows), {}, columns(), rows);
        // The peak is reset right before the write, so the printed peak covers the writer and not
        // the earlier fill.
        resetPeak();
        t.restart();
        const Outcome o = writeFile(format, dir.filePath(name), source);
        const double secs = seconds(t);
        if (!o.ok())
            std::printf("%s failed: %s\n", what, qPrintable(o.error));
        // o.rows, the rows actually written, is reported even after a failure; the file is deleted
        // afterwards.
        report(what, o.rows, secs, peakMb(), dir.filePath(name));
        QFile::remove(dir.filePath(name));
        return secs;
    };
    const double csvSecs = run("CSV (exporter)", FileFormat::Csv, csvRows, "out.csv");
    // Both exports must have run; csvSecs is 0.0 when CSV was not selected.
    if (shellSecs > 0 && csvSecs > 0)
        std::printf("CSV time / sqlite3 shell time: %.2f\n", csvSecs / shellSecs);
    run("xlsx (exporter)", FileFormat::Xlsx, 1000000, "out.xlsx");
    run("dBASE IV (exporter)", FileFormat::Dbase4, 100000, "out.dbf");
    run("Paradox 7.x (exporter)", FileFormat::Paradox7, 100000, "out.db");

    // BaseOSTREV --export csv with the query results' columns, against the
    // shell writing what the program's statement selects.
    if (shell.isEmpty() || (!only.isEmpty() && !only.contains("cli")))
        return 0;
    const QStringList args = {
        "--export",
        "csv",
        "--out",
        dir.filePath("cli.csv"),
        "--fields",
        "point,percentu,phasesu,percenti,phasesi,km,measure,skomeasure,countmeasure,"
        "measuremax,measuremin"};
    QString why;
    // The program name is put in front as argv[0] so the arguments parse as on a real command
    // line; why receives the reason on failure.
    const auto request = base::parseExportArguments(QStringList{"BaseOSTREV"} + args, &why);
    if (!request) {
        std::printf("--export: %s\n", qPrintable(why));
        return 1;
    }
    // The request's choice becomes the query the program would run; applying it to a
    // PagedQueryModel yields that SELECT, which the shell then runs on its own.
    const archive::ArchiveQuery::Build built = archive::ArchiveQuery::build(request->choice);
    archive::PagedQueryModel model(db);
    built.query.applyTo(model, db.backend());
    const QString select = model.selectStatement();
    {
        QProcess p;
        p.setStandardOutputFile(dir.filePath("shell-cli.csv"));
        t.restart();
        p.start(shell, {"-csv", "-header", config.sqliteFile, select});
        p.waitForFinished(-1);
        // shellSecs is overwritten here, so the final ratio compares against this run and not the
        // first CSV run.
        shellSecs = seconds(t);
        report("sqlite3 -csv (program's SELECT)", csvRows, shellSecs, -1,
               dir.filePath("shell-cli.csv"));
    }
    const QString settingsFile = dir.filePath("settings.ini");
    {
        // Scoped, so the store is destroyed before the program is started with the file named in
        // OSTREV_SETTINGS.
        SettingsStore settings(settingsFile);
        config.writeTo(settings);
    }
    // Closed before the child opens the same archive file.
    db.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OSTREV_SETTINGS", settingsFile);
    p.setProcessEnvironment(env);
    // The program's stderr goes straight to this process's stderr.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    t.restart();
    // BASEOSTREV is a compile-time string that names the program to start.
    p.start(QStringLiteral(BASEOSTREV), args);
    p.waitForFinished(-1);
    const double cliSecs = seconds(t);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("BaseOSTREV --export csv failed (%d)\n", p.exitCode());
        return 1;
    }
    // The largest child so far: the program (the shells stay small).
    rusage children = {};
    // RUSAGE_CHILDREN reports the largest ru_maxrss among the waited-for children, in kB on Linux,
    // hence / 1024 for MB.
    getrusage(RUSAGE_CHILDREN, &children);
    report("BaseOSTREV --export csv", csvRows, cliSecs, children.ru_maxrss / 1024.0,
           dir.filePath("cli.csv"));
    std::printf("BaseOSTREV --export csv time / sqlite3 shell time: %.2f\n", cliSecs / shellSecs);
    return 0;
}
