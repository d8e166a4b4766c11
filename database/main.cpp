// SPDX-License-Identifier: GPL-3.0-or-later
#include "appstart.h"
#include "baseapplication.h"
#include "baseprogram.h"
#include "commandlineexport.h"
#include "database.h"
#include "demodata.h"
#include "dialogs.h"
#include "protocolcommands.h"
#include "settingsstore.h"
#include "singleinstance.h"
#include "tfexpert.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

using namespace ostrev;

namespace
{

// Caption for fatal messages, for the command-line description and for the default dialog caption.
const QString kTitle = QStringLiteral("База данных OSTREV");

// "--init-db [--demo]": creates the archive named by the settings (by default
// OSTREVDB.sqlite in the working folder). Never touches an existing one.
int initDatabase(bool demo)
{
    SettingsStore settings;
    Database db(DatabaseConfig::fromSettings(settings));
    QString error;
    // If creating the archive fails, the reason is printed and the status is 1.
    if (!db.create(&error)) {
        printFatal(kTitle, error);
        return 1;
    }
    // An error while adding demo data also ends with status 1.
    if (demo) {
        try {
            addDemoData(db);
        } catch (const DatabaseError &e) {
            printFatal(kTitle, e.message());
            return 1;
        }
    }
    // Reports the archive through its configuration's own description, adding " with demo data"
    // when --demo was given.
    std::printf("%s\n",
                qPrintable(QStringLiteral("created %1%2")
                               .arg(db.config().describe(), demo ? " with demo data" : "")));
    return 0;
}

// "--export FORMAT --out FILE ...": the archive query written to a file,
// without a window. Status 0, or 2 with the reason on stderr.
int exportArchive(const QStringList &arguments)
{
    // Every refusal is printed to stderr behind the same prefix and returns kExportRefused.
    auto refuse = [](const QString &why) {
        std::fprintf(stderr, "BaseOSTREV --export: %s\n", qPrintable(why));
        return base::kExportRefused;
    };
    // --help anywhere in the arguments prints the usage and succeeds, before any parsing or
    // database access.
    if (arguments.contains(QStringLiteral("--help"))) {
        std::printf("%s", qPrintable(base::exportUsage()));
        return base::kExportDone;
    }
    QString error;
    // Argument errors are refused before the database is opened.
    const auto request = base::parseExportArguments(arguments, &error);
    if (!request)
        return refuse(error);
    SettingsStore settings;
    Database db(DatabaseConfig::fromSettings(settings));
    if (!db.open(&error))
        return refuse(error);
    const exporter::Outcome outcome = base::runExport(*request, db);
    // A cancelled export reports that nothing was written. A failure falls through to the refusal
    // carrying the outcome's own error text.
    switch (outcome.status) {
    case exporter::Outcome::Status::Done:
        std::printf("%lld rows written to %s\n", static_cast<long long>(outcome.rows),
                    qPrintable(request->out));
        return base::kExportDone;
    case exporter::Outcome::Status::Cancelled:
        return refuse(QStringLiteral("interrupted; nothing was written"));
    case exporter::Outcome::Status::Failed:
        break;
    }
    return refuse(outcome.error);
}

// Scans the raw argv, so the init path is chosen before any application object exists.
bool wantsInit(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--init-db") == 0)
            return true;
    return false;
}

} // namespace

// Each command-line path is decided before the GUI is set up. Export, protocol commands and
// --init-db each run under a QCoreApplication and return without opening a window.
int main(int argc, char *argv[])
{
    QElapsedTimer started;
    started.start();
    // These run before any application object is created.
    useDecimalPoint();
    readTimeZoneOnce();
    setupLogging();
    {
        // The converted arguments live only in this block, which ends before the GUI path builds
        // its own application object.
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        // Export is checked before protocol commands, so an argument list that asks for both runs
        // the export.
        if (base::wantsExport(arguments)) {
            QCoreApplication app(argc, argv);
            return exportArchive(QCoreApplication::arguments());
        }
        if (base::wantsProtocolCommand(arguments)) {
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("BaseOSTREV"));
            return base::runProtocolCommand(QCoreApplication::arguments());
        }
    }
    // QCommandLineParser::process handles --help itself and ends the program on unknown options.
    if (wantsInit(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        parser.setApplicationDescription(kTitle);
        parser.addHelpOption();
        parser.addOption({"init-db", "Create the archive in the working folder."});
        parser.addOption({"demo", "With --init-db: add demo meter types and tests."});
        parser.process(app);
        return initDatabase(parser.isSet("demo"));
    }

    // The guard is taken before the application object is built. The second-copy message is shown
    // only once BaseApplication exists, since a message box needs it.
    SingleInstanceGuard guard(kDatabaseMarker);
    base::BaseApplication app(argc, argv);
    if (!guard.acquired()) {
        showFatal(kTitle, kSecondCopyMessage);
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("BaseOSTREV"));
    installQtTranslations(app);
    Dialogs::setDefaultCaption(kTitle);

    SettingsStore settings;
    Database db(DatabaseConfig::fromSettings(settings));
    QString error;
    if (!db.open(&error)) {
        showFatal(kTitle, error);
        return 1;
    }

    // The program is built on the opened database, the settings and the working folder. A failure
    // is fatal with status 1.
    base::BaseProgram program(db, settings, QDir::currentPath());
    if (!program.create(&error)) {
        showFatal(kTitle, error);
        return 1;
    }
    // From here on, errors reported through the application are shown by the frame.
    app.setErrorDisplay([&program](const QString &text) { program.expert().showError(text); });
    program.expert().showMaximized();
    if (QCoreApplication::arguments().contains(QStringLiteral("--exit-when-shown"))) {
        // For the start-up benchmark: report once the frame and the
        // archive's first rows have been drawn, then end.
        QTimer::singleShot(0, &app, [&] {
            QCoreApplication::processEvents();
            std::printf("shown-ms %lld\n", static_cast<long long>(started.elapsed()));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    const int status = QApplication::exec();
    app.setErrorDisplay({}); // the frame goes before the application object
    return status;
}
