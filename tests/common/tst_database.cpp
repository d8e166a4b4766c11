// SPDX-License-Identifier: GPL-3.0-or-later
#include "codetables.h"
#include "database.h"
#include "schema.h"
#include "testdatabase.h"

#include <QFile>
#include <QProcess>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;
using namespace ostrev::test;

// Most slots build their own ScratchDatabase. The slots about missing and foreign files instead
// work in a temporary directory, and only on SQLite.
class TstDatabase : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    // QtTest calls init before every test function, so the backend requirement is checked for each
    // slot separately.
    void init() { OSTREV_REQUIRE_BACKEND(); }
    void createdTablesHaveTheSchemaColumns();
    void newKeyIsKnownAtOnce();
    void quotesAndSemicolonsAreJustText();
    void tooLongTextIsRefused_data();
    void tooLongTextIsRefused();
    void typeAndIdentificatorPairIsUnique();
    void deletingParentsRemovesChildren();
    void referencedTypeOrTestCannotBeDeleted();
    void failedWriteLeavesNothing();
    void createRefusesExistingArchive();
    void missingFileIsAnError();
    void foreignOrNewerFilesAreRefusedUntouched();
    void twoProcessesWriteAtOnce();
    void programsOpeningAnOlderArchiveAtOnceUpdateItOnce_data();
    void programsOpeningAnOlderArchiveAtOnceUpdateItOnce();
    void aWriteIsTriedAgainWhereAnotherTryPasses_data();
    void aWriteIsTriedAgainWhereAnotherTryPasses();
    void codeTexts_data();
    void codeTexts();
};

void TstDatabase::createdTablesHaveTheSchemaColumns()
{
    ScratchDatabase scratch;
    // With true, the archive starts with rows in TTip and TTest. Later slots depend on this, for
    // example when they take MIN("PIndex").
    auto db = scratch.createOpen(true);
    for (const schema::Table &t : schema::tables()) {
        // PostgreSQL is given the bare table name and SQLite the quoted one. In both cases the
        // field order must match the schema's column order, not just the same set of names.
        const QSqlRecord record = db->connection().record(
            backendUnderTest() == schema::Backend::PostgreSQL ? t.name : schema::quoted(t.name));
        QStringList actual;
        for (int i = 0; i < record.count(); ++i)
            actual << record.fieldName(i);
        QStringList expected;
        for (const schema::Column &c : t.columns)
            expected << c.name;
        QCOMPARE(actual, expected);
    }
    QCOMPARE(db->schemaVersion(), schema::kCurrentVersion);
    QSqlQuery q = db->exec("SELECT COUNT(*) FROM \"TTip\"");
    QVERIFY(q.next());
    // The new archive already carries at least four TTip rows.
    QVERIFY(q.value(0).toInt() >= 4);
    // One manual settings row, so the warm-up edits show values at the first start.
    q = db->exec("SELECT \"PProgon\", \"PTimeSProgon\", \"PPerUProgon\", \"PVoltage\", "
                 "(SELECT COUNT(*) FROM \"THand\") FROM \"THand\"");
    // The last column counts the THand rows, so the check also proves that exactly one settings
    // row holds these values.
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toBool(), false);
    QCOMPARE(q.value(1).toInt(), 30);
    QCOMPARE(q.value(2).toDouble(), 100.0);
    QCOMPARE(q.value(3).toDouble(), 55.0);
    QCOMPARE(q.value(4).toInt(), 1);
}

void TstDatabase::newKeyIsKnownAtOnce()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    // insert returns the new row's key directly, so the point can refer to its test without a
    // second query.
    const int test = db->insert("TTest", {{"PNameTable", "A"}});
    const int point = db->insert("TTestPoint", {{"PSecIndex", test}, {"PNumPoint", 1}});
    QVERIFY(test > 0);
    QVERIFY(point > 0);
    QSqlQuery q =
        db->exec("SELECT \"PSecIndex\" FROM \"TTestPoint\" WHERE \"PIndex\" = ?", {point});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), test);
}

void TstDatabase::quotesAndSemicolonsAreJustText()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    // The name holds quotes and a semicolon. Reading it back by parameter, and finding no row for
    // "x" afterwards, shows the values were bound as data rather than spliced into the SQL.
    const QString name = QStringLiteral("a\"b'; DROP");
    db->insert("TTest", {{"PNameTable", name}, {"PDescription", "x' OR '1'='1"}});
    QSqlQuery q =
        db->exec("SELECT \"PDescription\" FROM \"TTest\" WHERE \"PNameTable\" = ?", {name});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("x' OR '1'='1"));
    q = db->exec("SELECT COUNT(*) FROM \"TTest\" WHERE \"PDescription\" = ?", {"x"});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

