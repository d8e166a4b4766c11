// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestatements.h"
#include "database.h"
#include "pointclipboard.h"
#include "settingsstore.h"
#include "testdatabase.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

// A login of a lab, made the way the README tells: a role that may log in,
// member of one of the archive's group roles. Dropped at the end.
class Login
{
  public:
    Login(Database &owner, const QString &group) : m_owner(owner)
    {
        static QAtomicInt counter;
        m_name = QStringLiteral("login_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(counter.fetchAndAddRelaxed(1));
        owner.exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2").arg(m_name, group));
    }
    ~Login()
    {
        try {
            m_owner.exec(QStringLiteral("DROP OWNED BY %1").arg(m_name));
            m_owner.exec(QStringLiteral("DROP ROLE %1").arg(m_name));
        } catch (const DatabaseError &e) {
            qWarning("could not drop %s: %s", qPrintable(m_name), qPrintable(e.message()));
        }
    }
    QString name() const { return m_name; }
    DatabaseConfig config(DatabaseConfig c) const
    {
        c.user = m_name;
        return c;
    }

  private:
    Database &m_owner;
    QString m_name;
};

int count(Database &db, const QString &sql, const QVariantList &params = {})
{
    QSqlQuery q = db.exec(sql, params);
    q.next();
    return q.value(0).toInt();
}

struct BatchResult {
    int exitCode = -1;
    QJsonObject doc;
    QByteArray err;
};

// A verification of seats 1 and 2 in the stand program's batch mode against
// the simulator, saved with the archive `config` names. `whileRunning` is
// called with the progress so far every 50 ms while the run goes on, until
// it answers true.
void runSavingBatch(const DatabaseConfig &config, BatchResult *result,
                    const std::function<bool(const QByteArray &)> &whileRunning = {})
{
    QTemporaryDir dir;
    {
        SettingsStore settings(dir.filePath("registry.ini"));
        config.writeTo(settings);
        settings.sync();
    }
    QProcess sim;
    const QString pty = dir.filePath("pty");
    sim.start(STANDSIM_PATH, {"--link", pty, "--time-scale", "0.01", "--seed", "7"});
    QVERIFY(sim.waitForReadyRead(10000));
    QVERIFY(sim.readLine().startsWith("PTY "));

    QProcess batch;
    batch.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OSTREV_SETTINGS", dir.filePath("registry.ini"));
    batch.setProcessEnvironment(env);
    batch.start(OSTREV_PATH, {"--batch", "--port", pty, "--time-scale", "0.01", "--type", "3",
                              "--test", "2", "--seats", "1,2", "--serials", "R-1,R-2", "--save",
                              "--json", "-", "--silence-timeout", "20"});
    bool done = !whileRunning;
    QDeadlineTimer deadline(120000);
    while (!batch.waitForFinished(50) && !deadline.hasExpired()) {
        result->err += batch.readAllStandardError();
        if (!done)
            done = whileRunning(result->err);
    }
    QVERIFY(batch.state() == QProcess::NotRunning);
    sim.write("quit\n");
    if (!sim.waitForFinished(3000))
        sim.kill();
    result->exitCode = batch.exitCode();
    result->err += batch.readAllStandardError();
    result->doc = QJsonDocument::fromJson(batch.readAllStandardOutput()).object();
}

} // namespace

// The least privilege roles on a real server: a stand logged in with the
// stand role verifies and saves but cannot alter what is stored; the
// database program's role deletes with a reason; neither writes the journal.
class TstStandRole : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase()
    {
        if (!postgresAvailable())
            QSKIP("no PostgreSQL server given (OSTREV_TEST_PGPORT)");
    }
    void aStandLoginVerifiesAndSavesButCannotChangeTheArchive();
    void anEditorLoginDeletesWithAReasonButCannotTouchTheJournal();
    void aBatchSaveOutlivesALostConnection();
    void anEditorDeletesArchiveRowsOnlyWithAReason_data();
    void anEditorDeletesArchiveRowsOnlyWithAReason();
};

