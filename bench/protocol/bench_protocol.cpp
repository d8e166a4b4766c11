// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how long the stand program takes, after a run, to
//  - build the run tables and write the protocol PDF of 3 seats x 30 points
//    (target: under 0.5 s), and
//  - save a run of 3 seats x 20 points into the archive (SQLite file).
//   bench_protocol [RUNS] [KEEP.pdf]
#include "database.h"
#include "report.h"
#include "reportsets.h"
#include "runtables.h"
#include "tdm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrev;

namespace
{

// Times the stand program's post-run steps on a fresh temporary SQLite archive that holds one TTip
// and one TTest row. fillRun fills the data module's test buffer and returns the RunInputs for
// three seats. Each of RUNS iterations calls BuildRunTables followed by WriteRunProtocol for 30
// points. A second series of RUNS iterations calls BuildRunTables followed by a timed
// CopyRunToDatabase for 20 points. The median, first and maximum of each series are printed, and
// the 500 ms target is checked against the maximum.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // v.size() / 2 picks the upper middle for an even count, for example index 2 of 4; v must not
    // be empty, which runs >= 1 guarantees.
    return v[v.size() / 2];
}

double maximum(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

// A finished verification of all three seats over the given number of points.
RunInputs fillRun(TDM &dm, int tipRow, int testRow, int points)
{
    // The buffer is cleared first, so repeated calls don't add to an older run's points.
    dm.ADOTestBuf.clear();
    // One buffer row per point: PPersentI grows as 5 + n, PPhaseIB is set only on even points, PKM
    // is 1.0 on every third point, and PLC alternates 1 and 2.
    for (int n = 0; n < points; ++n)
        dm.ADOTestBuf.append({{"PNumPoint", n},
                              {"PPersentU", 100},
                              {"PPersentI", 5.0 + n},
                              {"PPhaseUA", true},
                              {"PPhaseUB", true},
                              {"PPhaseUC", true},
                              {"PPhaseIA", true},
                              {"PPhaseIB", n % 2 == 0},
                              {"PPhaseIC", true},
                              {"PKM", n % 3 == 0 ? 1.0 : 0.5},
                              {"PLC", 1 + n % 2},
                              {"PTimeS", 5},
                              {"PMeasureMax", 1.0},
                              {"PMeasureMin", -1.0},
                              {"PCountMeasure", 5},
                              {"PAngle", 60.0}});
    RunInputs in;
    in.mode = 2;
    // Index 0 is not a seat; seats 1 to 3 are used and reported, each with its own serial.
    in.seatUsed = {false, true, true, true};
    in.seatReported = {false, true, true, true};
    in.serial = {QString(), "0123456", "0123457", "0123458"};
    in.tipRow = tipRow;
    in.testRow = testRow;
    // Each seat and point gets 0.01 * (n % 40) - 0.2, so n = 5 gives -0.15, except seat 2 at point
    // 7, which gets 1.234; the second value is 0.0123 throughout.
    in.results = [](int n, int seat) {
        return SeatPointValue{(seat == 2 && n == 7) ? 1.234L : 0.01L * (n % 40) - 0.2L, 0.0123L};
    };
    return in;
}

} // namespace

int main(int argc, char **argv)
{
    // Without a platform set, the widgets use offscreen, so the benchmark runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // RUNS defaults to 10; a value that is not a number, or is below 1, becomes 1.
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 10;
    QTemporaryDir dir;
    // A PDF path given as the second argument keeps the file; otherwise the file goes with the
    // temporary directory.
    const QString pdf = args.size() > 2 ? args[2] : dir.filePath("protocol.pdf");

    DatabaseConfig config;
    config.sqliteFile = dir.filePath("OSTREVDB.sqlite");
    Database db(config);
    QString error;
    if (!db.create(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const int tip = db.insert("TTip", {{"PTip", QString::fromUtf16(u"СЕ 301")},
                                       {"PIdentificator", "R33 145-OAK"},
                                       {"PMaker", QString::fromUtf16(u"Энергомера")},
                                       {"PClassT", 1.0},
                                       {"PUnom", 230.0},
                                       {"PInom", 5.0},
                                       {"PImax", 60.0},
                                       {"PReductRate", 1600.0},
                                       {"PIdentReductRate", 1},
                                       {"PPhase", 1},
                                       {"PEnergy", 1}});
    const int test = db.insert("TTest", {{"PNameTable", QString::fromUtf16(u"Поверка")}});
    TDM dm(db);
    if (!dm.DataModuleCreate(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The ids returned by insert are passed through locateTip and locateTest to get the rows the
    // run uses.
    const int tipRow = dm.locateTip(tip);
    const int testRow = dm.locateTest(test);

    // The protocol: build the tables from the run, lay out, write the PDF.
    const RunInputs run30 = fillRun(dm, tipRow, testRow, 30);
    std::vector<double> buildMs, protocolMs;
    int pages = 0;
    for (int i = 0; i < runs; ++i) {
        report::Report report;
        QElapsedTimer timer;
        // The timer is not restarted between the two samples, so protocolMs includes the build
        // time.
        timer.start();
        BuildRunTables(dm, run30);
        buildMs.push_back(timer.nsecsElapsed() / 1e6);
        if (!WriteRunProtocol(dm, report, pdf, &error)) {
            std::fprintf(stderr, "protocol failed: %s\n", qPrintable(error));
            return 1;
        }
        protocolMs.push_back(timer.nsecsElapsed() / 1e6);
        // pages keeps the count from the last iteration.
        pages = report.prepared().pageCount();
    }
    std::printf("protocol of 3 seats x 30 points (%d pages), %d runs\n", pages, runs);
    std::printf("  build run tables:           median %.2f ms\n", median(buildMs));
    std::printf("  tables + prepare + PDF:     median %.1f ms, first %.1f ms (fonts loaded), "
                "max %.1f ms -> %s (target 500 ms)\n",
                median(protocolMs), protocolMs.front(), maximum(protocolMs),
                maximum(protocolMs) < 500 ? "ok" : "TOO SLOW");

    // Saving: every run appends one TMeasure, 3 TPositionCH and 60 TResult
    // rows in one transaction.
    const RunInputs run20 = fillRun(dm, tipRow, testRow, 20);
    std::vector<double> saveMs;
    for (int i = 0; i < runs; ++i) {
        // The tables are built before the timer starts, so saveMs covers only the copy into the
        // archive.
        BuildRunTables(dm, run20);
        QElapsedTimer timer;
        timer.start();
        try {
            CopyRunToDatabase(dm);
        } catch (const DatabaseError &e) {
            std::fprintf(stderr, "saving failed: %s\n", qPrintable(e.message()));
            return 1;
        }
        saveMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("save 3 seats x 20 points into SQLite (%s), %d runs\n",
                qPrintable(db.config().describe()), runs);
    std::printf("  CopyRunToDatabase:          median %.1f ms, first %.1f ms, max %.1f ms\n",
                median(saveMs), saveMs.front(), maximum(saveMs));
    return 0;
}
