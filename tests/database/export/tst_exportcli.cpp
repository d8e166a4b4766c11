// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivefixture.h"
#include "readback.h"
#include "settingsstore.h"
#include "testdatabase.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ostrev;

namespace
{

// The result of one program run: its exit code, or -1 when it did not finish in time or did not
// exit normally, plus its output and error text.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

using ostrev::test::readBack;

// A character device to aim an export at. As root a node of the null
// device of the test's own, so that a fault can never replace the system's
// /dev/null; otherwise /dev/null itself, which a user cannot replace.
std::optional<QString> nullDeviceIn(const QString &dir)
{
    // A user who is not root gets /dev/null itself.
    if (::geteuid() != 0)
        return QStringLiteral("/dev/null");
    // As root, a node is made in the test folder. EEXIST is accepted so a later row reuses the
    // node; any other mknod failure gives nullopt and the caller skips.
    const QString path = dir + QStringLiteral("/null-device");
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0 &&
        errno != EEXIST)
        return std::nullopt;
    return path;
}

// Turns a readBack row into strings. Cells that are [type, value] pairs give their value's text,
// and plain cells give their string.
QStringList texts(const QJsonArray &row)
{
    QStringList out;
    for (const QJsonValue &v : row)
        out << (v.isArray() ? v.toArray().at(1).toVariant().toString() : v.toString());
    return out;
}

} // namespace

// "BaseOSTREV --export" as a lab's nightly job runs it: the real program
// against the small archive of the query tests, its files read by other
// programs' readers.
class TstExportCli : public QObject
{
    Q_OBJECT
    test::ScratchDatabase m_scratch;
    // The archive, queried directly to check what the program left behind.
    std::unique_ptr<Database> m_db;
    QTemporaryDir m_dir;
    // The settings file, whose path the child receives through OSTREV_SETTINGS. initTestCase
    // writes the scratch connection into it, so the program opens this same archive.
    QString m_settingsFile;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs the program in the temporary folder, so relative --out names land there. inChild, when
    // given, runs in the child before the program starts. The wait is capped at 60 s.
    Run exportWith(const QStringList &args, const std::function<void()> &inChild = {})
    {
        QProcess p;
        if (inChild)
            p.setChildProcessModifier(inChild);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OSTREV_SETTINGS", m_settingsFile);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral(BASEOSTREV), args);
        Run r;
        // On a timeout the run keeps status -1 and no output is read.
        if (!p.waitForFinished(60000))
            return r;
        // A crash counts as -1, never as its exit code.
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Looks up a meter type's PIndex key by its PTip name, giving -1 when there is none. --type
    // then gets a key from the archive rather than a fixed number.
    int tipKey(const QString &name)
    {
        QSqlQuery q = m_db->exec("SELECT \"PIndex\" FROM \"TTip\" WHERE \"PTip\" = ?", {name});
        return q.next() ? q.value(0).toInt() : -1;
    }

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        QVERIFY(m_dir.isValid());
        m_db = m_scratch.createOpen();
        QVERIFY(m_db);
        test::ArchiveFixture fixture(*m_db);
        m_settingsFile = path("settings.ini");
        SettingsStore settings(m_settingsFile);
        // Stores the scratch database's connection in the settings the child reads.
        m_scratch.config().writeTo(settings);
    }

    // The nightly hand-over: the results above an error, as CSV with the
    // builder's columns, Cyrillic intact, readable by other users as any
    // file made in that folder.
    void csvOfQuery()
    {
        // Only results above 0.4 are exported. The output must report 4 rows written, the file
        // must start with a BOM, and the rows are the field names followed by four data rows with
        // Cyrillic type names unchanged.
        const Run r = exportWith({"--export", "csv", "--out", path("night.csv"), "--fields",
                                  "date,type,number,measure", "--error-above", "0.4"});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("4 rows written"), qPrintable(r.out));
        const QJsonObject back = readBack({"csv", path("night.csv")});
        QVERIFY(back["bom"].toBool());
        const QJsonArray rows = back["rows"].toArray();
        const QList<QStringList> expected = {
            {"PDate", "PTip", "PNumber", "PMeasure"},
            {"01.06.2004 10:00:00", "СЕ301", "555", "0.5"},
            {"01.06.2004 10:00:00", "СЕ301", "555", "1.3"},
            {"10.03.2005 12:00:00", "Меркурий 230", "123456", "0.6"},
            {"20.07.2006 09:30:00", "СЕ301", "1234", "0.5"},
        };
        QCOMPARE(rows.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(texts(rows[i].toArray()), expected[i]);

        // umask can only be read by setting it, so it is set to 0 and restored at once. The file's
        // mode must be 0666 less the mask; a mask of 022, for example, gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path("night.csv")).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0666 & ~mask);
    }

