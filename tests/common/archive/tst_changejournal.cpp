// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivefixture.h"
#include "archivestatements.h"
#include "changejournal.h"
#include "database.h"
#include "demodata.h"
#include "journalschema.h"
#include "pointclipboard.h"
#include "testdatabase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTest>
#include <functional>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

// One journal row read back by entriesAfter, with its fields in the order of that SELECT. The
// context columns stay QVariant so the tests can tell a NULL (isNull) from an empty text.
struct Entry {
    QString table;
    QString action;
    QVariant key;
    QJsonObject before;
    QJsonObject after;
    QVariant osUser, dbUser, host, program, reason, time;
};

// Highest journal key, or 0 on an empty journal because of coalesce. The tests take it before a
// change so that entriesAfter returns only what that change wrote.
int lastEntry(Database &db)
{
    QSqlQuery q = db.exec("SELECT coalesce(max(\"PIndex\"), 0) FROM \"TJournal\"");
    q.next();
    return q.value(0).toInt();
}

// Journal rows with a key above last, oldest first. PIndex order is the order in which the rows
// were written.
QList<Entry> entriesAfter(Database &db, int last)
{
    QSqlQuery q = db.exec("SELECT \"PTable\", \"PAction\", \"PKey\", \"POld\", \"PNew\", "
                          "\"POSUser\", \"PDBUser\", \"PHost\", \"PProgram\", \"PReason\", "
                          "\"PTime\" FROM \"TJournal\" WHERE \"PIndex\" > ? ORDER BY \"PIndex\"",
                          {last});
    QList<Entry> out;
    while (q.next()) {
        auto json = [&](int i) {
            // POld or PNew read as JSON. A NULL column gives a null document, whose object() is
            // empty. This is how an INSERT's before side and a DELETE's after side come out as
            // isEmpty() in the checks.
            return QJsonDocument::fromJson(q.value(i).toString().toUtf8()).object();
        };
        // The braces fill Entry in declaration order, so column i of the SELECT must line up with
        // the i-th field.
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2), json(3), json(4),
                    q.value(5), q.value(6), q.value(7), q.value(8), q.value(9), q.value(10)});
    }
    return out;
}

// Every row of every archive table, as text: what a change must not touch.
QStringList dump(const QSqlDatabase &connection)
{
    // Rows of every table that schema::tables() lists, table by table and ordered by key. Each row
    // becomes "table|v1|v2|…". Two equal dumps mean no row was added, removed or altered. A failed
    // query ends the run through qFatal, so a broken dump never compares as equal.
    QStringList rows;
    for (const schema::Table &t : schema::tables()) {
        QSqlQuery q(connection);
        if (!q.exec(QString("SELECT * FROM %1 ORDER BY \"PIndex\"").arg(schema::quoted(t.name))))
            qFatal("%s", qPrintable(q.lastError().text()));
        while (q.next()) {
            QStringList values{t.name};
            // The column count comes from the query's record, so tables of any width dump without
            // a column list.
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            rows << values.join('|');
        }
    }
    return rows;
}

// Smallest key in the table. On an empty table min() is NULL and toInt() gives 0.
int firstKey(Database &db, const QString &table)
{
    QSqlQuery q = db.exec(QString("SELECT min(\"PIndex\") FROM %1").arg(schema::quoted(table)));
    q.next();
    return q.value(0).toInt();
}

// A demo type no run refers to.
int unusedTip(Database &db)
{
    // Smallest TTip key that no run points at, so that deleteTipUnlessUsed can go through.
    QSqlQuery q = db.exec("SELECT min(\"PIndex\") FROM \"TTip\" WHERE \"PIndex\" NOT IN "
                          "(SELECT \"PPointerTip\" FROM \"TMeasure\")");
    q.next();
    return q.value(0).toInt();
}

// Number of points under one test. The "test program deleted" case counts them before the deletion
// removes them.
int pointsOf(Database &db, int test)
{
    QSqlQuery q = db.exec("SELECT count(*) FROM \"TTestPoint\" WHERE \"PSecIndex\" = ?", {test});
    q.next();
    return q.value(0).toInt();
}

// One kind of change: what it does (answering the key of the row the main
// entry is about) and the entries it must leave.
struct Change {
    // Data-row name of the change, given to QTest::newRow.
    const char *name;
    // Makes the change and returns the key of the row its main entry is about, or 0 when there is
    // no such row.
    std::function<int(Database &, ArchiveFixture &)> run;
    // Text every entry of the change must carry as PReason; empty where the change gives none.
    QString reason;
    // "table action" -> how many entries; a function of the archive where
    // it depends on the demo data.
    std::function<QMap<QString, int>(Database &, ArchiveFixture &)> expected;
    // Table and action of the main entry. An empty table means the test stops after counting the
    // entries.
    QString table;
    QString action;
    // Field compared on the main entry's before and after sides.
    QString field;
    // Expected before/after values. An invalid QVariant means that side must lack the field; -1 in
    // after means the fixture's first test (checked at the end of eachChangeLeavesItsEntries).
    QVariant before;
    QVariant after;
};

