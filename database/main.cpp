// SPDX-License-Identifier: GPL-3.0-or-later
#include "appstart.h"
#include "baseprogram.h"
#include "database.h"
#include "demodata.h"
#include "dialogs.h"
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

const QString kTitle = QStringLiteral("База данных OSTREV");

// "--init-db [--demo]": creates the archive named by the settings (by default
// OSTREVDB.sqlite in the working folder). Never touches an existing one.
int initDatabase(bool demo)
{
    SettingsStore settings;
    Database db(DatabaseConfig::fromSettings(settings));
    QString error;
    if (!db.create(&error)) {
        printFatal(kTitle, error);
        return 1;
    }
    if (demo) {
        try {
            addDemoData(db);
        } catch (const DatabaseError &e) {
            printFatal(kTitle, e.message());
            return 1;
        }
    }
    std::printf("%s\n",
                qPrintable(QStringLiteral("created %1%2")
                               .arg(db.config().describe(), demo ? " with demo data" : "")));
    return 0;
}

bool wantsInit(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--init-db") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer started;
    started.start();
    useDecimalPoint();
    setupLogging();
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

    SingleInstanceGuard guard(kDatabaseMarker);
    QApplication app(argc, argv);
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

    base::BaseProgram program(db, settings, QDir::currentPath());
    if (!program.create(&error)) {
        showFatal(kTitle, error);
        return 1;
    }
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
    return QApplication::exec();
}
