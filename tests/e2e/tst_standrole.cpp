// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestatements.h"
#include "database.h"
#include "pointclipboard.h"
#include "settingsstore.h"
#include "testdatabase.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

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
};

void TstStandRole::aStandLoginVerifiesAndSavesButCannotChangeTheArchive()
{
    ScratchDatabase scratch;
    auto owner = scratch.createOpen(true);
    owner->exec("UPDATE \"THand\" SET \"PVoltage\" = 57.7, \"PTok\" = 5, \"PProgon\" = false");
    Login stand(*owner, owner->config().standRole);

    QTemporaryDir dir;
    {
        SettingsStore settings(dir.filePath("registry.ini"));
        stand.config(scratch.config()).writeTo(settings);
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
    QVERIFY(batch.waitForFinished(120000));
    sim.write("quit\n");
    if (!sim.waitForFinished(3000))
        sim.kill();
    const QByteArray err = batch.readAllStandardError();
    QVERIFY2(batch.exitCode() == 0 || batch.exitCode() == 1, err.constData());
    const QJsonObject doc = QJsonDocument::fromJson(batch.readAllStandardOutput()).object();
    const int saved = doc["TMeasure"].toInt();
    QVERIFY2(saved > 0, err.constData());

    // Saved whole, and one journal entry for the run, put down to the login.
    QCOMPARE(count(*owner, "SELECT count(*) FROM \"TPositionCH\" WHERE \"PSecIndex\" = ?", {saved}),
             2);
    QSqlQuery entry = owner->exec("SELECT \"PTable\", \"PAction\", \"PKey\", \"PDBUser\", "
                                  "\"PProgram\" FROM \"TJournal\" WHERE \"PTable\" IN "
                                  "('TMeasure', 'TPositionCH', 'TResult')");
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
    const QStringList refused = {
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
    QCOMPARE(count(*owner, "SELECT count(*) FROM \"TMeasure\""), 1);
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