const QList<Change> &changes()
{
    using M = QMap<QString, int>;
    // Built once on first use. The data functions address the cases by position, so the list order
    // fixes the row indexes.
    static const QList<Change> all = {
        {"meter type added",
         [](Database &db, ArchiveFixture &) {
             // The key db.insert answers for the new type is the main entry's key.
             return db.insert("TTip", {{"PTip", "Нева"}, {"PIdentificator", "103"}});
         },
         {},
         [](Database &, ArchiveFixture &) {
             return M{{"TTip INSERT", 1}};
         },
         "TTip",
         "INSERT",
         "PTip",
         {},
         QString("Нева")},
        {"meter type changed",
         [](Database &db, ArchiveFixture &f) {
             // The type is inserted and then updated in a separate transaction, so two entries are
             // expected. The main one is the UPDATE, with PUnom going from 230 to 57.7.
             const int tip = db.insert("TTip", {{"PTip", "Нева"}, {"PUnom", 230.0}});
             Q_UNUSED(f);
             db.writeTransaction([&] {
                 db.exec("UPDATE \"TTip\" SET \"PUnom\" = ? WHERE \"PIndex\" = ?", {57.7, tip});
             });
             return tip;
         },
         {},
         [](Database &, ArchiveFixture &) {
             return M{{"TTip INSERT", 1}, {"TTip UPDATE", 1}};
         },
         "TTip",
         "UPDATE",
         "PUnom",
         230.0,
         57.7},
        {"meter type stored as it was",
         [](Database &db, ArchiveFixture &) {
             // Writes every type's name back onto itself. The expected map is empty: a statement
             // that changes no value leaves no entry. There is no main row, hence 0.
             db.writeTransaction([&] { db.exec("UPDATE \"TTip\" SET \"PTip\" = \"PTip\""); });
             return 0;
         },
         {},
         [](Database &, ArchiveFixture &) { return M{}; },
         {},
         {},
         {},
         {},
         {}},
        {"meter type deleted",
         [](Database &db, ArchiveFixture &) {
             // An unused type is picked so the guarded delete succeeds. A refusal is thrown as
             // DatabaseError, the type aChangeWhoseEntryFailsDoesNotHappen catches; its message
             // check would then show the wrong reason.
             const int tip = unusedTip(db);
             if (!archive::deleteTipUnlessUsed(db, tip))
                 throw DatabaseError("the type was in use");
             return tip;
         },
         {},
         [](Database &, ArchiveFixture &) {
             return M{{"TTip DELETE", 1}};
         },
         "TTip",
         "DELETE",
         "PTip",
         QString("ЭМС-101"),
         {}},
        {"test program deleted with its points",
         [](Database &db, ArchiveFixture &) {
             // The first test is deleted together with its points, and each point gets its own
             // DELETE entry.
             const int test = firstKey(db, "TTest");
             if (!archive::deleteTestUnlessUsed(db, test))
                 throw DatabaseError("the test was in use");
             return test;
         },
         {},
         [](Database &db, ArchiveFixture &) {
             // Runs before the change, so pointsOf still counts the points that are about to go.
             return M{{"TTest DELETE", 1},
                      {"TTestPoint DELETE", pointsOf(db, firstKey(db, "TTest"))}};
         },
         "TTest",
         "DELETE",
         "PNameTable",
         QString("Поверка 1ф кл.1"),
         {}},
        {"points pasted",
         [](Database &db, ArchiveFixture &f) {
             // One point is pasted into the fixture's first test. value(0) gives the first stored
             // key, or 0 if nothing was stored.
             const archive::PasteResult r =
                 archive::pastePoints(db, f.tests[0], {{{"PPersentU", 100}, {"PTimeS", 7}}});
             return r.storedKeys.value(0);
         },
         {},
         [](Database &, ArchiveFixture &) {
             return M{{"TTestPoint INSERT", 1}};
         },
         "TTestPoint",
         "INSERT",
         "PTimeS",
         {},
         7},
        {"point changed",
         [](Database &db, ArchiveFixture &) {
             // PMeasureMax of the first point goes from 1.5 to 2.5.
             const int point = firstKey(db, "TTestPoint");
             db.writeTransaction([&] {
                 db.exec("UPDATE \"TTestPoint\" SET \"PMeasureMax\" = ? WHERE \"PIndex\" = ?",
                         {2.5, point});
             });
             return point;
         },
         {},
         [](Database &, ArchiveFixture &) {
             return M{{"TTestPoint UPDATE", 1}};
         },
         "TTestPoint",
         "UPDATE",
         "PMeasureMax",
         1.5,
         2.5},
        {"manual settings changed",
         [](Database &db, ArchiveFixture &) {
             // Updates every THand row. One expected UPDATE entry holds only while the table has a
             // single row. firstKey then names that row for the main-entry lookup.
             db.writeTransaction([&] { db.exec("UPDATE \"THand\" SET \"PVoltage\" = 100"); });
             return firstKey(db, "THand");
         },
         {},
         [](Database &, ArchiveFixture &) {
             return M{{"THand UPDATE", 1}};
         },
         "THand",
         "UPDATE",
         "PVoltage",
         55.0,
         100.0},
        {"run saved with its seats and results",
         [](Database &db, ArchiveFixture &f) {
             // A new run with two seats of three results each, all in one transaction. Only the
             // TMeasure INSERT is expected: the seats and results saved with a new run get no
             // entries of their own. Contrast the "seat added to a stored run" case below.
             int run = 0;
             db.writeTransaction([&] {
                 run = db.insert("TMeasure",
                                 {{"PPointerTip", f.tips[0]}, {"PPointerTest", f.tests[0]}});
                 for (int seat = 1; seat <= 2; ++seat) {
                     const int s = db.insert(
                         "TPositionCH", {{"PSecIndex", run}, {"PPositionCh", seat}, {"PTotal", 1}});
                     for (int point = 1; point <= 3; ++point)
                         db.insert("TResult", {{"PSecIndex", s}, {"PPointNumber", point}});
                 }
             });
             return run;
         },
         {},
         [](Database &, ArchiveFixture &) {
             return M{{"TMeasure INSERT", 1}};
         },
         "TMeasure",
         "INSERT",
         "PPointerTest",
         {},
         -1}, // the fixture's first test, checked below
        {"seat added to a stored run",
         [](Database &db, ArchiveFixture &f) {
             // An existing run (runs[1]) gets a third seat, so the seat itself is journaled.
             return db.insert("TPositionCH", {{"PSecIndex", f.runs[1]},
                                              {"PPositionCh", 3},
                                              {"PNumber", "FAKE"},
                                              {"PTotal", 1}});
         },
         {},
         [](Database &, ArchiveFixture &) {
             return M{{"TPositionCH INSERT", 1}};
         },
         "TPositionCH",
         "INSERT",
         "PNumber",
         {},
         QString("FAKE")},
        {"result added to a stored seat",
         [](Database &db, ArchiveFixture &f) {
             // A result is added to an existing seat (seats[2]) and expects its own INSERT entry.
             return db.insert("TResult",
                              {{"PSecIndex", f.seats[2]}, {"PPointNumber", 9}, {"PMeasure", 0.25}});
         },
         {},
         [](Database &, ArchiveFixture &) {
             return M{{"TResult INSERT", 1}};
         },
         "TResult",
         "INSERT",
         "PMeasure",
         {},
         0.25},
        {"run deleted with its seats and results",
         [](Database &db, ArchiveFixture &f) {
             // Deleting runs[0] takes its 2 seats and 4 results along. Every one of the 7 entries
             // must carry the reason, because the check loop applies it to all entries.
             archive::deleteRows(db, "TMeasure", {f.runs[0]}, "повторная поверка");
             return f.runs[0];
         },
         "повторная поверка",
         [](Database &, ArchiveFixture &) {
             return M{{"TMeasure DELETE", 1}, {"TPositionCH DELETE", 2}, {"TResult DELETE", 4}};
         },
         "TMeasure",
         "DELETE",
         "PDate",
         QString("2004-06-01"),
         {}},
        {"seat deleted with its results",
         [](Database &db, ArchiveFixture &f) {
             // Deleting seats[1] takes its 2 results, and the reason is on all 3 entries.
             archive::deleteRows(db, "TPositionCH", {f.seats[1]}, "не тот счетчик");
             return f.seats[1];
         },
         "не тот счетчик",
         [](Database &, ArchiveFixture &) {
             return M{{"TPositionCH DELETE", 1}, {"TResult DELETE", 2}};
         },
         "TPositionCH",
         "DELETE",
         "PNumber",
         QString("555"),
         {}},
        {"results selected by a query deleted",
         [](Database &db, ArchiveFixture &f) {
             // The query picks the results of seats[2]; 2 DELETE entries are expected. results[4]
             // is one of them and serves as the main row. Its PMeasure before is -0.5.
             archive::deleteRowsSelectedBy(
                 db, "TResult", "SELECT \"PIndex\" FROM \"TResult\" WHERE \"PSecIndex\" = ?",
                 {f.seats[2]}, "сбой");
             return f.results[4];
         },
         "сбой",
         [](Database &, ArchiveFixture &) {
             return M{{"TResult DELETE", 2}};
         },
         "TResult",
         "DELETE",
         "PMeasure",
         -0.5,
         {}},
        {"stored result changed",
         [](Database &db, ArchiveFixture &f) {
             // results[0] goes from -0.7 to 0.05 outside any helper, through a plain UPDATE in a
             // write transaction.
             db.writeTransaction([&] {
                 db.exec("UPDATE \"TResult\" SET \"PMeasure\" = ? WHERE \"PIndex\" = ?",
                         {0.05, f.results[0]});
             });
             return f.results[0];
         },
         {},
         [](Database &, ArchiveFixture &) {
             return M{{"TResult UPDATE", 1}};
         },
         "TResult",
         "UPDATE",
         "PMeasure",
         -0.7,
         0.05},
    };
    return all;
}