    // Numbers and dates keep their kinds in a workbook; a type and a date
    // range narrow the rows as in the builder.
    void workbookOfQuery()
    {
        // The type is given by its key, and the date bounds are given as one ISO and one dotted
        // date; both forms are accepted. Five data rows follow the header, each with a datetime
        // cell and a float measure.
        const Run r = exportWith({"--export", "xlsx", "--out", path("ce.xlsx"), "--fields",
                                  "date,measure", "--type", QString::number(tipKey("СЕ301")),
                                  "--date-from", "2004-01-01", "--date-to", "31.12.2005"});
        QCOMPARE(r.status, 0);
        const QJsonArray rows = readBack({"xlsx", path("ce.xlsx")})["rows"].toArray();
        QCOMPARE(rows.size(), 6);
        QCOMPARE(texts(rows[0].toArray()), (QStringList{"PDate", "PMeasure"}));
        QList<double> errors;
        for (int i = 1; i < rows.size(); ++i) {
            const QJsonArray row = rows[i].toArray();
            QCOMPARE(row[0].toArray()[0].toString(), QString("datetime"));
            QCOMPARE(row[0].toArray()[1].toString(), QString("2004-06-01T10:00:00"));
            QCOMPARE(row[1].toArray()[0].toString(), QString("float"));
            errors << row[1].toArray()[1].toDouble();
        }
        // Sorted before comparing, so the check does not depend on the order of the rows.
        std::sort(errors.begin(), errors.end());
        QCOMPARE(errors, (QList<double>{-0.7, 0.1, 0.2, 0.5, 1.3}));
    }

