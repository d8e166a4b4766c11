// SPDX-License-Identifier: GPL-3.0-or-later
// The database program's report window on a large archive: how long it takes
// to open (the tree's first runs and the template list), to tick runs, and
// to write the protocol of the ticked runs as a PDF file.
//
//   bench_reports --sqlite FILE [--runs 100] [--repeat 3] [--screenshot PNG] [--pdf FILE]
//
// The archive is only read. Runs in a temporary working folder with the
// built-in archive protocol as its only template. --screenshot saves the
// window with two runs ticked and opened (run it under xvfb-run for a real
// window).
#include "archivetree.h"
#include "basedm.h"
#include "database.h"
#include "defaulttemplate.h"
#include "experthost.h"
#include "report.h"
#include "reportactions.h"
#include "reportsdialog.h"
#include "settingsstore.h"
#include "templatexml.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrev;
using namespace ostrev::base;

namespace
{

// Times three steps of the report window on an existing archive and prints the median of each:
// showing the window, ticking the first runs of its archive tree, and writing the protocol of the
// ticked runs as a PDF. The archive is opened first; then the working folder becomes a temporary
// one holding Report/protocol.fr3 and the settings file, so the window built afterwards works only
// in that folder. Host answers every call from the window with nothing. Each repetition shows,
// ticks, writes and then rejects the window, so the next repetition measures the opening again.
class Host : public ExpertHost
{
  public:
    void setCurrentGrid(DataGrid *) override {}
    DataGrid *currentGrid() const override { return nullptr; }
    void setQueryAndReportEnabled(bool, bool) override {}
    void showGridPopup(DataGrid *, const QPoint &) override {}
    void showHelp(int) override {}
    void showError(const QString &) override {}
};

// Takes v by value, so sorting leaves the caller's vector as it was. For an even count it returns
// the upper middle: {3, 1, 2, 4} sorts to {1, 2, 3, 4}, and index 4 / 2 = 2 gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Times the archive report window.");
    parser.addHelpOption();
    parser.addOption({"sqlite", "The archive.", "FILE"});
    parser.addOption({"runs", "Runs ticked for the protocol (default 100).", "N", "100"});
    parser.addOption({"repeat", "Times each step is measured (default 3).", "N", "3"});
    parser.addOption({"screenshot", "Saves the window with two runs ticked.", "PNG"});
    parser.addOption({"pdf", "Keeps the protocol written last.", "FILE"});
    parser.process(app);
    if (!parser.isSet("sqlite")) {
        std::fprintf(stderr, "--sqlite FILE is required\n");
        return 2;
    }
    // A value that is not a number gives 0, and then the tick loop below does nothing.
    const int runs = parser.value("runs").toInt();
    // Clamped to at least 1, so every timing vector holds a value before median() reads it.
    const int repeat = std::max(1, parser.value("repeat").toInt());

    DatabaseConfig config;
    // Made absolute before the current folder changes to the temporary one, so a relative --sqlite
    // still names the same file.
    config.sqliteFile = QFileInfo(parser.value("sqlite")).absoluteFilePath();
    Database db(config);
    QString error;
    if (!db.open(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir work;
    // The template path below is relative, so it lands inside this folder; QTemporaryDir removes
    // the folder and everything in it at exit.
    QDir::setCurrent(work.path());
    QDir().mkdir("Report");
    QFile t("Report/protocol.fr3");
    if (!t.open(QIODevice::WriteOnly))
        return 1;
    t.write(report::templateToXml(report::defaultTemplate(report::DataSetFlavour::Archive)));
    t.close();
    SettingsStore settings(work.filePath("r.ini"));
    TDM dm(db);
    // The data module must be created before the window is built on it; a failure ends the run
    // with its message.
    if (!dm.DataModuleCreate(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Host host;
    TFInitReport window(dm, settings, host);

    std::vector<double> open, tick, pdf;
    int pages = 0, seats = 0, points = 0;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer clock;
        clock.start();
        window.show();
        // One pass of pending events is included in the timing, so whatever the window does in
        // response to being shown counts toward the opening.
        QApplication::processEvents();
        open.push_back(clock.nsecsElapsed() / 1e6);

        clock.restart();
        archive::ArchiveTreeModel &tree = window.tree();
        for (int r = 0; r < runs; ++r) {
            // The tree fetches its runs in batches, so rows are fetched until row r exists or
            // nothing is left. With --runs 100 and an archive of 40 runs, rows 40 to 99 are
            // skipped and only 40 are ticked.
            while (r >= tree.rowCount() && tree.canFetchMore({}))
                tree.fetchMore({});
            if (r < tree.rowCount())
                tree.toggle(tree.index(r, 0));
        }
        tick.push_back(clock.nsecsElapsed() / 1e6);

        const QString file = parser.isSet("pdf") ? QFileInfo(parser.value("pdf")).absoluteFilePath()
                                                 : work.filePath("protocol.pdf");
        // Replacing the file chooser lets the PDF action run without a dialog. The lambda holds
        // file by reference, which stays valid because trigger() runs before file goes out of
        // scope.
        window.actions().choosePdfFile = [&] { return file; };
        clock.restart();
        window.APdf->trigger();
        pdf.push_back(clock.nsecsElapsed() / 1e6);
        // A protocol that was not prepared ends the benchmark, so no timing is printed for a PDF
        // that was never written.
        if (!window.actions().report().isPrepared()) {
            std::fprintf(stderr, "no protocol was written\n");
            return 1;
        }
        // These counts are overwritten on each repetition, so the printout shows those of the last
        // one.
        pages = window.actions().report().prepared().pageCount();
        seats = window.reportSets().FRPosition.rowCount();
        points = window.reportSets().FRResult.rowCount();
        window.reject();
    }
    std::printf("archive: %s\n", qPrintable(config.sqliteFile));
    std::printf("window open (first runs and templates): median %.1f ms of %d\n", median(open),
                repeat);
    std::printf("ticking %d runs (their seats read): median %.1f ms\n", runs, median(tick));
    std::printf("protocol of %d runs, %d seats, %d points, %d pages as PDF: median %.1f ms\n", runs,
                seats, points, pages, median(pdf));

    // Runs after the loop has rejected the window, so it is shown again; the second processEvents
    // lets the ticks and expansions paint before grab() captures the window.
    if (parser.isSet("screenshot")) {
        window.show();
        QApplication::processEvents();
        for (int r = 0; r < 2; ++r) {
            window.tree().toggle(window.tree().index(r, 0));
            window.TV1->expand(window.tree().index(r, 0));
        }
        QApplication::processEvents();
        window.grab().save(parser.value("screenshot"));
    }
    return 0;
}