// Compares one side of an entry with a Change value. An invalid expected value accepts a missing
// or null field. A string expected value only has to be a prefix, so a stored "2004-06-01 …"
// matches "2004-06-01". Anything else compares as a number within 1e-9, so a stored 57.7 matches
// 57.7.
bool sameValue(const QJsonValue &stored, const QVariant &expected)
{
    if (!expected.isValid())
        return stored.isUndefined() || stored.isNull();
    if (expected.typeId() == QMetaType::QString)
        return stored.toString().startsWith(expected.toString());
    return qAbs(stored.toDouble() - expected.toDouble()) < 1e-9;
}

} // namespace

class TstChangeJournal : public QObject
{
    Q_OBJECT
    struct Archive {
        ScratchDatabase scratch;
        std::unique_ptr<Database> db;
        std::unique_ptr<ArchiveFixture> fixture;
    };
    // A fresh archive for each call, so no test sees another's changes. Both members are on the
    // heap, and the fixture is built from *db after the database is open.
    static std::unique_ptr<Archive> archive()
    {
        auto a = std::make_unique<Archive>();
        a->db = a->scratch.createOpen(true);
        a->fixture = std::make_unique<ArchiveFixture>(*a->db);
        return a;
    }

  private Q_SLOTS:
    void init() { OSTREV_REQUIRE_BACKEND(); }