void TstDatabase::tooLongTextIsRefused_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("length");
    // Each row gives a text column and its declared length. Because a string of that many Ж
    // letters fits, the limit counts characters, not UTF-8 bytes.
    QTest::newRow("serial number") << "TPositionCH"
                                   << "PNumber" << 15;
    QTest::newRow("power factor text") << "TResult"
                                       << "PKM" << 6;
    QTest::newRow("type name") << "TTip"
                               << "PTip" << 20;
}

void TstDatabase::tooLongTextIsRefused()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, length);
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    db->insert(table, {{column, QString(length, u'Ж')}}); // fits exactly
    try {
        db->insert(table, {{column, QString(length + 1, u'Ж')}});
        QFAIL("a text longer than its column was stored");
    } catch (const DatabaseError &e) {
        // The error message names the column whose text was too long.
        QVERIFY2(e.message().contains(column), qPrintable(e.message()));
    }
    // The database itself refuses too, for writers that bypass insert().
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db->exec(QString("INSERT INTO %1 (%2) VALUES (?)")
                                          .arg(schema::quoted(table), schema::quoted(column)),
                                      {QString(length + 1, u'x')}));
}

void TstDatabase::typeAndIdentificatorPairIsUnique()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    // The same PTip may repeat with a different PIdentificator; only a repeated pair is refused.
    db->insert("TTip", {{"PTip", "T1"}, {"PIdentificator", "a"}});
    db->insert("TTip", {{"PTip", "T1"}, {"PIdentificator", "b"}});
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db->insert("TTip", {{"PTip", "T1"}, {"PIdentificator", "a"}}));
}

void TstDatabase::deletingParentsRemovesChildren()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen(true);
    QSqlQuery q = db->exec("SELECT MIN(\"PIndex\") FROM \"TTip\"");
    q.next();
    const int tipKey = q.value(0).toInt();
    q = db->exec("SELECT MIN(\"PIndex\") FROM \"TTest\"");
    q.next();
    const int testKey = q.value(0).toInt();
    // The run refers to the first prefilled type and test, so its references are valid.
    const int run = db->insert("TMeasure", {{"PPointerTip", tipKey}, {"PPointerTest", testKey}});
    const int seat = db->insert("TPositionCH", {{"PSecIndex", run}, {"PPositionCh", 1}});
    db->insert("TResult", {{"PSecIndex", seat}, {"PPointNumber", 1}});
    // Deleting the run removes its seats and, through them, their results, so both tables must end
    // up empty.
    db->exec("DELETE FROM \"TMeasure\" WHERE \"PIndex\" = ?", {run});
    for (const char *t : {"TPositionCH", "TResult"}) {
        QSqlQuery c = db->exec(QString("SELECT COUNT(*) FROM \"%1\"").arg(t));
        c.next();
        QCOMPARE(c.value(0).toInt(), 0);
    }
    // Deleting a test program removes its points.
    const int test = db->insert("TTest", {{"PNameTable", "gone"}});
    db->insert("TTestPoint", {{"PSecIndex", test}, {"PNumPoint", 1}});
    db->exec("DELETE FROM \"TTest\" WHERE \"PIndex\" = ?", {test});
    QSqlQuery c = db->exec("SELECT COUNT(*) FROM \"TTestPoint\" WHERE \"PSecIndex\" = ?", {test});
    c.next();
    QCOMPARE(c.value(0).toInt(), 0);
}

void TstDatabase::referencedTypeOrTestCannotBeDeleted()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    const int tip = db->insert("TTip", {{"PTip", "T"}, {"PIdentificator", "I"}});
    const int test = db->insert("TTest", {{"PNameTable", "X"}});
    db->insert("TMeasure", {{"PPointerTip", tip}, {"PPointerTest", test}});
    // While a run refers to them, deleting the type or the test program fails instead of removing
    // the run.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db->exec("DELETE FROM \"TTip\" WHERE \"PIndex\" = ?", {tip}));
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db->exec("DELETE FROM \"TTest\" WHERE \"PIndex\" = ?", {test}));
}

