// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how long the built-in protocol of 3 seats x 30 points takes to
// prepare and write as PDF (target: under 0.5 s on the lab PC).
//   bench_report [RUNS] [KEEP.pdf]
#include "defaulttemplate.h"
#include "reportrender.h"
#include "samplerun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrev::report;

// Times preparing the built-in protocol template for a sample run of 3 seats and 30 points and
// writing it as PDF, RUNS times (10 by default, at least 1). It then prints the medians, the first
// run and the maximum, and whether the maximum meets the 500 ms target.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 10;
    QTemporaryDir dir;
    const QString out = args.size() > 2 ? args[2] : dir.filePath("protocol.pdf");

    const ReportTemplate t = defaultTemplate();
    std::vector<double> prepareMs, totalMs;
    int pages = 0;
    for (int i = 0; i < runs; ++i) {
        // The sample run is made before the timer starts, so only preparing and writing are
        // measured.
        const SampleRun run = makeSampleRun({3, 30, QDateTime::currentDateTime()});
        QElapsedTimer timer;
        timer.start();
        QString error;
        // On failure the returned value is empty and error holds the reason.
        const auto prepared = prepareReport(t, run.sets(), {}, &error);
        if (!prepared) {
            std::fprintf(stderr, "prepare failed: %s\n", qPrintable(error));
            return 1;
        }
        prepareMs.push_back(timer.nsecsElapsed() / 1e6);
        if (!writePdf(*prepared, out, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        // The timer runs on from the prepare sample, so totalMs includes preparing.
        totalMs.push_back(timer.nsecsElapsed() / 1e6);
        pages = prepared->pageCount();
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // For an even count this takes the upper middle, for example index 5 of 10.
        return v[v.size() / 2];
    };
    std::printf("protocol 3 seats x 30 points, %d pages, %d runs\n", pages, runs);
    std::printf("  prepare:          median %.1f ms\n", median(prepareMs));
    std::printf("  prepare + PDF:    median %.1f ms, first run %.1f ms (fonts loaded), "
                "max %.1f ms\n",
                median(totalMs), totalMs.front(),
                *std::max_element(totalMs.begin(), totalMs.end()));
    std::printf("  target: under 500 ms -> %s\n",
                *std::max_element(totalMs.begin(), totalMs.end()) < 500 ? "ok" : "TOO SLOW");
    return 0;
}