    void eachChangeLeavesItsEntries_data();
    void eachChangeLeavesItsEntries();
    // Same data rows as eachChangeLeavesItsEntries: each change is tried once more, against a
    // journal that refuses entries.
    void aChangeWhoseEntryFailsDoesNotHappen_data() { eachChangeLeavesItsEntries_data(); }
    void aChangeWhoseEntryFailsDoesNotHappen();
    void aChangeByAnotherToolIsJournaledToo();
    void everyStatementFormOfAnotherToolIsJournaled_data();
    void everyStatementFormOfAnotherToolIsJournaled();
    void migrationKeepsEveryRowAndAddsTheJournal();
    void filterNarrowsTheList();
    void rowValuesSideBySide();
};

// One data row per change, carrying its index into changes().
void TstChangeJournal::eachChangeLeavesItsEntries_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < changes().size(); ++i)
        QTest::newRow(changes()[i].name) << i;
}

void TstChangeJournal::eachChangeLeavesItsEntries()
{
    QFETCH(int, index);
    const Change &change = changes()[index];
    auto a = archive();
    Database &db = *a->db;
    // Expected counts come from the archive before the change. The test-deletion case needs this,
    // because its points are gone afterwards.
    const QMap<QString, int> expected = change.expected(db, *a->fixture);
    const int last = lastEntry(db);
    const int key = change.run(db, *a->fixture);
    const QList<Entry> entries = entriesAfter(db, last);

    QMap<QString, int> counted;
    for (const Entry &e : entries)
        ++counted[e.table + ' ' + e.action];
    QCOMPARE(counted, expected);

    // Every entry, the cascaded ones included, must carry this process's user, host and program
    // name.
    const ChangeContext self = ChangeContext::ofThisProcess();
    const QDateTime now = QDateTime::currentDateTime();
    for (const Entry &e : entries) {
        QCOMPARE(e.osUser.toString(), self.osUser);
        QCOMPARE(e.host.toString(), self.host);
        QCOMPARE(e.program.toString(), QCoreApplication::applicationName());
        // On PostgreSQL the database user is the connection's login. On SQLite there is no such
        // user and the column stays NULL.
        if (db.backend() == schema::Backend::PostgreSQL)
            QCOMPARE(e.dbUser.toString(), db.config().user);
        else
            QVERIFY(e.dbUser.isNull());
        QCOMPARE(e.reason.toString(), change.reason);
        // The entry's time must be within two minutes of now, either way.
        QVERIFY2(qAbs(e.time.toDateTime().secsTo(now)) < 120, qPrintable(e.time.toString()));
        QVERIFY(!e.key.isNull());
    }
    // Changes without a main row (such as the no-op update) are only checked by their counts.
    if (change.table.isEmpty())
        return;
    // The main entry is the one whose table, action and key match what run returned.
    const auto main = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) {
        return e.table == change.table && e.action == change.action && e.key.toInt() == key;
    });
    QVERIFY2(main != entries.end(), "no entry for the changed row");
    // The side that is not there stays empty; the other holds the whole row.
    const bool added = change.action == "INSERT";
    const bool deleted = change.action == "DELETE";
    QCOMPARE(main->before.isEmpty(), added);
    QCOMPARE(main->after.isEmpty(), deleted);
    // The side that exists must hold the whole row: its own key and one field per schema column.
    const QJsonObject &row = deleted ? main->before : main->after;
    QCOMPARE(row.value("PIndex").toInt(), key);
    QCOMPARE(row.size(), qsizetype(schema::table(change.table).columns.size()));
    QVERIFY2(sameValue(main->before.value(change.field), change.before),
             qPrintable(main->before.value(change.field).toVariant().toString()));
    // -1 stands for the fixture's first test, a key that is only known once the fixture exists.
    if (change.after == QVariant(-1))
        QCOMPARE(main->after.value(change.field).toInt(), a->fixture->tests[0]);
    else
        QVERIFY2(sameValue(main->after.value(change.field), change.after),
                 qPrintable(main->after.value(change.field).toVariant().toString()));
}

// Makes every journal insert fail, then checks that the change throws and that no table differs
// from the snapshot. Once the refusal is removed, the same change must go through on the same
// connection.
void TstChangeJournal::aChangeWhoseEntryFailsDoesNotHappen()
{
    QFETCH(int, index);
    const Change &change = changes()[index];
    auto a = archive();
    Database &db = *a->db;
    // The no-op change writes no entry, so a refusing journal cannot stop it.
    if (change.expected(db, *a->fixture).isEmpty())
        QSKIP("this change leaves no entry");
    // The journal cannot take an entry (as when the disk is full).
    if (db.backend() == schema::Backend::SQLite) {
        // On SQLite a BEFORE INSERT trigger aborts the statement with the message.
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON \"TJournal\" BEGIN "
                "SELECT RAISE(ABORT, 'journal refused'); END");
    } else {
        // PostgreSQL triggers need a function that raises, and a trigger calling it for each row.
        db.exec("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN "
                "RAISE EXCEPTION 'journal refused'; END $$ LANGUAGE plpgsql");
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON \"TJournal\" FOR EACH ROW "
                "EXECUTE FUNCTION refuse()");
    }
    const QStringList before = dump(db.connection());
    try {
        change.run(db, *a->fixture);
        // Reached only if run threw nothing.
        QFAIL("the change went through without its entry");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains("journal refused"), qPrintable(e.message()));
    }
    // The change's own rows were rolled back together with its failed entry.
    QCOMPARE(dump(db.connection()), before);
    // The connection goes on working once the journal takes entries again.
    db.exec("DROP TRIGGER refuse" +
            QString(db.backend() == schema::Backend::PostgreSQL ? " ON \"TJournal\"" : ""));
    // Would throw if the failure had left the connection inside a broken transaction.
    change.run(db, *a->fixture);
    QVERIFY(dump(db.connection()) != before);
}