void TstDatabase::failedWriteLeavesNothing()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    try {
        db->writeTransaction([&] {
            const int run = db->insert("TMeasure", {});
            db->insert("TPositionCH", {{"PSecIndex", run}, {"PNumber", "ok"}});
            // The second seat's PNumber has 16 characters, one more than the 15 allowed. The
            // transaction therefore throws after two rows were already inserted, and the counts
            // below show both were rolled back.
            db->insert("TPositionCH", {{"PSecIndex", run}, {"PNumber", QString(16, u'9')}});
        });
        QFAIL("the write went through");
    } catch (const DatabaseError &) {
    }
    for (const char *t : {"TMeasure", "TPositionCH"}) {
        QSqlQuery c = db->exec(QString("SELECT COUNT(*) FROM \"%1\"").arg(t));
        c.next();
        QCOMPARE(c.value(0).toInt(), 0);
    }
    // The connection is usable afterwards.
    QVERIFY(db->insert("TMeasure", {}) > 0);
}

void TstDatabase::createRefusesExistingArchive()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen(true);
    db->close();
    // This second Database uses the same configuration. create must refuse and leave the archive
    // alone, and open must still find the earlier rows.
    Database again(scratch.config());
    QString error;
    QVERIFY(!again.create(&error));
    QVERIFY(error.contains("left as it is"));
    QVERIFY(again.open(&error));
    QSqlQuery q = again.exec("SELECT COUNT(*) FROM \"TTest\"");
    q.next();
    QVERIFY(q.value(0).toInt() > 0);
}

void TstDatabase::missingFileIsAnError()
{
    if (backendUnderTest() != schema::Backend::SQLite)
        QSKIP("a file question");
    QTemporaryDir dir;
    DatabaseConfig config;
    // The file does not exist yet. open must fail with an error naming the file, and the last
    // check confirms it did not create one.
    config.sqliteFile = dir.filePath("OSTREVDB.sqlite");
    Database db(config);
    QString error;
    QVERIFY(!db.open(&error));
    QVERIFY(error.contains("OSTREVDB.sqlite"));
    QVERIFY(!QFile::exists(config.sqliteFile)); // not created on the way
}

void TstDatabase::foreignOrNewerFilesAreRefusedUntouched()
{
    if (backendUnderTest() != schema::Backend::SQLite)
        QSKIP("a file question");
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray content;
        const char *expected;
    };
    // A text file, and an SQLite file of somebody else's.
    QList<Case> cases = {
        {"text.sqlite", "just some text, not a database at all\n", "cannot be read"}};
    {
        // A real archive is created, then its OSTREVSchema table is dropped. The file stays valid
        // SQLite but is refused as not being an archive of this program.
        const QString path = dir.filePath("other.sqlite");
        DatabaseConfig c;
        c.sqliteFile = path;
        {
            Database other(c);
            QString e;
            QVERIFY(other.create(&e));
            other.exec("DROP TABLE \"OSTREVSchema\"");
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        cases.append({"other.sqlite", f.readAll(), "not an OSTREV archive"});
    }
    {
        const QString path = dir.filePath("newer.sqlite");
        DatabaseConfig c;
        c.sqliteFile = path;
        {
            Database newer(c);
            QString e;
            QVERIFY(newer.create(&e));
            // The stored version is raised above the program's own. Switching the journal mode to
            // DELETE leaves the change in the main file alone, so the bytes read below carry
            // version 99.
            newer.exec("UPDATE \"OSTREVSchema\" SET \"Version\" = 99");
            newer.exec("PRAGMA journal_mode=DELETE");
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        cases.append({"newer.sqlite", f.readAll(), "newer version"});
    }
    // Each content is written to a fresh probe file. open must fail with the expected words, and
    // after close the file's bytes must be exactly as written.
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString("probe-") + c.name);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        DatabaseConfig config;
        config.sqliteFile = path;
        Database db(config);
        QString error;
        QVERIFY2(!db.open(&error), c.name);
        QVERIFY2(error.contains(c.expected), qPrintable(error));
        db.close();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll() == c.content, c.name);
    }
}

void TstDatabase::twoProcessesWriteAtOnce()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen(true);
    const DatabaseConfig c = scratch.config();
    QStringList where =
        c.backend == schema::Backend::SQLite
            ? QStringList{"sqlite", c.sqliteFile}
            : QStringList{"postgresql", c.host, QString::number(c.port), c.user, c.name};
    // Two writer processes run at the same time against one archive. The totals expected
    // afterwards are 60 runs, 60 × 3 × 5 = 900 results, and 60 types whose PMaker reads "edited".
    const int count = 60;
    QProcess runs, types;
    runs.start(DBWRITER_PATH, QStringList{"runs", QString::number(count)} + where);
    types.start(DBWRITER_PATH, QStringList{"types", QString::number(count)} + where);
    // Each process gets two minutes. A hang shows up as a timeout, and a failure as a nonzero exit
    // code with the process's stderr in the message.
    QVERIFY(runs.waitForFinished(120000));
    QVERIFY(types.waitForFinished(120000));
    QVERIFY2(runs.exitCode() == 0, runs.readAllStandardError().constData());
    QVERIFY2(types.exitCode() == 0, types.readAllStandardError().constData());
    QSqlQuery q = db->exec("SELECT COUNT(*) FROM \"TMeasure\"");
    q.next();
    QCOMPARE(q.value(0).toInt(), count);
    q = db->exec("SELECT COUNT(*) FROM \"TResult\"");
    q.next();
    QCOMPARE(q.value(0).toInt(), count * 3 * 5);
    q = db->exec("SELECT COUNT(*) FROM \"TTip\" WHERE \"PMaker\" = ?", {"edited"});
    q.next();
    QCOMPARE(q.value(0).toInt(), count);
}

