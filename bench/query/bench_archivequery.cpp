// SPDX-License-Identifier: GPL-3.0-or-later
// The archive window and the archive queries on a large archive: how soon
// the runs show, how soon moving to a run shows its seats and results, how
// soon the example queries show their first rows, how fast a number lookup
// answers, how soon a long query stops when cancelled, and the memory all
// that takes.
//
//   bench_archivequery (--sqlite FILE | --pg-host H --pg-port P --pg-user U --pg-name DB)
//                      [--moves 200]
//
// The archive is opened as the database program opens it (an older one is
// migrated first: that time is printed on its own). Runs offscreen.
#include "archivequery.h"
#include "backgroundselect.h"
#include "basedm.h"
#include "database.h"
#include "datagrid.h"
#include "experthost.h"
#include "pagedquerymodel.h"
#include "settingsstore.h"
#include "tfarchiv.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace ostrev;
using namespace ostrev::base;
using archive::ArchiveQuery;
using archive::QueryChoice;
using F = archive::QueryField;

namespace
{

// Opens an archive given by --sqlite, or by --pg-port with --pg-name, once to absorb any migration
// and again for the measurements. It then shows the archive window offscreen over a data module
// and times paints, counting, moves between runs and page reads. The example queries go through
// runQuery, which drives a BackgroundSelect with a local event loop and turns its signals into an
// Outcome for report; number completion is timed directly. NoFrame is the ExpertHost the window is
// given: it has no current grid, ignores grid, popup, help and enablement calls, and prints errors
// to stderr.
struct NoFrame : ExpertHost {
    void setCurrentGrid(DataGrid *) override {}
    DataGrid *currentGrid() const override { return nullptr; }
    void setQueryAndReportEnabled(bool, bool) override {}
    void showGridPopup(DataGrid *, const QPoint &) override {}
    void showHelp(int) override {}
    void showError(const QString &text) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
};

long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is in kB on Linux; the integer division truncates to whole MB.
    return u.ru_maxrss / 1024;
}

void line(const char *what, double ms)
{
    std::printf("  %-58s %10.1f ms\n", what, ms);
    std::fflush(stdout);
}

// firstMs stays -1 when no first page arrived, and rows stays -1 unless the select finished; ms
// counts from the start, or from the cancel when one was made.
struct Outcome {
    double firstMs = -1; // the first page is there
    double ms = 0;
    int rows = -1;
    bool cancelled = false;
    QString error;
};

// Count and first page on the worker, as the builder runs a query;
// cancelled after `cancelAfterMs` when that is given.
Outcome runQuery(Database &db, const ArchiveQuery &query, int cancelAfterMs = -1)
{
    // The query is applied to a fresh model, and the worker is started on that model.
    archive::PagedQueryModel model(db);
    query.applyTo(model, db.backend());
    archive::BackgroundSelect worker(db);
    Outcome out;
    QEventLoop loop;
    QElapsedTimer t;
    // Records when the first page is read; it does not stop the loop.
    QObject::connect(&worker, &archive::BackgroundSelect::firstPageRead,
                     [&](const QList<QList<QVariant>> &) { out.firstMs = t.nsecsElapsed() / 1e6; });
    // The loop ends on whichever of finished, failed or cancelled comes first.
    QObject::connect(&worker, &archive::BackgroundSelect::finished,
                     [&](int rows, QList<QList<QVariant>>) {
                         out.rows = rows;
                         loop.quit();
                     });
    QObject::connect(&worker, &archive::BackgroundSelect::failed, [&](const QString &e) {
        out.error = e;
        loop.quit();
    });
    QObject::connect(&worker, &archive::BackgroundSelect::cancelled, [&] {
        out.cancelled = true;
        loop.quit();
    });
    QElapsedTimer sinceCancel;
    // When a cancel time is given, the timer starts sinceCancel and then cancels the worker, so
    // out.ms is how long stopping took: with 2000 ms and the cancelled signal at 2150 ms, ms is
    // about 150.
    if (cancelAfterMs >= 0)
        QTimer::singleShot(cancelAfterMs, [&] {
            sinceCancel.start();
            worker.cancel();
        });
    t.start();
    worker.start(model);
    loop.exec();
    out.ms = sinceCancel.isValid() ? double(sinceCancel.nsecsElapsed()) / 1e6
                                   : double(t.nsecsElapsed()) / 1e6;
    return out;
}