void TstChangeJournal::aChangeByAnotherToolIsJournaledToo()
{
    auto a = archive();
    Database &db = *a->db;
    // runs[1] has one seat with two results, so four entries are expected after its deletion.
    const int run = a->fixture->runs[1];
    const int last = lastEntry(db);
    const DatabaseConfig config = db.config();
    if (db.backend() == schema::Backend::SQLite) {
        // Outside a transaction of ours the context row is empty, so what
        // another program does is not put down to us.
        QSqlQuery c = db.exec("SELECT count(*) FROM \"TJournalContext\"");
        c.next();
        QCOMPARE(c.value(0).toInt(), 0);
        {
            // A second, independent connection to the same file. It lives in its own block so the
            // handle is gone before removeDatabase, which Qt wants for a connection no longer in
            // use.
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-tool");
            other.setDatabaseName(config.sqliteFile);
            QVERIFY(other.open());
            QSqlQuery q(other);
            // SQLite enforces foreign keys only when a connection asks for them. Here they make
            // the run's seat and results go with it, as the four expected entries require.
            QVERIFY(q.exec("PRAGMA foreign_keys=ON"));
            QVERIFY2(q.exec(QString("DELETE FROM \"TMeasure\" WHERE \"PIndex\" = %1").arg(run)),
                     qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase("other-tool");
    } else {
        // psql is run with -X (no startup file) and ON_ERROR_STOP=1, so a failing statement gives
        // a nonzero exit code.
        const QString psql = QStandardPaths::findExecutable("psql");
        if (psql.isEmpty())
            QSKIP("psql is not installed");
        QProcess p;
        p.start(psql, {"-X", "-v", "ON_ERROR_STOP=1", "-h", config.host, "-p",
                       QString::number(config.port), "-U", config.user, "-d", config.name, "-c",
                       QString("DELETE FROM \"TMeasure\" WHERE \"PIndex\" = %1").arg(run)});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }
    const QList<Entry> entries = entriesAfter(db, last);
    // The run, its one seat and the seat's two results.
    QCOMPARE(entries.size(), 4);
    for (const Entry &e : entries) {
        QCOMPARE(e.action, QString("DELETE"));
        // No OS user or reason: the change is not put down to this process.
        QVERIFY(e.osUser.isNull());
        QVERIFY(e.reason.isNull());
        // On PostgreSQL the entries still name the login, the program and the client address the
        // server saw.
        if (db.backend() == schema::Backend::PostgreSQL) {
            // What the server knows of the other tool.
            QCOMPARE(e.dbUser.toString(), config.user);
            QCOMPARE(e.program.toString(), QString("psql"));
            QCOMPARE(e.host.toString(), QString("127.0.0.1"));
        }
    }
    QStringList tables;
    for (const Entry &e : entries)
        tables << e.table;
    // The cascaded entries may come in any order, so the table names are sorted before comparing.
    tables.sort();
    QCOMPARE(tables, QStringList({"TMeasure", "TPositionCH", "TResult", "TResult"}));
}

void TstChangeJournal::everyStatementFormOfAnotherToolIsJournaled_data()
{
    // SQLite removes the rows a REPLACE pushes out without firing their
    // delete triggers unless the connection asked for recursive triggers,
    // which the sqlite3 shell and other tools do not. Keys in the
    // statements and entries are the fixture's: {run1}, {seat0}, {result0},
    // {tip0}, {test0}; "*" is a new row's key.
    QTest::addColumn<QStringList>("statements");
    // Whether the other tool's connection enforces foreign keys.
    QTest::addColumn<bool>("foreignKeys");
    // Whether the other tool's connection fires delete triggers for rows a REPLACE pushes out.
    QTest::addColumn<bool>("recursiveTriggers");
    QTest::addColumn<QStringList>("entries");
    // Without recursive triggers the replaced result is expected as one UPDATE under its own key.
    QTest::newRow("REPLACE INTO changes a result")
        << QStringList{"REPLACE INTO \"TResult\" (\"PIndex\", \"PSecIndex\", \"PPointNumber\", "
                       "\"PMeasure\") VALUES ({result0}, {seat0}, 1, 0.05)"}
        << false << false << QStringList{"TResult UPDATE {result0}"};
    // With recursive triggers the same statement gives a DELETE and then an INSERT of the same
    // key.
    QTest::newRow("INSERT OR REPLACE with recursive triggers")
        << QStringList{"INSERT OR REPLACE INTO \"TResult\" (\"PIndex\", \"PSecIndex\", "
                       "\"PPointNumber\", \"PMeasure\") VALUES ({result0}, {seat0}, 1, 0.05)"}
        << false << true << QStringList{"TResult DELETE {result0}", "TResult INSERT {result0}"};
    // Writing a test row back unchanged must leave no entry.
    QTest::newRow("REPLACE of a row as it was")
        << QStringList{"REPLACE INTO \"TTest\" SELECT * FROM \"TTest\" WHERE \"PIndex\" = "
                       "{test0}"}
        << false << false << QStringList{};
    // With foreign keys on, replacing run1 removes seat2 and that seat's results 4 and 5. The run
    // itself is expected as an UPDATE.
    QTest::newRow("REPLACE INTO a run with its seats taken along")
        << QStringList{"REPLACE INTO \"TMeasure\" (\"PIndex\", \"PDate\", \"PPointerTip\", "
                       "\"PPointerTest\") VALUES ({run1}, '2030-01-01 00:00:00', {tip0}, {test0})"}
        << true << false
        << QStringList{"TMeasure UPDATE {run1}", "TPositionCH DELETE {seat2}",
                       "TResult DELETE {result4}", "TResult DELETE {result5}"};
    // The new type conflicts with tip0 on name and designation. tip0 is deleted and a row with a
    // new key ("*") inserted.
    QTest::newRow("REPLACE on a type's name and designation")
        << QStringList{"REPLACE INTO \"TTip\" (\"PTip\", \"PIdentificator\") VALUES ('СЕ301', "
                       "'R33')"}
        << false << false << QStringList{"TTip DELETE {tip0}", "TTip INSERT *"};
    // Moving seat1 onto seat0's key pushes the old seat0 out. The moved row is entered as an
    // UPDATE under its new key, seat0.
    QTest::newRow("UPDATE OR REPLACE of a key removes a seat")
        << QStringList{"UPDATE OR REPLACE \"TPositionCH\" SET \"PIndex\" = {seat0} WHERE "
                       "\"PIndex\" = {seat1}"}
        << false << false
        << QStringList{"TPositionCH DELETE {seat0}", "TPositionCH UPDATE {seat0}"};
    QTest::newRow("UPDATE OR REPLACE with recursive triggers")
        << QStringList{"UPDATE OR REPLACE \"TPositionCH\" SET \"PIndex\" = {seat0} WHERE "
                       "\"PIndex\" = {seat1}"}
        << false << true << QStringList{"TPositionCH DELETE {seat0}", "TPositionCH UPDATE {seat0}"};
    // The insert is ignored, so nothing changes and nothing is entered.
    QTest::newRow("INSERT OR IGNORE on a taken key")
        << QStringList{"INSERT OR IGNORE INTO \"TResult\" (\"PIndex\", \"PMeasure\") VALUES "
                       "({result0}, 9)"}
        << false << false << QStringList{};
    // An upsert hitting an existing key is expected as one UPDATE.
    QTest::newRow("upsert")
        << QStringList{"INSERT INTO \"TResult\" (\"PIndex\", \"PMeasure\") VALUES ({result0}, 9) "
                       "ON CONFLICT (\"PIndex\") DO UPDATE SET \"PMeasure\" = "
                       "excluded.\"PMeasure\""}
        << false << false << QStringList{"TResult UPDATE {result0}"};
    QTest::newRow("seat added to a stored run")
        << QStringList{"INSERT INTO \"TPositionCH\" (\"PSecIndex\", \"PPositionCh\", \"PNumber\", "
                       "\"PTotal\") VALUES ({run1}, 3, 'FAKE', 1)"}
        << true << false << QStringList{"TPositionCH INSERT *"};
    QTest::newRow("result added to a stored seat")
        << QStringList{"INSERT INTO \"TResult\" (\"PSecIndex\", \"PMeasure\") VALUES ({seat2}, "
                       "0.1)"}
        << true << false << QStringList{"TResult INSERT *"};
    // The tool tells nothing of itself, so its rows are entries one by one.
    QTest::newRow("a whole run in one transaction")
        << QStringList{"BEGIN",
                       "INSERT INTO \"TMeasure\" (\"PPointerTip\", \"PPointerTest\") VALUES "
                       "({tip0}, {test0})",
                       "INSERT INTO \"TPositionCH\" (\"PSecIndex\", \"PPositionCh\") VALUES "
                       "(last_insert_rowid(), 1)",
                       "COMMIT"}
        << true << false << QStringList{"TMeasure INSERT *", "TPositionCH INSERT *"};
}

void TstChangeJournal::everyStatementFormOfAnotherToolIsJournaled()
{
    if (backendUnderTest() != schema::Backend::SQLite)
        QSKIP("statement forms of SQLite");
    QFETCH(QStringList, statements);
    QFETCH(bool, foreignKeys);
    QFETCH(bool, recursiveTriggers);
    QFETCH(QStringList, entries);
    auto a = archive();
    Database &db = *a->db;
    const ArchiveFixture &f = *a->fixture;
    // Placeholder text such as "{seat1}" mapped to the key as text. The braces keep "{seat1}" from
    // matching inside "{seat10}".
    QMap<QString, QString> keys;
    // Keys that existed before the statements. Any other key in an entry counts as a new row.
    QMap<QString, QList<int>> known; // the rows that were there, by table
    // For f.seats = {a, b, c} it adds {seat0}→a, {seat1}→b and {seat2}→c, and records the list
    // under TPositionCH.
    auto name = [&](const char *what, const char *table, const QList<int> &list) {
        for (int i = 0; i < list.size(); ++i)
            keys.insert(QString("{%1%2}").arg(QLatin1String(what)).arg(i),
                        QString::number(list[i]));
        known.insert(table, list);
    };
    name("run", "TMeasure", f.runs);
    name("seat", "TPositionCH", f.seats);
    name("result", "TResult", f.results);
    name("tip", "TTip", f.tips);
    name("test", "TTest", f.tests);
    // Replaces every placeholder in an SQL text or in an expected entry with its key.
    auto resolve = [&](QString text) {
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            text.replace(it.key(), it.value());
        return text;
    };
    const int last = lastEntry(db);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-tool");
        other.setDatabaseName(db.config().sqliteFile);
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec(QString("PRAGMA foreign_keys=%1").arg(foreignKeys ? "ON" : "OFF")));
        QVERIFY(
            q.exec(QString("PRAGMA recursive_triggers=%1").arg(recursiveTriggers ? "ON" : "OFF")));
        for (const QString &sql : statements)
            QVERIFY2(q.exec(resolve(sql)), qPrintable(sql + ": " + q.lastError().text()));
    }
    QSqlDatabase::removeDatabase("other-tool");

    QStringList got;
    QStringList expected;
    for (const QString &e : entries)
        expected << resolve(e);
    for (const Entry &e : entriesAfter(db, last)) {
        // A table not in known yields an empty list, so every key of such a table would count as
        // added.
        const bool added = !known.value(e.table).contains(e.key.toInt());
        got << QString("%1 %2 %3").arg(e.table, e.action, added ? "*" : e.key.toString());
        // Each side holds the row it stands for, under the entry's key (a
        // change of the key itself is put down to the new one).
        if (e.action == "DELETE")
            QCOMPARE(e.before.value("PIndex").toInteger(), e.key.toLongLong());
        // Non-DELETE entries store the key in their after side. For a key change that is the new
        // key.
        if (e.action != "DELETE")
            QCOMPARE(e.after.value("PIndex").toInteger(), e.key.toLongLong());
        QCOMPARE(e.before.isEmpty(), e.action == "INSERT");
        QCOMPARE(e.after.isEmpty(), e.action == "DELETE");
    }
    // Entry order is not checked; only the multiset of "table action key" is.
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
    // No run is left marked as being saved, nobody as writing.
    for (const char *table : {"TJournalNewRun", "TJournalContext"}) {
        QSqlQuery q = db.exec(QString("SELECT count(*) FROM \"%1\"").arg(table));
        q.next();
        QVERIFY2(q.value(0).toInt() == 0, table);
    }
}