void TstDatabase::programsOpeningAnOlderArchiveAtOnceUpdateItOnce_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("before the journal") << 2;
    QTest::newRow("the first journal") << 3;
}

void TstDatabase::programsOpeningAnOlderArchiveAtOnceUpdateItOnce()
{
    // Stands started together after the programs were updated: each finds
    // the older version, one takes each step, none fails.
    QFETCH(int, version);
    ScratchDatabase scratch;
    // An archive is built at the given older version, holding one TTip row and one TTest row.
    scratch.createOlder(version, {"INSERT INTO \"TTip\" (\"PTip\") VALUES ('T')",
                                  "INSERT INTO \"TTest\" (\"PNameTable\") VALUES ('X')"});
    const DatabaseConfig c = scratch.config();
    const QStringList where =
        c.backend == schema::Backend::SQLite
            ? QStringList{"sqlite", c.sqliteFile}
            : QStringList{"postgresql", c.host, QString::number(c.port), c.user, c.name};
    QList<QProcess *> stands;
    // Four processes start together, and each stores a single run against the archive at the older
    // version.
    for (int i = 0; i < 4; ++i) {
        stands << new QProcess(this);
        stands.last()->start(DBWRITER_PATH, QStringList{"runs", "1"} + where);
    }
    for (QProcess *p : stands) {
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        delete p;
    }
    Database db(c);
    QVERIFY(db.open(nullptr));
    QCOMPARE(db.schemaVersion(), schema::kCurrentVersion);
    QSqlQuery q = db.exec("SELECT count(*) FROM \"TJournal\" WHERE \"PTable\" = 'TMeasure'");
    q.next();
    // Four TMeasure journal entries, one per process, show that no run was lost or stored twice
    // during the concurrent update.
    QCOMPARE(q.value(0).toInt(), 4);
    // The runs were saved whole by the migrated archive's triggers: one
    // entry each, their seats and results part of it.
    q = db.exec("SELECT count(*) FROM \"TJournal\" WHERE \"PTable\" <> 'TMeasure' AND "
                "\"PAction\" = 'INSERT' AND \"PTable\" NOT IN ('TTip', 'TTest')");
    q.next();
    QCOMPARE(q.value(0).toInt(), 0);
    // A seat added to one of them afterwards is an entry of its own.
    db.insert("TPositionCH", {{"PSecIndex", 1}, {"PPositionCh", 3}});
    q = db.exec("SELECT count(*) FROM \"TJournal\" WHERE \"PTable\" = 'TPositionCH'");
    q.next();
    QCOMPARE(q.value(0).toInt(), 1);
}

void TstDatabase::aWriteIsTriedAgainWhereAnotherTryPasses_data()
{
    // fault; tries on SQLite and on PostgreSQL (0: the fault has no meaning
    // there); whether the run is stored in the end.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("sqliteTries");
    QTest::addColumn<int>("pgTries");
    QTest::addColumn<bool>("stored");
    // Another login inserted runs with keys of its own just ahead of the
    // server's: each try takes the next key until one is free. SQLite
    // always gives the key after the highest.
    QTest::newRow("keys taken ahead") << "keys" << 1 << 4 << true;
    QTest::newRow("connection gone before") << "gone before" << 0 << 1 << true;
    QTest::newRow("connection gone during") << "gone during" << 0 << 2 << true;
    // PTotal 300 is refused by the database. Such an error is not tried again: there is one try,
    // and nothing is stored.
    QTest::newRow("a row the database refuses") << "refused" << 1 << 1 << false;
}