void TstStandRole::aStandLoginVerifiesAndSavesButCannotChangeTheArchive()
{
    ScratchDatabase scratch;
    auto owner = scratch.createOpen(true);
    owner->exec("UPDATE \"THand\" SET \"PVoltage\" = 57.7, \"PTok\" = 5, \"PProgon\" = false");
    // Another login took the next two keys of runs with keys of its own:
    // the save goes on to a free one instead of losing the run.
    for (int key : {1, 2})
        owner->exec("INSERT INTO \"TMeasure\" (\"PIndex\", \"PPointerTip\", \"PPointerTest\") "
                    "VALUES (?, 3, 2)",
                    {key});
    Login stand(*owner, owner->config().standRole);

    BatchResult batch;
    runSavingBatch(stand.config(scratch.config()), &batch);
    if (QTest::currentTestFailed())
        return;
    const QByteArray &err = batch.err;
    QVERIFY2(batch.exitCode == 0 || batch.exitCode == 1, err.constData());
    const QJsonObject &doc = batch.doc;
    const int saved = doc["TMeasure"].toInt();
    QVERIFY2(saved > 0, err.constData());
    QCOMPARE(doc["saveAttempts"].toInt(), 3);
    QCOMPARE(saved, 3);

    // Saved whole, and one journal entry for the run, put down to the login.
    QCOMPARE(count(*owner, "SELECT count(*) FROM \"TPositionCH\" WHERE \"PSecIndex\" = ?", {saved}),
             2);
    QSqlQuery entry = owner->exec("SELECT \"PTable\", \"PAction\", \"PKey\", \"PDBUser\", "
                                  "\"PProgram\" FROM \"TJournal\" WHERE \"PTable\" IN "
                                  "('TMeasure', 'TPositionCH', 'TResult') AND \"PDBUser\" = ?",
                                  {stand.name()});
    QVERIFY(entry.next());
    QCOMPARE(entry.value(0).toString(), QString("TMeasure"));
    QCOMPARE(entry.value(1).toString(), QString("INSERT"));
    QCOMPARE(entry.value(2).toInt(), saved);
    QCOMPARE(entry.value(3).toString(), stand.name());
    QCOMPARE(entry.value(4).toString(), QString("OSTREV"));
    QVERIFY(!entry.next());

    // The same login, straight at the server: the stored archive and the
    // journal are out of its reach.
    Database db(stand.config(scratch.config()));
    QString error;
    QVERIFY2(db.open(&error), qPrintable(error));
    const int seat = count(*owner, "SELECT min(\"PIndex\") FROM \"TPositionCH\"");
    const QStringList refused = {
        // Keys are the server's.
        QString("INSERT INTO \"TMeasure\" (\"PIndex\", \"PPointerTip\", \"PPointerTest\") "
                "VALUES (100, 3, 2)"),
        QString("INSERT INTO \"TResult\" (\"PIndex\", \"PSecIndex\") VALUES (1000, %1)").arg(seat),
        // Seats and results go only into the run being inserted.
        QString("INSERT INTO \"TPositionCH\" (\"PSecIndex\", \"PPositionCh\", \"PNumber\", "
                "\"PTotal\") VALUES (%1, 3, 'FAKE', 1)")
            .arg(saved),
        "INSERT INTO \"TPositionCH\" (\"PSecIndex\", \"PPositionCh\") VALUES (1, 1)",
        QString("INSERT INTO \"TResult\" (\"PSecIndex\", \"PPointNumber\", \"PMeasure\") VALUES "
                "(%1, 9, 0.1)")
            .arg(seat),
        "INSERT INTO \"TPositionCH\" (\"PSecIndex\", \"PPositionCh\") VALUES (NULL, 1)",
        "DELETE FROM \"TMeasure\"",
        "DELETE FROM \"TResult\"",
        "UPDATE \"TResult\" SET \"PMeasure\" = 0",
        "UPDATE \"TPositionCH\" SET \"PTotal\" = 1",
        "UPDATE \"TTip\" SET \"PTip\" = 'x'",
        "DELETE FROM \"TTestPoint\"",
        "TRUNCATE \"TMeasure\" CASCADE",
        "INSERT INTO \"TJournal\" (\"PTable\", \"PAction\") VALUES ('TMeasure', 'DELETE')",
        "DELETE FROM \"TJournal\"",
        "UPDATE \"TJournal\" SET \"PReason\" = 'x'",
        "DROP TRIGGER \"TJournal_TMeasure_DELETE\" ON \"TMeasure\"",
        "ALTER TABLE \"TMeasure\" DISABLE TRIGGER ALL",
        "CREATE OR REPLACE FUNCTION \"TJournal_write\"() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN RETURN NULL; END $$",
    };
    for (const QString &sql : refused) {
        try {
            db.exec(sql);
            QFAIL(qPrintable("the stand login may run: " + sql));
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains("permission denied") ||
                         e.message().contains("must be owner"),
                     qPrintable(sql + ": " + e.message()));
        }
    }
    QCOMPARE(count(*owner, "SELECT count(*) FROM \"TMeasure\""), 3);
    QCOMPARE(count(*owner, "SELECT count(*) FROM \"TPositionCH\""), 2);

    // A run with its seat and result in one transaction is still the
    // stand's to add; a seat in a later transaction is not.
    int run = 0;
    db.writeTransaction([&] {
        run = db.insert("TMeasure", {{"PPointerTip", 3}, {"PPointerTest", 2}});
        const int s = db.insert("TPositionCH", {{"PSecIndex", run}, {"PPositionCh", 1}});
        db.insert("TResult", {{"PSecIndex", s}, {"PPointNumber", 1}});
    });
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db.insert("TPositionCH", {{"PSecIndex", run}, {"PPositionCh", 2}}));
    QCOMPARE(count(*owner,
                   "SELECT count(*) FROM \"TResult\" AS r JOIN \"TPositionCH\" AS s ON "
                   "s.\"PIndex\" = r.\"PSecIndex\" WHERE s.\"PSecIndex\" = ?",
                   {run}),
             1);
    QCOMPARE(
        count(*owner, "SELECT count(*) FROM \"TJournal\" WHERE \"PDBUser\" = ?", {stand.name()}),
        2); // the two runs, one entry each
}