    // A table in a database file: distinct rows as the builder gives them;
    // a second export under the same name is refused and changes nothing.
    void databaseTable()
    {
        // A table "Брак" of number and total for --total 2. The numbers read back are "1234" and
        // "555", each once, since the rows are distinct.
        const QStringList args = {"--export", "sqlite", "--out",    path("hand.sqlite"),
                                  "--table",  "Брак",   "--fields", "number,total",
                                  "--total",  "2"};
        QCOMPARE(exportWith(args).status, 0);
        const QJsonArray rows = readBack({"sqlite", path("hand.sqlite"), "Брак"})["rows"].toArray();
        QStringList numbers;
        for (const QJsonValue &row : rows)
            numbers << texts(row.toArray()).first();
        numbers.sort();
        QCOMPARE(numbers, (QStringList{"1234", "555"}));

        // The file's bytes after the first export.
        const QByteArray before = [&] {
            QFile f(path("hand.sqlite"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // The same arguments again: status 2, the error names the table, and the file's bytes are
        // unchanged.
        const Run again = exportWith(args);
        QCOMPARE(again.status, 2);
        QVERIFY2(again.err.contains("Брак"), qPrintable(again.err));
        QFile f(path("hand.sqlite"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Every mistake ends with status 2, a message that names it, and no file.
    void refusals_data()
    {
        // Each row gives the arguments and a piece of the expected error text.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown format")
            << QStringList{"--export", "xls", "--out", "bad.csv", "--fields", "date"}
            << "unknown format \"xls\"";
        QTest::newRow("no field") << QStringList{"--export", "csv", "--out", "bad.csv"}
                                  << "no field chosen";
        QTest::newRow("unknown field")
            << QStringList{"--export", "csv", "--out", "bad.csv", "--fields", "date,colour"}
            << "unknown field \"colour\"";
        QTest::newRow("no file") << QStringList{"--export", "csv", "--fields", "date"}
                                 << "--out: no file given";
        QTest::newRow("error not a number")
            << QStringList{"--export", "csv",     "--out",         "bad.csv",
                           "--fields", "measure", "--error-below", "-"}
            << "\"-\" is not a number";
        // 31 February is not a day, so the date is refused rather than carried over into March.
        QTest::newRow("date not a date")
            << QStringList{"--export", "csv",  "--out",        "bad.csv",
                           "--fields", "date", "--date-after", "31.02.2005"}
            << "\"31.02.2005\" is not a date";
        QTest::newRow("range without its end")
            << QStringList{"--export", "csv",  "--out",        "bad.csv",
                           "--fields", "date", "--error-from", "1"}
            << "--error-from and --error-to go together";
        QTest::newRow("two date conditions")
            << QStringList{"--export", "csv",           "--out",      "bad.csv",      "--fields",
                           "date",     "--date-before", "2005-01-01", "--date-after", "2004-01-01"}
            << "choose one of --date-before";
        QTest::newRow("reversed range")
            << QStringList{"--export", "csv",          "--out", "bad.csv",    "--fields",
                           "date",     "--error-from", "1",     "--error-to", "-1"}
            << "--error-from is above --error-to";
        // --total takes only 0, 1 or 2.
        QTest::newRow("verdict out of range")
            << QStringList{"--export", "csv",    "--out",   "bad.csv",
                           "--fields", "number", "--total", "3"}
            << "\"3\" is not 0, 1 or 2";
        // --type takes a numeric key, not a type's name. A key with no row behind it is refused as
        // well.
        QTest::newRow("type not a key") << QStringList{"--export", "csv",  "--out",  "bad.csv",
                                                       "--fields", "date", "--type", "СЕ301"}
                                        << "is not a meter type's key";
        QTest::newRow("type not there") << QStringList{"--export", "csv",  "--out",  "bad.csv",
                                                       "--fields", "date", "--type", "99999"}
                                        << "no meter type has the key 99999";
        QTest::newRow("table with a file format")
            << QStringList{"--export", "csv", "--out",    "bad.csv",
                           "--table",  "t",   "--fields", "date"}
            << "--table goes with --export sqlite only";
        // The error names the unknown option.
        QTest::newRow("unknown option")
            << QStringList{"--export", "csv", "--out", "bad.csv", "--fields", "date", "--colour"}
            << "colour";
        // NaN, infinities and "nan" inside a range are all refused as not numbers.
        QTest::newRow("error NaN") << QStringList{"--export", "csv",     "--out",         "bad.csv",
                                                  "--fields", "measure", "--error-above", "NaN"}
                                   << "\"NaN\" is not a number";
        QTest::newRow("error infinite")
            << QStringList{"--export", "csv",     "--out",         "bad.csv",
                           "--fields", "measure", "--error-below", "-inf"}
            << "\"-inf\" is not a number";
        QTest::newRow("NaN in a range")
            << QStringList{"--export", "csv",          "--out", "bad.csv",    "--fields",
                           "measure",  "--error-from", "nan",   "--error-to", "1"}
            << "\"nan\" is not a number";
        // A year must be four digits with no sign. A leading zero that makes five digits is
        // refused, and so is a dotted date with a two-digit year.
        QTest::newRow("year with a sign")
            << QStringList{"--export", "csv",  "--out",        "bad.csv",
                           "--fields", "date", "--date-after", "-2024-01-01"}
            << "\"-2024-01-01\" is not a date";
        QTest::newRow("year of five digits")
            << QStringList{"--export", "csv",       "--out",       "bad.csv",     "--fields",
                           "date",     "--date-to", "02024-01-01", "--date-from", "2024-01-01"}
            << "\"02024-01-01\" is not a date";
        QTest::newRow("dotted date with a short year")
            << QStringList{"--export", "csv",  "--out",         "bad.csv",
                           "--fields", "date", "--date-before", "01.02.24"}
            << "\"01.02.24\" is not a date";
        // Each option may be given only once.
        QTest::newRow("out twice") << QStringList{"--export", "csv",      "--out",    "bad.csv",
                                                  "--out",    "bad2.csv", "--fields", "date"}
                                   << "--out given more than once";
        QTest::newRow("fields twice") << QStringList{"--export", "csv",  "--out",    "bad.csv",
                                                     "--fields", "date", "--fields", "number"}
                                      << "--fields given more than once";
        // A folder that does not exist is refused, and the error names it.
        QTest::newRow("folder missing")
            << QStringList{"--export", "csv", "--out", "missing/bad.csv", "--fields", "date"}
            << "missing";
    }
    // Every refusal exits with 2 and the expected text. Neither bad.csv nor bad2.csv exists
    // afterwards, and no hidden part file is left in the folder.
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = exportWith(args);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(path("bad.csv")));
        QVERIFY(!QFileInfo::exists(path("bad2.csv")));
        QCOMPARE(QDir(m_dir.path()).entryList({".*part*"}, QDir::AllEntries | QDir::Hidden).size(),
                 0);
    }

    // The open archive is never a target, however it is named: the export
    // is refused, the archive keeps its file, its rows and its tables.
    void archiveIsNeverTheTarget_data()
    {
        // Each spelling leads to the archive's own file, or to the SQLite -wal or -shm file beside
        // it.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("spelling");
        QTest::newRow("csv, as it is") << "csv"
                                       << "same";
        QTest::newRow("dbf, with ./") << "dbf"
                                      << "dot";
        QTest::newRow("sqlite, from the working folder") << "sqlite"
                                                         << "relative";
        QTest::newRow("xlsx, through a link") << "xlsx"
                                              << "symlink";
        QTest::newRow("csv, a hard link") << "csv"
                                          << "hardlink";
        QTest::newRow("csv, its -wal") << "csv"
                                       << "wal";
        QTest::newRow("dbf, its -shm") << "dbf"
                                       << "shm";
    }
    void archiveIsNeverTheTarget()
    {
        if (m_scratch.config().backend != schema::Backend::SQLite)
            QSKIP("a server archive has no file here");
        QFETCH(QString, format);
        QFETCH(QString, spelling);
        const QString archive = m_scratch.config().sqliteFile;
        const QFileInfo info(archive);
        QString target = archive;
        // "same" keeps the archive's path. "dot" puts "/./" before the name, and "relative" is
        // taken from the folder the program runs in. The two links are made in the temporary
        // folder, and a link left by an earlier row is accepted.
        if (spelling == "dot")
            target = info.absolutePath() + "/./" + info.fileName();
        else if (spelling == "relative")
            target = QDir(m_dir.path()).relativeFilePath(archive);
        else if (spelling == "symlink")
            QVERIFY(QFile::link(archive, target = path("link.xlsx")) || QFile::exists(target));
        else if (spelling == "hardlink")
            QVERIFY(::link(QFile::encodeName(archive).constData(),
                           QFile::encodeName(target = path("hard.csv")).constData()) == 0 ||
                    errno == EEXIST);
        else if (spelling == "wal" || spelling == "shm")
            target = archive + "-" + spelling;
        // The inode before and after must match, so the archive was not replaced by a new file.
        // Its header, its TMeasure row count and its table list must also be unchanged.
        struct stat before = {};
        QCOMPARE(::stat(QFile::encodeName(archive).constData(), &before), 0);
        auto count = [&] {
            QSqlQuery q = m_db->exec("SELECT COUNT(*) FROM \"TMeasure\"");
            return q.next() ? q.value(0).toInt() : -1;
        };
        const int rowsBefore = count();
        const QStringList tablesBefore = m_db->connection().tables();

        const Run r = exportWith({"--export", format, "--out", target, "--fields", "date,number"});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("открытого архива"), qPrintable(r.err));
        struct stat after = {};
        QCOMPARE(::stat(QFile::encodeName(archive).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QFile f(archive);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(16), QByteArray("SQLite format 3\0", 16));
        QCOMPARE(count(), rowsBefore);
        QCOMPARE(m_db->connection().tables(), tablesBefore);
    }

    // Not a regular file nor a missing name in a writable folder: refused
    // before a row is read, and left what it was (as root, /dev/null would
    // otherwise be replaced by a file).
    void onlyRegularFilesAreTargets_data()
    {
        // A named pipe, a character device and a folder, each with the text its refusal must
        // contain.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("pipe, csv") << "csv"
                                   << "pipe"
                                   << "не обычный файл";
        QTest::newRow("pipe, sqlite") << "sqlite"
                                      << "pipe"
                                      << "не обычный файл";
        QTest::newRow("device, csv") << "csv"
                                     << "device"
                                     << "не обычный файл";
        QTest::newRow("device, dbf") << "dbf"
                                     << "device"
                                     << "не обычный файл";
        QTest::newRow("folder, xlsx") << "xlsx"
                                      << "folder"
                                      << "папка";
    }
    void onlyRegularFilesAreTargets()
    {
        QFETCH(QString, format);
        QFETCH(QString, target);
        QFETCH(QString, message);
        // The device row uses nullDeviceIn's node and is skipped when none can be made.
        QString full = path(target);
        if (target == "device") {
            const auto device = nullDeviceIn(m_dir.path());
            if (!device)
                QSKIP("no device node of our own can be made");
            full = *device;
        }
        // The pipe is made once with mode 0600; later rows reuse it.
        if (target == "pipe" && !QFileInfo::exists(full))
            QCOMPARE(::mkfifo(QFile::encodeName(full).constData(), 0600), 0);
        if (target == "folder")
            QDir(m_dir.path()).mkpath("folder");
        struct stat before = {};
        // Inode, mode and device number must all be unchanged, so the node was neither replaced
        // nor retyped.
        QCOMPARE(::stat(QFile::encodeName(full).constData(), &before), 0);
        const Run r = exportWith({"--export", format, "--out", full, "--fields", "date,number"});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        struct stat after = {};
        QCOMPARE(::stat(QFile::encodeName(full).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_rdev, before.st_rdev);
    }

    // A name of 250 bytes (a file name may have 255) is written as given.
    void longestFileName()
    {
        // 123 copies of U+0434 take two UTF-8 bytes each, 246 in all; ".csv" brings the name to
        // 250.
        const QString name = QString(123, QChar(0x0434)) + ".csv";
        QCOMPARE(name.toUtf8().size(), 250);
        const Run r = exportWith({"--export", "csv", "--out", path(name), "--fields", "number"});
        QCOMPARE(r.status, 0);
        QVERIFY(QFileInfo::exists(path(name)));
        // Removes the file, so it does not stay in the folder.
        QVERIFY(QFile::remove(path(name)));
    }

    // A write the system refuses (a file size limit here, a full disk the
    // same way) names the file and says why; the old file stays.
    void writeFailureSaysWhichFileAndWhy()
    {
        // More rows than the limit below lets through (it stays above the
        // 32 KiB SQLite's shared-memory file needs beside the archive). The
        // last test: the rows stay.
        QVariant seat;
        {
            // The lowest seat key takes 2000 extra results, with point numbers 100 to 2099, inside
            // one write transaction.
            QSqlQuery q = m_db->exec("SELECT MIN(\"PIndex\") FROM \"TPositionCH\"");
            QVERIFY(q.next());
            seat = q.value(0);
        }
        m_db->writeTransaction([&] {
            for (int i = 0; i < 2000; ++i)
                m_db->insert(
                    "TResult",
                    {{"PSecIndex", seat}, {"PPointNumber", 100 + i}, {"PMeasure", 0.001 * i}});
        });
        // TRUNCATE copies the WAL's pages into the archive and cuts the -wal file to zero bytes.
        if (m_db->backend() == schema::Backend::SQLite)
            m_db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        const QString target = path("limited.csv");
        {
            // The target starts out holding "old", which must survive the failed write.
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        // All fields are exported. The modifier runs only in the child, so the limit binds the
        // program and not the test.
        const Run r = exportWith({"--export", "csv", "--out", target, "--fields", "all"}, [] {
            // No file may grow past 64 KiB; the signal that would end
            // the process at the limit is ignored, so write() says why.
            std::signal(SIGXFSZ, SIG_IGN);
            // The soft and the hard limit are both 64 KiB.
            const struct rlimit small = {rlim_t(64) * 1024, rlim_t(64) * 1024};
            ::setrlimit(RLIMIT_FSIZE, &small);
        });
        // Status 2, and the error names the target together with the system's text for EFBIG. The
        // old content stays and no part file is left.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(target), qPrintable(r.err));
        QVERIFY2(r.err.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(r.err));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        QCOMPARE(QDir(m_dir.path()).entryList({".ostrev-part.*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }
};

// QTEST_GUILESS_MAIN, since this case starts the program as a separate process and opens no window
// of its own.
QTEST_GUILESS_MAIN(TstExportCli)
#include "tst_exportcli.moc"
