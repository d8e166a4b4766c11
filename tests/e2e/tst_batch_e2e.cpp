#include "database.h"
#include "demodata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;

namespace
{

// An installation folder with a demo archive and a simulated installation
// listening on a pseudo-terminal.
struct Bench {
    QTemporaryDir dir;
    QProcess sim;
    QString pty;

    Bench(const QStringList &simArguments, bool warmup)
    {
        DatabaseConfig config;
        config.sqliteFile = dir.filePath("OSTREVDB.sqlite");
        Database db(config);
        QString error;
        if (!db.create(&error))
            qFatal("%s", qPrintable(error));
        addDemoData(db);
        db.insert("THand", {{"PVoltage", 57.7},
                            {"PTok", 5.0},
                            {"PProgon", warmup},
                            {"PTimeSProgon", 6},
                            {"PPerUProgon", 100.0},
                            {"PPerIProgon", 10.0}});
        pty = dir.filePath("pty");
        sim.start(STANDSIM_PATH, QStringList{"--link", pty, "--time-scale", "0.01"} + simArguments);
        sim.waitForReadyRead(10000);
        if (!sim.readLine().startsWith("PTY "))
            qFatal("the simulator did not start");
    }
    ~Bench()
    {
        sim.write("quit\n");
        if (!sim.waitForFinished(3000))
            sim.kill();
    }

    struct Run {
        int status;
        QByteArray out;
        QByteArray err;
    };
    Run batch(const QStringList &arguments)
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OSTREV_SETTINGS", dir.filePath("registry.ini"));
        p.setProcessEnvironment(env);
        p.start(OSTREV_PATH,
                QStringList{"--batch", "--port", pty, "--time-scale", "0.01"} + arguments);
        if (!p.waitForFinished(120000))
            p.kill();
        Run run{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
        if (run.status != 0 && run.status != 1)
            qWarning().noquote() << "OSTREV said:\n" << run.err;
        return run;
    }

    int count(const QString &table)
    {
        DatabaseConfig config;
        config.sqliteFile = dir.filePath("OSTREVDB.sqlite");
        Database db(config);
        db.open(nullptr);
        QSqlQuery q = db.exec(QString("SELECT COUNT(*) FROM \"%1\"").arg(table));
        q.next();
        return q.value(0).toInt();
    }
};

} // namespace

class TstBatchE2E : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void verificationIsJudgedSavedAndReported();
    void silenceStopsTheRunAndSavesNothing();
    void badArgumentsSendNothing();
};

void TstBatchE2E::verificationIsJudgedSavedAndReported()
{
    // Seat 3's meter is out of its class; the others are good.
    Bench bench(
        {"--seed", "5", "--seat", "1:0.05:0.03", "--seat", "2:-0.1:0.03", "--seat", "3:2.5:0.05"},
        true);
    const Bench::Run run = bench.batch(
        {"--type", "3", "--test", QString::fromUtf16(u"Поверка 3ф кл.0.5S"), "--seats", "1,2,3",
         "--serials", "S-1,S-2,S-3", "--save", "--json", "-", "--silence-timeout", "20"});
    QVERIFY2(run.status == 1, run.err.constData());
    const qsizetype json = run.out.indexOf("{\n");
    QVERIFY(json >= 0);
    const QJsonObject doc = QJsonDocument::fromJson(run.out.mid(json)).object();
    const QJsonArray seats = doc["seats"].toArray();
    QCOMPARE(seats.size(), 3);
    QStringList verdicts;
    for (const QJsonValue &s : seats)
        verdicts << s.toObject()["verdict"].toString();
    QCOMPARE(verdicts, QStringList({QString::fromUtf16(u"Годен"), QString::fromUtf16(u"Годен"),
                                    QString::fromUtf16(u"Не годен")}));
    // Warm-up point 0 and the six points of the program, for every seat.
    const QJsonArray points = seats[0].toObject()["points"].toArray();
    QCOMPARE(points.size(), 7);
    QCOMPARE(points[0].toObject()["PPointNumber"].toInt(), 0);
    QCOMPARE(points[0].toObject()["PCountMeasure"].toInt(), 3); // round(6 / 3) + 1
    QVERIFY(qAbs(points[3].toObject()["PMeasure"].toDouble() - 0.05) < 0.05);
    QVERIFY(qAbs(seats[2].toObject()["points"].toArray()[3].toObject()["PMeasure"].toDouble() -
                 2.5) < 0.1);

    // The archive holds exactly what the document says.
    DatabaseConfig config;
    config.sqliteFile = bench.dir.filePath("OSTREVDB.sqlite");
    Database db(config);
    QVERIFY(db.open(nullptr));
    const int saved = doc["TMeasure"].toInt();
    QVERIFY(saved > 0);
    QSqlQuery q =
        db.exec("SELECT p.\"PPositionCh\", p.\"PNumber\", p.\"PTotal\", r.\"PPointNumber\", "
                "r.\"PMeasure\", r.\"PSKOMeasure\" FROM \"TPositionCH\" p JOIN \"TResult\" r "
                "ON r.\"PSecIndex\" = p.\"PIndex\" WHERE p.\"PSecIndex\" = ? "
                "ORDER BY p.\"PPositionCh\", r.\"PPointNumber\"",
                {saved});
    int rows = 0;
    while (q.next()) {
        const QJsonObject seat = seats[q.value(0).toInt() - 1].toObject();
        QCOMPARE(q.value(1).toString(), seat["serial"].toString());
        QCOMPARE(q.value(2).toInt(), seat["PTotal"].toInt());
        const QJsonObject point = seat["points"].toArray()[q.value(3).toInt()].toObject();
        QCOMPARE(q.value(4).toDouble(), point["PMeasure"].toDouble());
        QCOMPARE(q.value(5).toDouble(), point["PSKOMeasure"].toDouble());
        ++rows;
    }
    QCOMPARE(rows, 3 * 7);
}

void TstBatchE2E::silenceStopsTheRunAndSavesNothing()
{
    // The stand falls silent after a few measurements.
    Bench bench({"--fault", "silence:600000:after=4"}, false);
    const Bench::Run run = bench.batch({"--type", "3", "--test", "2", "--seats", "1", "--serials",
                                        "S-1", "--save", "--silence-timeout", "2"});
    QVERIFY2(run.status == 3, run.err.constData());
    QVERIFY(run.err.contains("no answer"));
    QCOMPARE(bench.count("TMeasure"), 0);
}

void TstBatchE2E::badArgumentsSendNothing()
{
    Bench bench({}, false);
    struct Case {
        QStringList args;
        const char *message;
    };
    const QList<Case> cases = {
        {{"--type", "999", "--test", "2", "--seats", "1", "--serials", "A"}, "unknown meter type"},
        {{"--type", "3", "--test", "nope", "--seats", "1", "--serials", "A"},
         "unknown test program"},
        {{"--type", "3", "--test", "2", "--seats", "1,4", "--serials", "A,B"},
         "seats are 1, 2 or 3"},
        {{"--type", "3", "--test", "2", "--seats", "1,2", "--serials", "A"}, "serial numbers"},
        {{"--type", "3", "--test", "2", "--seats", "1", "--serials", "0123456789ABCDEF"},
         "PNumber"},
    };
    for (const Case &c : cases) {
        const Bench::Run run = bench.batch(c.args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(c.message), run.err.constData());
    }
    QCOMPARE(bench.count("TMeasure"), 0);
}

QTEST_GUILESS_MAIN(TstBatchE2E)
#include "tst_batch_e2e.moc"