void TstStandRole::aBatchSaveOutlivesALostConnection()
{
    // The server drops the stand's connection in the middle of a run (as
    // when it restarts), once the run is past its start (which reads and
    // writes the manual settings, and ends with status 2 when it cannot):
    // the save opens the connection again and stores the run once.
    ScratchDatabase scratch;
    auto owner = scratch.createOpen(true);
    owner->exec("UPDATE \"THand\" SET \"PVoltage\" = 57.7, \"PTok\" = 5, \"PProgon\" = false");
    Login stand(*owner, owner->config().standRole);
    int dropped = 0;
    BatchResult batch;
    runSavingBatch(stand.config(scratch.config()), &batch, [&](const QByteArray &progress) {
        if (!progress.contains("point 2 of"))
            return false;
        dropped = count(*owner,
                        "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
                        "WHERE usename = ?",
                        {stand.name()});
        return dropped > 0;
    });
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(dropped > 0, "the run ended before its connection was dropped");
    QVERIFY2(batch.exitCode == 0 || batch.exitCode == 1, batch.err.constData());
    QCOMPARE(batch.doc["saved"].toBool(), true);
    QVERIFY(batch.doc["saveAttempts"].toInt() >= 1);
    // What was read before the connection was opened again is still there
    // for the results table and the document.
    QVERIFY(!batch.doc["type"].toObject()["PTip"].toString().isEmpty());
    QVERIFY(!batch.doc["test"].toObject()["PNameTable"].toString().isEmpty());
    QCOMPARE(count(*owner, "SELECT count(*) FROM \"TMeasure\""), 1);
    QCOMPARE(count(*owner, "SELECT count(*) FROM \"TPositionCH\" WHERE \"PSecIndex\" = ?",
                   {batch.doc["TMeasure"].toInt()}),
             2);
}

void TstStandRole::anEditorDeletesArchiveRowsOnlyWithAReason_data()
{
    // Whoever the client: the reason is set in the transaction of the
    // delete (our window does it through ostrev.reason as well).
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("reason"); // null: none set
    QTest::addColumn<bool>("asOwner");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("run without a reason") << "TMeasure" << QString() << false << false;
    QTest::newRow("seat without a reason") << "TPositionCH" << QString() << false << false;
    QTest::newRow("result without a reason") << "TResult" << QString() << false << false;
    QTest::newRow("run with a blank reason") << "TMeasure" << QString("  ") << false << false;
    QTest::newRow("run with a reason") << "TMeasure" << QString("ошибка") << false << true;
    QTest::newRow("result with a reason") << "TResult" << QString("дубль") << false << true;
    // The owner may drop the triggers anyway; its deletes are journaled.
    QTest::newRow("owner without a reason") << "TMeasure" << QString() << true << true;
}