void TstDatabase::aWriteIsTriedAgainWhereAnotherTryPasses()
{
    QFETCH(QString, fault);
    QFETCH(int, sqliteTries);
    QFETCH(int, pgTries);
    QFETCH(bool, stored);
    const bool pg = backendUnderTest() == schema::Backend::PostgreSQL;
    const int expectedTries = pg ? pgTries : sqliteTries;
    if (expectedTries == 0)
        QSKIP("no such fault on this backend");
    ScratchDatabase scratch;
    auto db = scratch.createOpen(true);
    Database other(scratch.config());
    QVERIFY(other.open(nullptr));
    auto value = [](Database &d, const QString &sql) {
        QSqlQuery q = d.exec(sql);
        q.next();
        return q.value(0).toInt();
    };
    const int tip = value(*db, "SELECT min(\"PIndex\") FROM \"TTip\"");
    const int test = value(*db, "SELECT min(\"PIndex\") FROM \"TTest\"");
    auto saveRun = [&](Database &d) {
        int run = 0;
        d.writeTransaction([&] {
            run = d.insert("TMeasure", {{"PPointerTip", tip}, {"PPointerTest", test}});
            d.insert("TPositionCH", {{"PSecIndex", run}, {"PPositionCh", 1}, {"PTotal", 1}});
        });
        return run;
    };
    const int first = saveRun(*db);
    // The other connection inserts rows with the three keys that follow first, ahead of any keys
    // the server generates itself.
    if (fault == "keys")
        for (int k = first + 1; k <= first + 3; ++k)
            other.exec("INSERT INTO \"TMeasure\" (\"PIndex\", \"PPointerTip\", "
                       "\"PPointerTest\") VALUES (?, ?, ?)",
                       {k, tip, test});
    // pg_backend_pid names this connection's server process, so the other connection can end it.
    // The second argument of pg_terminate_backend is a wait in milliseconds.
    const int pid = pg ? value(*db, "SELECT pg_backend_pid()") : 0;
    auto cut = [&] { other.exec("SELECT pg_terminate_backend(?, 10000)", {pid}); };
    if (fault == "gone before")
        cut();
    int tries = 0;
    int run = 0;
    int reported = 0;
    try {
        // writeRetrying reruns the whole lambda, transaction included. tries therefore counts
        // attempts, run ends up as the key from the last attempt, and the returned count must
        // equal tries.
        reported = db->writeRetrying([&] {
            ++tries;
            db->writeTransaction([&] {
                run = db->insert("TMeasure", {{"PPointerTip", tip}, {"PPointerTest", test}});
                // Only the first try is cut, after the run row but before its seat, so the next
                // try must write both again.
                if (fault == "gone during" && tries == 1)
                    cut();
                db->insert("TPositionCH", {{"PSecIndex", run},
                                           {"PPositionCh", 1},
                                           {"PTotal", fault == "refused" ? 300 : 1}});
            });
        });
        QVERIFY(stored);
    } catch (const DatabaseError &e) {
        QVERIFY2(!stored, qPrintable(e.message()));
    }
    QCOMPARE(tries, expectedTries);
    if (stored)
        QCOMPARE(reported, tries);
    // Stored once, whole, or not at all.
    QCOMPARE(
        value(other,
              QString("SELECT count(*) FROM \"TPositionCH\" WHERE \"PSecIndex\" > %1").arg(first)),
        stored ? 1 : 0);
    if (stored)
        QCOMPARE(value(other, QString("SELECT count(*) FROM \"TPositionCH\" WHERE \"PSecIndex\" "
                                      "= %1")
                                  .arg(run)),
                 1);
}

void TstDatabase::codeTexts_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("report");
    using F = codes::Field;
    QTest::newRow("phase 3/4") << int(F::Phase) << 3 << QString::fromUtf16(u"3ф 4п")
                               << QString::fromUtf16(u"3Ф4П");
    QTest::newRow("unit 3") << int(F::IdentReductRate) << 3 << QString::fromUtf16(u"Вт*сек/имп")
                            << QString::fromUtf16(u"Вт(Вар)*сек/оборот");
    QTest::newRow("lc none") << int(F::LC) << 0 << "*"
                             << "";
    QTest::newRow("total good") << int(F::Total) << 1 << QString::fromUtf16(u"годен")
                                << QString::fromUtf16(u"Годен");
    QTest::newRow("total no data") << int(F::Total) << 0 << QString::fromUtf16(u"нет данных") << "";
    QTest::newRow("unknown code") << int(F::Energy) << 7 << ""
                                  << "";
}

void TstDatabase::codeTexts()
{
    QFETCH(int, field);
    QFETCH(int, code);
    QFETCH(QString, editor);
    QFETCH(QString, report);
    // The field is stored as an int in the data table and cast back to codes::Field here.
    QCOMPARE(codes::editorText(codes::Field(field), code), editor);
    QCOMPARE(codes::reportText(codes::Field(field), code), report);
}

QTEST_GUILESS_MAIN(TstDatabase)
#include "tst_database.moc"