void TstChangeJournal::migrationKeepsEveryRowAndAddsTheJournal()
{
    // An archive as the programs made it before the journal: the tables and
    // indexes, version 2, and some data in every table.
    ScratchDatabase scratch;
    const bool pg = backendUnderTest() == schema::Backend::PostgreSQL;
    // Builds a version-2 archive and runs one insert per table, seven statements, giving the seven
    // rows checked below.
    scratch.createOlder(
        2, {"INSERT INTO \"TTip\" (\"PTip\", \"PIdentificator\", \"PUnom\") VALUES ('СЕ301', "
            "'R33', 230)",
            "INSERT INTO \"TTest\" (\"PNameTable\") VALUES ('Поверка')",
            "INSERT INTO \"TTestPoint\" (\"PSecIndex\", \"PNumPoint\", \"PKM\") VALUES (1, 1, 0.5)",
            "INSERT INTO \"THand\" (\"PVoltage\") VALUES (57.7)",
            "INSERT INTO \"TMeasure\" (\"PDate\", \"PPointerTip\", \"PPointerTest\") VALUES "
            "('2025-05-05 10:00:00', 1, 1)",
            "INSERT INTO \"TPositionCH\" (\"PSecIndex\", \"PPositionCh\", \"PNumber\") VALUES (1, "
            "1, '0042')",
            "INSERT INTO \"TResult\" (\"PSecIndex\", \"PPointNumber\", \"PMeasure\") VALUES (1, 1, "
            "0.25)"});
    QStringList before;
    {
        const DatabaseConfig c = scratch.config();
        // The snapshot goes through a plain Qt connection so that nothing upgrades the archive
        // before it is taken.
        QSqlDatabase raw = QSqlDatabase::addDatabase(pg ? "QPSQL" : "QSQLITE", "version-2");
        raw.setDatabaseName(pg ? c.name : c.sqliteFile);
        raw.setHostName(c.host);
        raw.setPort(c.port);
        raw.setUserName(c.user);
        QVERIFY(raw.open());
        before = dump(raw);
    }
    QSqlDatabase::removeDatabase("version-2");

    // Opening through Database upgrades the archive, which the version check then confirms.
    Database db(scratch.config());
    QString error;
    QVERIFY2(db.open(&error), qPrintable(error));
    QCOMPARE(db.schemaVersion(), schema::kCurrentVersion);
    QCOMPARE(before.size(), 7);
    // The upgrade adds the journal but leaves every existing row exactly as it was.
    QCOMPARE(dump(db.connection()), before);
    QCOMPARE(lastEntry(db), 0); // what was there before is not an entry

    // The journal works on the migrated archive.
    archive::deleteRows(db, "TMeasure", {1}, "проверка");
    QCOMPARE(entriesAfter(db, 0).size(), 3);

    if (pg) {
        // The roles, with the stand's rights narrower than the editor's.
        auto may = [&](const QString &role, const QString &table, const QString &right) {
            QSqlQuery q = db.exec("SELECT has_table_privilege(?, ?, ?)",
                                  {role, schema::quoted(table), right});
            q.next();
            return q.value(0).toBool();
        };
        const QString stand = db.config().standRole;
        const QString editor = db.config().editorRole;
        // INSERT privilege on a single column.
        auto mayColumn = [&](const QString &role, const QString &table, const QString &column) {
            QSqlQuery q = db.exec("SELECT has_column_privilege(?, ?, ?, 'INSERT')",
                                  {role, schema::quoted(table), column});
            q.next();
            return q.value(0).toBool();
        };
        // Runs are added column by column: the key is the server's.
        for (const QString table : {"TMeasure", "TPositionCH", "TResult"}) {
            QVERIFY(!may(stand, table, "INSERT"));
            QVERIFY(!mayColumn(stand, table, "PIndex"));
            QVERIFY(table == "TMeasure" || mayColumn(stand, table, "PSecIndex"));
        }
        QVERIFY(mayColumn(stand, "TMeasure", "PDate"));
        // The stand cannot delete runs, change results or write the journal; the editor can delete
        // runs and read the journal, but cannot delete from it.
        QVERIFY(!may(stand, "TMeasure", "DELETE"));
        QVERIFY(!may(stand, "TResult", "UPDATE"));
        QVERIFY(!may(stand, "TJournal", "INSERT"));
        QVERIFY(may(editor, "TMeasure", "DELETE"));
        QVERIFY(may(editor, "TJournal", "SELECT"));
        QVERIFY(!may(editor, "TJournal", "DELETE"));
    }
}

