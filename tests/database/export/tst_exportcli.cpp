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
#include <sys/stat.h>

using namespace ostrev;

namespace
{

struct Run {
    int status = -1;
    QString out;
    QString err;
};

using ostrev::test::readBack;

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
    std::unique_ptr<Database> m_db;
    QTemporaryDir m_dir;
    QString m_settingsFile;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    Run exportWith(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OSTREV_SETTINGS", m_settingsFile);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral(BASEOSTREV), args);
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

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
        m_scratch.config().writeTo(settings);
    }

    // The nightly hand-over: the results above an error, as CSV with the
    // builder's columns, Cyrillic intact, readable by other users as any
    // file made in that folder.
    void csvOfQuery()
    {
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
        std::sort(errors.begin(), errors.end());
        QCOMPARE(errors, (QList<double>{-0.7, 0.1, 0.2, 0.5, 1.3}));
    }

    // A table in a database file: distinct rows as the builder gives them;
    // a second export under the same name is refused and changes nothing.
    void databaseTable()
    {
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

        const QByteArray before = [&] {
            QFile f(path("hand.sqlite"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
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
        QTest::newRow("verdict out of range")
            << QStringList{"--export", "csv",    "--out",   "bad.csv",
                           "--fields", "number", "--total", "3"}
            << "\"3\" is not 0, 1 or 2";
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
        QTest::newRow("unknown option")
            << QStringList{"--export", "csv", "--out", "bad.csv", "--fields", "date", "--colour"}
            << "colour";
        QTest::newRow("folder missing")
            << QStringList{"--export", "csv", "--out", "missing/bad.csv", "--fields", "date"}
            << "missing";
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = exportWith(args);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(path("bad.csv")));
        QCOMPARE(QDir(m_dir.path()).entryList({".*part*"}, QDir::Files | QDir::Hidden).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TstExportCli)
#include "tst_exportcli.moc"
