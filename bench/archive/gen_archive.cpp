// SPDX-License-Identifier: GPL-3.0-or-later
// Fills a new archive with a realistic load for the database program's
// benchmarks: about forty meter types, fifteen test programs of twenty points,
// and N verification runs of three seats spread over ten years.
//
//   ostrev-gen-archive --runs N [--sqlite FILE | --pg host=.. port=.. user=.. dbname=..]
//                      [--seed S]
//
// The schema comes from Database::create(), so the archive is exactly the
// programs' own. A SQLite archive is written under FILE.part and renamed when
// complete; a PostgreSQL database must exist and be empty.
#include "appstart.h"
#include "archiveplan.h"
#include "archivetarget.h"
#include "database.h"
#include "fill.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

using namespace ostrev;
using namespace ostrev::bench;

namespace
{

int fail(const QString &message)
{
    std::fprintf(stderr, "ostrev-gen-archive: %s\n", qPrintable(message));
    return 1;
}

void removeLeftovers(const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + suffix);
}

QString megabytes(double bytes)
{
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + " MB";
}

} // namespace

int main(int argc, char *argv[])
{
    useDecimalPoint();
    setupLogging();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Fills a new OSTREV archive with generated runs.");
    parser.addHelpOption();
    parser.addOption({"runs", "Number of verification runs.", "N"});
    parser.addOption({"sqlite", "SQLite archive to create (default OSTREVDB.sqlite).", "FILE"});
    parser.addOption(
        {"pg", "PostgreSQL database (empty) to fill: host=.. port=.. user=.. dbname=..", "CONN"});
    parser.addOption({"seed", "Seed of the generated values (default 1).", "S", "1"});
    parser.addPositionalArgument("key=value", "More words of the --pg connection.");
    parser.process(app);

    bool ok = false;
    const long long runs = parser.value("runs").toLongLong(&ok);
    // Seat and result keys must stay within the 32-bit AutoNumber.
    if (!ok || runs < 1 || runs * kSeatsPerRun * kPointsPerTest > 2'000'000'000LL)
        return fail("--runs N: a number of runs from 1 to 33 million");
    FillOptions options;
    options.runs = runs;
    options.seed = parser.value("seed").toULongLong(&ok);
    if (!ok)
        return fail("--seed S: a whole number");
    if (parser.isSet("pg") && parser.isSet("sqlite"))
        return fail("either --sqlite or --pg");
    if (!parser.isSet("pg") && !parser.positionalArguments().isEmpty())
        return fail("unexpected arguments: " + parser.positionalArguments().join(' '));

    QElapsedTimer clock;
    clock.start();
    Progress progress(runs);
    try {
        if (parser.isSet("pg")) {
            QString error;
            const auto config = postgresTarget(
                QStringList{parser.value("pg")} + parser.positionalArguments(), &error);
            if (!config)
                return fail(error);
            Database db(*config);
            if (!db.create(&error))
                return fail(error);
            const ArchivePlan plan = addReferenceData(db, QDate::currentDate());
            fillPostgres(db, plan, options, progress);
            QSqlQuery q = db.exec("SELECT pg_database_size(current_database())");
            const double size = q.next() ? q.value(0).toDouble() : 0;
            std::printf("%lld runs, %lld seats, %lld results into %s in %.1f s; database size "
                        "%s\n",
                        runs, runs * kSeatsPerRun, runs * kSeatsPerRun * kPointsPerTest,
                        qPrintable(config->describe()), clock.elapsed() / 1000.0,
                        qPrintable(megabytes(size)));
            return 0;
        }

        const QString file =
            parser.value("sqlite").isEmpty() ? DatabaseConfig().sqliteFile : parser.value("sqlite");
        if (QFileInfo::exists(file))
            return fail(QStringLiteral("'%1' already exists; it is left as it is.").arg(file));
        // Only a complete archive gets the real name: a cache that finds the
        // file can trust it.
        const QString part = file + ".part";
        removeLeftovers(part);
        QString error;
        {
            Database db(sqliteTarget(part));
            if (!db.create(&error))
                return fail(error);
            const ArchivePlan plan = addReferenceData(db, QDate::currentDate());
            db.close();
            fillSqlite(part, plan, options, progress);
        }
        if (!QFile::rename(part, file))
            return fail(QStringLiteral("cannot rename '%1' to '%2'").arg(part, file));
        Database check(sqliteTarget(file));
        if (!check.open(&error))
            return fail(error);
        check.close();
        std::printf("%lld runs, %lld seats, %lld results into %s in %.1f s; file size %s\n", runs,
                    runs * kSeatsPerRun, runs * kSeatsPerRun * kPointsPerTest,
                    qPrintable(QFileInfo(file).absoluteFilePath()), clock.elapsed() / 1000.0,
                    qPrintable(megabytes(static_cast<double>(QFileInfo(file).size()))));
        return 0;
    } catch (const DatabaseError &e) {
        return fail(e.message());
    } catch (const std::exception &e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}