void TstChangeJournal::filterNarrowsTheList()
{
    auto a = archive();
    Database &db = *a->db;
    // Seats[1] and its two results are deleted, then THand is updated, adding these entries after
    // the setup ones.
    archive::deleteRows(db, "TPositionCH", {a->fixture->seats[1]}, "причина");
    db.writeTransaction([&] { db.exec("UPDATE \"THand\" SET \"PVoltage\" = 100"); });

    // The filter is given positionally as start, end, user, table and action, in the order the
    // cases use them.
    struct Case {
        const char *name;
        archive::JournalFilter filter;
        QStringList tables; // newest first
    };
    const QDateTime now = QDateTime::currentDateTime();
    const QString self = ChangeContext::ofThisProcess().osUser;
    // The demo data and the fixture were added first, then the deletion
    // (the seat's results may come before or after the seat), then THand.
    const QList<Case> cases = {
        {"only deletions", {{}, {}, {}, {}, "DELETE"}, {"TResult", "TResult", "TPositionCH"}},
        {"one table", {{}, {}, {}, "THand", {}}, {"THand", "THand"}},
        {"a table and an action", {{}, {}, {}, "THand", "UPDATE"}, {"THand"}},
        {"by user, today",
         {now.addSecs(-3600), now.addSecs(3600), self, "THand", {}},
         {"THand", "THand"}},
        {"another user", {{}, {}, "nobody-here", {}, {}}, {}},
        {"a period long past", {now.addYears(-2), now.addYears(-1), {}, {}, {}}, {}},
    };
    // A fresh model per case. fetchAll reads every page, so rows beyond the first page are counted
    // too.
    for (const Case &c : cases) {
        archive::PagedQueryModel model(db);
        model.setSource(archive::journalColumns(), archive::kJournalFrom, archive::kJournalKey);
        model.setOrder(archive::kJournalOrder);
        model.setCondition(c.filter.where(), c.filter.params(db.backend()));
        model.select();
        model.fetchAll();
        QStringList tables;
        QList<int> keys;
        for (int r = 0; r < model.rowCount(); ++r) {
            tables << model.value(r, "PTable").toString();
            keys << model.value(r, "PIndex").toInt();
        }
        // Entries of one transaction may come in either order, so only the sorted table names are
        // compared.
        std::sort(tables.begin(), tables.end());
        QStringList expected = c.tables;
        std::sort(expected.begin(), expected.end());
        QVERIFY2(tables == expected, qPrintable(QString(c.name) + ": " + tables.join(',')));
        // Keys read in reverse must be ascending, i.e. the list runs from newest to oldest.
        QVERIFY2(std::is_sorted(keys.rbegin(), keys.rend()), c.name); // newest first
    }
    // The user list offered for filtering includes this process's OS user.
    QVERIFY(archive::journalUsers(db).contains(self));
}