void report(const char *what, const Outcome &o)
{
    // Checked in order: an error first, then a cancel with or without first rows, then a finished
    // count.
    if (!o.error.isEmpty())
        std::printf("  %-58s failed: %s\n", what, qPrintable(o.error));
    else if (o.cancelled && o.firstMs >= 0)
        std::printf("  %-58s %10.1f ms first rows, count stopped %.1f ms after cancel\n", what,
                    o.firstMs, o.ms);
    else if (o.cancelled)
        std::printf("  %-58s %10.1f ms after cancel\n", what, o.ms);
    else
        std::printf("  %-58s %10.1f ms first rows, %.1f ms counted (%d rows)\n", what, o.firstMs,
                    o.ms, o.rows);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({{"sqlite", "archive file", "file"},
                  {"pg-host", "server", "host", "127.0.0.1"},
                  {"pg-port", "port", "port"},
                  {"pg-user", "user", "user", "postgres"},
                  {"pg-name", "database", "name"},
                  {"moves", "moves between runs", "n", "200"}});
    p.process(app);
    DatabaseConfig config;
    if (p.isSet("sqlite")) {
        config.sqliteFile = p.value("sqlite");
    } else if (p.isSet("pg-port") && p.isSet("pg-name")) {
        config.backend = schema::Backend::PostgreSQL;
        config.host = p.value("pg-host");
        config.port = p.value("pg-port").toInt();
        config.user = p.value("pg-user");
        config.name = p.value("pg-name");
    } else {
        p.showHelp(2);
    }
    std::printf("== archive %s\n", qPrintable(config.describe()));

    QElapsedTimer t;
    {
        // A first opening migrates an older archive; that is a one-off.
        t.start();
        // This Database is destroyed at the end of the block, so the measured opening below starts
        // after any migration.
        Database first(config);
        QString error;
        if (!first.open(&error)) {
            std::fprintf(stderr, "cannot open: %s\n", qPrintable(error));
            return 2;
        }
        line("first opening (migration of an older archive included)", t.nsecsElapsed() / 1e6);
    }

    Database db(config);
    QString error;
    // t keeps running from here through the window's first paint; opened is the share spent
    // connecting.
    t.start();
    if (!db.open(&error)) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(error));
        return 2;
    }
    const double opened = t.nsecsElapsed() / 1e6;
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath("settings.ini"));
    NoFrame frame;
    TDM dm(db);
    if (!dm.DataModuleCreate(&error)) {
        std::fprintf(stderr, "data module: %s\n", qPrintable(error));
        return 2;
    }
    TFArchiv window(dm, frame, settings);
    window.resize(1000, 760);
    window.show();
    // grab forces a paint, so the time includes drawing the first runs.
    window.DBTest->viewport()->grab(); // the first runs painted
    line("archive window: connection, data module, window, first runs", t.nsecsElapsed() / 1e6);
    line("  of which the connection", opened);
    // The list counts its runs when the grid scrolls past the first page.
    t.start();
    // fetchAll reads all runs, as scrolling past the first page does, so rowCount below is the
    // full count.
    dm.ADOMeasure()->fetchAll();
    line("counting the runs (first scroll past the first page)", t.nsecsElapsed() / 1e6);
    const int runs = dm.ADOMeasure()->rowCount();
    std::printf("  runs in the list: %d\n", runs);

    // Moving from run to run: the next run, and runs far apart.
    const int moves = p.value("moves").toInt();
    QList<double> next, far;
    // Each move goes one row down and wraps from the last run to the first; with fewer than two
    // runs nothing moves.
    for (int i = 0; i < moves && runs > 1; ++i) {
        const int row = (window.DBTest->currentRow() + 1) % runs;
        t.start();
        window.DBTest->moveToRow(row);
        window.DBResult->viewport()->grab();
        next << t.nsecsElapsed() / 1e6;
    }
    // Read after the loop, so these describe the run the last move landed on.
    const int seats = dm.ADOPosition()->rowCount();
    const int points = dm.ADOResult()->rowCount();
    // At most 20 jumps, each to a random row.
    for (int i = 0; i < std::min(moves, 20) && runs > 1; ++i) {
        const int row = QRandomGenerator::global()->bounded(runs);
        t.start();
        window.DBTest->moveToRow(row);
        window.DBResult->viewport()->grab();
        far << t.nsecsElapsed() / 1e6;
    }
    auto stats = [](QList<double> v, const char *what) {
        if (v.isEmpty())
            return;
        std::sort(v.begin(), v.end());
        // The median index is size / 2 and p95 is int(size * 0.95): for 200 moves that is index
        // 190, and for 6 lookups it is index 5, the maximum.
        std::printf("  %-58s median %6.1f  p95 %6.1f  max %6.1f ms\n", what, v[v.size() / 2],
                    v[int(v.size() * 0.95)], v.last());
    };
    stats(next, "move to the next run: seats and first seat's results");
    std::printf("  (the last run had %d seats, its first seat %d results)\n", seats, points);
    stats(far, "jump to a run anywhere in the list");

    // Scroll the whole first 100000 runs: memory stays bounded.
    t.start();
    // One value in every 50 rows is read, over at most 100000 runs.
    for (int r = 0; r < std::min(runs, 100000); r += 50)
        dm.ADOMeasure()->value(r, "PDate");
    line("read every page of the first 100000 runs", t.nsecsElapsed() / 1e6);

    // The example queries.
    QueryChoice runsWithTypeAndTest;
    for (F f : {F::Date, F::Tip, F::Identificator, F::Test})
        runsWithTypeAndTest.set(f);
    report("distinct runs with type and test",
           runQuery(db, ArchiveQuery::build(runsWithTypeAndTest).query));

    // The first number in the archive, taken with an empty prefix and a limit of 1, is used by the
    // per-meter queries.
    const QStringList some = archive::numbersStartingWith(db, QString(), 1);
    const QString number = some.value(0);
    QueryChoice byNumber;
    for (F f : {F::Number, F::PointNumber, F::Measure})
        byNumber.set(f);
    byNumber.byNumber = true;
    byNumber.number = number;
    report(qPrintable("one meter's results (number " + number + ")"),
           runQuery(db, ArchiveQuery::build(byNumber).query));
    // A copy of the number query with an error range added; the bounds are given as text.
    QueryChoice third = byNumber;
    third.byError = true;
    third.errorRange = QueryChoice::Range::Between;
    third.errorFrom = "-0.5";
    third.errorTo = "0.5";
    report("one meter's results with errors in -0.5..0.5",
           runQuery(db, ArchiveQuery::build(third).query));

    QList<double> lookups;
    // Six prefixes, each asking for at most 50 numbers.
    for (const char *prefix : {"1", "12", "123", "9", "DEMO", "0"}) {
        t.start();
        archive::numbersStartingWith(db, QString::fromLatin1(prefix), 50);
        lookups << t.nsecsElapsed() / 1e6;
    }
    stats(lookups, "number completion (50 numbers by a prefix)");

    QueryChoice dated;
    for (F f : {F::Date, F::Tip, F::Number, F::Measure})
        dated.set(f);
    dated.byDate = true;
    dated.dateRange = QueryChoice::Range::Above;
    dated.dateAbove = QDate(2005, 1, 1);
    // The 2000 ms cancel shows how soon a long count stops after cancel.
    report("results after a date, cancelled after 2 s",
           runQuery(db, ArchiveQuery::build(dated).query, 2000));

    // Peak resident memory of this process over the whole run.
    std::printf("  %-58s %10ld MB\n", "peak resident memory", peakRssMb());
    return 0;
}