void TstStandRole::anEditorDeletesArchiveRowsOnlyWithAReason()
{
    QFETCH(QString, table);
    QFETCH(QString, reason);
    QFETCH(bool, asOwner);
    QFETCH(bool, allowed);
    ScratchDatabase scratch;
    auto owner = scratch.createOpen(true);
    QMap<QString, int> keys;
    owner->writeTransaction([&] {
        keys["TMeasure"] = owner->insert("TMeasure", {{"PPointerTip", 1}, {"PPointerTest", 1}});
        keys["TPositionCH"] =
            owner->insert("TPositionCH", {{"PSecIndex", keys["TMeasure"]}, {"PPositionCh", 1}});
        keys["TResult"] =
            owner->insert("TResult", {{"PSecIndex", keys["TPositionCH"]}, {"PPointNumber", 1}});
    });
    Login editor(*owner, owner->config().editorRole);
    Database login(editor.config(scratch.config()));
    QVERIFY(login.open(nullptr));
    Database &db = asOwner ? *owner : login;
    const int key = keys[table];
    const QString remove = QString("DELETE FROM \"%1\" WHERE \"PIndex\" = ?").arg(table);
    try {
        if (reason.isNull()) {
            db.exec(remove, {key});
        } else {
            db.exec("BEGIN");
            db.exec("SELECT set_config('ostrev.reason', ?, true)", {reason});
            db.exec(remove, {key});
            db.exec("COMMIT");
        }
        QVERIFY2(allowed, "deleted without a reason");
    } catch (const DatabaseError &e) {
        QVERIFY2(!allowed, qPrintable(e.message()));
        QVERIFY2(e.message().contains("permission denied") && e.message().contains("reason"),
                 qPrintable(e.message()));
        db.exec("ROLLBACK");
    }
    const QString left = QString("SELECT count(*) FROM \"%1\" WHERE \"PIndex\" = ?").arg(table);
    QCOMPARE(count(*owner, left, {key}), allowed ? 0 : 1);
    QCOMPARE(count(*owner,
                   "SELECT count(*) FROM \"TJournal\" WHERE \"PTable\" = ? AND \"PKey\" = ? AND "
                   "\"PAction\" = 'DELETE' AND \"PReason\" IS NOT DISTINCT FROM ?",
                   {table, key, reason.isNull() ? QVariant() : QVariant(reason)}),
             allowed ? 1 : 0);
}

void TstStandRole::anEditorLoginDeletesWithAReasonButCannotTouchTheJournal()
{
    ScratchDatabase scratch;
    auto owner = scratch.createOpen(true);
    int run = 0;
    owner->writeTransaction([&] {
        run = owner->insert("TMeasure", {{"PPointerTip", 1}, {"PPointerTest", 1}});
        owner->insert("TPositionCH", {{"PSecIndex", run}, {"PPositionCh", 1}});
    });
    Login editor(*owner, owner->config().editorRole);
    Database db(editor.config(scratch.config()));
    QString error;
    QVERIFY2(db.open(&error), qPrintable(error));

    archive::deleteRows(db, "TMeasure", {run}, "ошибочная запись");
    QCOMPARE(count(*owner, "SELECT count(*) FROM \"TMeasure\""), 0);
    QCOMPARE(count(db,
                   "SELECT count(*) FROM \"TJournal\" WHERE \"PAction\" = 'DELETE' AND "
                   "\"PReason\" = ? AND \"PDBUser\" = ?",
                   {"ошибочная запись", editor.name()}),
             2);
    // The reference data is the editor's to change, through its rules' lock.
    QVERIFY(archive::deleteTipUnlessUsed(db, 1));
    for (const QString &sql : {QString("DELETE FROM \"TJournal\""),
                               QString("INSERT INTO \"TMeasure\" (\"PPointerTip\") VALUES (2)")}) {
        try {
            db.exec(sql);
            QFAIL(qPrintable("the editor login may run: " + sql));
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains("permission denied"), qPrintable(e.message()));
        }
    }
}

QTEST_GUILESS_MAIN(TstStandRole)
#include "tst_standrole.moc"