void TstChangeJournal::rowValuesSideBySide()
{
    // Same row before and after, except PUnom. PExtra is not a TTip column and is still listed.
    const QList<archive::FieldChange> fields = archive::compareRowValues(
        "TTip", R"({"PIndex": 3, "PTip": "A", "PUnom": 230, "PExtra": 1})",
        R"({"PIndex": 3, "PTip": "A", "PUnom": 57.7, "PExtra": 1})");
    // The table's column order, a field it does not list at the end.
    QCOMPARE(fields.size(), 4);
    // Fields follow the table's column order, with unknown fields at the end. Only PUnom is
    // flagged as changed.
    QCOMPARE(fields[0].field, QString("PIndex"));
    QCOMPARE(fields[1].field, QString("PTip"));
    QVERIFY(!fields[1].changed);
    QCOMPARE(fields[2].field, QString("PUnom"));
    QVERIFY(fields[2].changed);
    QCOMPARE(fields[2].before.toDouble(), 230.0);
    QCOMPARE(fields[2].after.toDouble(), 57.7);
    QCOMPARE(fields[3].field, QString("PExtra"));
    // A deleted row: every field only before.
    const QList<archive::FieldChange> gone =
        archive::compareRowValues("TTest", R"({"PIndex": 1, "PNameTable": "X"})", {});
    QCOMPARE(gone.size(), 2);
    QVERIFY(gone[1].changed && !gone[1].after.isValid());
    // A yes/no field as SQLite and as the server write it.
    for (const char *json : {R"({"PPhaseUA": 1})", R"({"PPhaseUA": true})"}) {
        const QList<archive::FieldChange> phase = archive::compareRowValues("TTestPoint", {}, json);
        QCOMPARE(phase.size(), 1);
        QCOMPARE(phase[0].after, QVariant(true));
    }
}

QTEST_MAIN(TstChangeJournal)
#include "tst_changejournal.moc"
