// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"
#include "demodata.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrev;

namespace
{

// An installation folder with a demo archive and a simulated installation
// listening on a pseudo-terminal.
struct Bench {
    // The installation folder: it holds the archive, the simulator's link, and the batch program's
    // settings file, and it is removed with the Bench.
    QTemporaryDir dir;
    // The simulator: its first line on stdout announces the link, and stderr carries its answers
    // to control commands such as "state" and "quit".
    QProcess sim;
    QString pty;

    // Each Bench builds a fresh SQLite archive with the demo data, so every test starts from the
    // same rows and sees only its own runs. `warmup` goes into PProgon of the manual settings.
    Bench(const QStringList &simArguments, bool warmup)
    {
        DatabaseConfig config;
        config.sqliteFile = dir.filePath("OSTREVDB.sqlite");
        Database db(config);
        QString error;
        if (!db.create(&error))
            qFatal("%s", qPrintable(error));
        addDemoData(db);
        // There is no WHERE, so every THand row gets these values. With warm-up off, as in most
        // tests, a seat gets six points; with it on, it gets seven.
        db.exec("UPDATE \"THand\" SET \"PVoltage\" = ?, \"PTok\" = ?, \"PProgon\" = ?, "
                "\"PTimeSProgon\" = ?, \"PPerUProgon\" = ?, \"PPerIProgon\" = ?",
                {57.7, 5.0, warmup, 6, 100.0, 10.0});
        pty = dir.filePath("pty");
        // The simulator arguments come after the fixed ones, so each test adds its seed, seats or
        // faults. The time scale matches the one given to the batch.
        sim.start(STANDSIM_PATH, QStringList{"--link", pty, "--time-scale", "0.01"} + simArguments);
        // A constructor cannot fail a test case, so a simulator that does not announce its link
        // within 10 s ends the whole test process through qFatal.
        sim.waitForReadyRead(10000);
        if (!sim.readLine().startsWith("PTY "))
            qFatal("the simulator did not start");
    }
    ~Bench()
    {
        // The simulator is asked to quit on its control input and is killed only if it is still
        // running after 3 s.
        sim.write("quit\n");
        if (!sim.waitForFinished(3000))
            sim.kill();
    }

    // status holds the exit code, or -1 when the process did not exit normally, as after the kill
    // on time-out.
    struct Run {
        int status;
        QByteArray out;
        QByteArray err;
    };
    // The batch run in this installation folder, started and left running.
    void startBatch(QProcess &p, const QStringList &arguments, const QString &port = {})
    {
        // The working directory and OSTREV_SETTINGS point the batch at this folder's archive and
        // at a settings file of its own.
        p.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OSTREV_SETTINGS", dir.filePath("registry.ini"));
        p.setProcessEnvironment(env);
        // An empty `port` means the simulator's link; tests pass another path to check that
        // non-terminals are refused.
        p.start(OSTREV_PATH, QStringList{"--batch", "--port", port.isEmpty() ? pty : port,
                                         "--time-scale", "0.01"} +
                                 arguments);
    }
    Run batch(const QStringList &arguments, const QString &port = {})
    {
        QProcess p;
        startBatch(p, arguments, port);
        // A run that outlasts 120 s is killed, which makes it a crash exit and so status -1 below.
        if (!p.waitForFinished(120000))
            p.kill();
        Run run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
        // Status 0 or 1 is a finished run (the verification test expects 1 when a seat fails). Any
        // other status prints the program's stderr, so a failing comparison comes with its cause.
        if (run.status != 0 && run.status != 1)
            qWarning().noquote() << "OSTREV said:\n" << run.err;
        return run;
    }

    // The simulator's front panel ("state" on its control input).
    QString state()
    {
        // Old stderr is dropped first, so the reply read below is not mixed with earlier output.
        // The read channel is switched because waitForReadyRead waits on the current channel.
        sim.setReadChannel(QProcess::StandardError);
        sim.readAllStandardError();
        sim.write("state\n");
        QByteArray said;
        QElapsedTimer t;
        t.start();
        // The loop reads until "replies=" shows up or 5 s pass. On time-out it returns whatever
        // arrived, and the caller's contains() checks then fail with that text.
        while (!said.contains("replies=") && t.elapsed() < 5000) {
            sim.waitForReadyRead(100);
            said += sim.readAllStandardError();
        }
        return QString::fromUtf8(said);
    }

    // Opens a connection of its own on each call, so the count includes what the batch process
    // committed.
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

// Each slot builds its own Bench, so every test has a fresh archive, settings file and simulator.
class TstBatchE2E : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void verificationIsJudgedSavedAndReported();
    void unmeasuredMeterIsNoPass();
    void silenceStopsTheRunAndSavesNothing();
    void badArgumentsSendNothing();
    void signalSwitchesTheSourceOff();
    void lostLineEndsTheRunAtOnce();
    void lineNoiseEndsAtTheSilenceTimeOut_data();
    void lineNoiseEndsAtTheSilenceTimeOut();
    void failedSaveKeepsTheResults();
    void databaseErrorsEndWithStatus2_data();
    void databaseErrorsEndWithStatus2();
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
    // Status 1 because seat 3 is judged not good. The other two pass.
    QVERIFY2(run.status == 1, run.err.constData());
    // With "--json -" stdout holds the document alone; the table goes to stderr.
    QJsonParseError parsed;
    const QJsonObject doc = QJsonDocument::fromJson(run.out, &parsed).object();
    // The parse error is checked, so any stray text on stdout next to the document fails the test.
    QCOMPARE(parsed.error, QJsonParseError::NoError);
    QVERIFY(run.err.contains(QString::fromUtf16(u"Место 3, счетчик S-3: Не годен").toUtf8()));
    const QJsonArray seats = doc["seats"].toArray();
    QCOMPARE(seats.size(), 3);
    QStringList verdicts;
    for (const QJsonValue &s : seats)
        verdicts << s.toObject()["verdict"].toString();
    QCOMPARE(verdicts, QStringList({QString::fromUtf16(u"Годен"), QString::fromUtf16(u"Годен"),
                                    QString::fromUtf16(u"Не годен")}));
    // Warm-up point 0 and the six points of the program, for every seat.
    const QJsonArray points = seats[0].toObject()["points"].toArray();
    // Seven points because this Bench was built with warm-up on. failedSaveKeepsTheResults, with
    // warm-up off, expects six.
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
    // The document gives the key of the saved run. The join below reads back only that run's seats
    // and results.
    const int saved = doc["TMeasure"].toInt();
    QVERIFY(saved > 0);
    QCOMPARE(doc["saveAttempts"].toInt(), 1);
    QSqlQuery q =
        db.exec("SELECT p.\"PPositionCh\", p.\"PNumber\", p.\"PTotal\", r.\"PPointNumber\", "
                "r.\"PMeasure\", r.\"PSKOMeasure\" FROM \"TPositionCH\" p JOIN \"TResult\" r "
                "ON r.\"PSecIndex\" = p.\"PIndex\" WHERE p.\"PSecIndex\" = ? "
                "ORDER BY p.\"PPositionCh\", r.\"PPointNumber\"",
                {saved});
    int rows = 0;
    while (q.next()) {
        // PPositionCh counts from 1 and indexes the seats array less one. This holds because the
        // seats were given in the order 1,2,3.
        const QJsonObject seat = seats[q.value(0).toInt() - 1].toObject();
        QCOMPARE(q.value(1).toString(), seat["serial"].toString());
        QCOMPARE(q.value(2).toInt(), seat["PTotal"].toInt());
        // PPointNumber indexes the points array directly, because the warm-up point 0 sits at
        // index 0.
        const QJsonObject point = seat["points"].toArray()[q.value(3).toInt()].toObject();
        QCOMPARE(q.value(4).toDouble(), point["PMeasure"].toDouble());
        QCOMPARE(q.value(5).toDouble(), point["PSKOMeasure"].toDouble());
        ++rows;
    }
    // Three seats times seven points is 21 rows, so any row missing from the archive, or any extra
    // row, fails here.
    QCOMPARE(rows, 3 * 7);
}

void TstBatchE2E::unmeasuredMeterIsNoPass()
{
    // No meter on seat 2: the stand never gives it a value.
    Bench bench({"--seed", "3", "--absent", "2"}, false);
    const Bench::Run run = bench.batch({"--type", "3", "--test", "2", "--seats", "1,2", "--serials",
                                        "S-1,S-2", "--save", "--json", "-"});
    // Status 1 rather than 0: a seat with no data counts against the run, while seat 1 still has
    // PTotal 1.
    QVERIFY2(run.status == 1, run.err.constData());
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    const QJsonArray seats = doc["seats"].toArray();
    QCOMPARE(seats.size(), 2);
    QCOMPARE(seats[0].toObject()["PTotal"].toInt(), 1);
    QCOMPARE(seats[1].toObject()["PTotal"].toInt(), 0);
    QCOMPARE(seats[1].toObject()["verdict"].toString(), QString::fromUtf16(u"нет данных"));
    QVERIFY(seats[1].toObject()["points"].toArray().isEmpty());
    QVERIFY(run.err.contains(QString::fromUtf16(u"нет данных").toUtf8()));

    DatabaseConfig config;
    config.sqliteFile = bench.dir.filePath("OSTREVDB.sqlite");
    Database db(config);
    QVERIFY(db.open(nullptr));
    // The seat without data is still saved, with PTotal 0, rather than left out of the archive.
    QSqlQuery q = db.exec("SELECT \"PTotal\" FROM \"TPositionCH\" WHERE \"PPositionCh\" = 2");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

void TstBatchE2E::silenceStopsTheRunAndSavesNothing()
{
    // The stand falls silent after a few measurements.
    Bench bench({"--fault", "silence:600000:after=4"}, false);
    const Bench::Run run = bench.batch({"--type", "3", "--test", "2", "--seats", "1", "--serials",
                                        "S-1", "--save", "--silence-timeout", "1.5"});
    // Status 3 is an interrupted run. Even with --save, no run row may be left behind (checked
    // below).
    QVERIFY2(run.status == 3, run.err.constData());
    QVERIFY(run.err.contains("no answer from the stand for 1.5 s"));
    QCOMPARE(bench.count("TMeasure"), 0);
}

void TstBatchE2E::badArgumentsSendNothing()
{
    // One Bench serves all cases, since none of them may reach the stand or the archive.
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
        // Output paths are checked before anything goes to the stand, so a
        // script that retries on status 2 never saves a run twice.
        {{"--type", "3", "--test", "2", "--seats", "1", "--serials", "A", "--save", "--json",
          bench.dir.filePath("missing/r.json")},
         "--json: no folder"},
        {{"--type", "3", "--test", "2", "--seats", "1", "--serials", "A", "--save", "--transcript",
          bench.dir.filePath("missing/t.txt")},
         "--transcript: no folder"},
        // The demo archive holds two types of this name.
        {{"--type", QString::fromUtf16(u"ЭМС-101"), "--test", "2", "--seats", "1", "--serials",
          "A"},
         "(ЭМС-101/ЭМС-101.1), "},
    };
    // Every case must end with status 2 and with its own message on stderr, so a case refused for
    // the wrong reason still fails.
    for (const Case &c : cases) {
        const Bench::Run run = bench.batch(c.args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(c.message), run.err.constData());
    }

    // Only a terminal device is a port: a file named by mistake is refused
    // before a byte is written to it.
    const QString file = bench.dir.filePath("f.txt");
    // A file with known content: after the refusals it must read back unchanged.
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("do not touch");
    f.close();
    const QString fifo = bench.dir.filePath("fifo");
    // A named pipe and /dev/null are not terminals either, so the port check cannot rest on the
    // path existing or being a device.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &port : {file, QString("/dev/null"), fifo}) {
        const Bench::Run run =
            bench.batch({"--type", "3", "--test", "2", "--seats", "1", "--serials", "A"}, port);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("terminal device"), run.err.constData());
    }
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("do not touch"));
    // No case may have left a run in the archive.
    QCOMPARE(bench.count("TMeasure"), 0);
}

void TstBatchE2E::signalSwitchesTheSourceOff()
{
    Bench bench({"--seed", "2"}, false);
    QProcess p;
    bench.startBatch(p,
                     {"--type", "3", "--test", "2", "--seats", "1", "--serials", "S-1", "--save"});
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    QElapsedTimer t;
    t.start();
    // Waits up to 20 s for the second point, so the source is surely on when the signal comes.
    while (!err.contains("point 2 of") && t.elapsed() < 20000) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    QVERIFY2(err.contains("point 2 of"), err.constData());
    const QString measuring = bench.state();
    QVERIFY2(measuring.contains("%(on) I="), qPrintable(measuring + err));
    // QProcess::terminate sends SIGTERM. A normal exit with code 3 shows the program handled the
    // signal itself instead of being killed by it.
    p.terminate(); // SIGTERM
    QVERIFY(p.waitForFinished(15000));
    err += p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 3, err.constData());
    QVERIFY(err.contains("stopped by signal 15"));
    // The stop went out before the program ended: the source is off (the
    // simulator takes a key window to tell a lone ">" from a phase pair).
    QString state;
    // QTRY polls for up to 3 s. The assignment inside keeps the last state for the failure
    // message.
    QTRY_VERIFY2_WITH_TIMEOUT((state = bench.state()).contains("%(off) I=") &&
                                  state.contains("%(off) KM"),
                              qPrintable(state + err), 3000);
    QCOMPARE(bench.count("TMeasure"), 0);
}

void TstBatchE2E::lostLineEndsTheRunAtOnce()
{
    // The line closes under the program, as an unplugged USB adapter does.
    Bench bench({"--fault", "close:after=3"}, false);
    // The timer measures that the run ends long before the 60 s silence time-out given below.
    QElapsedTimer t;
    t.start();
    const Bench::Run run = bench.batch({"--type", "3", "--test", "2", "--seats", "1", "--serials",
                                        "S-1", "--save", "--silence-timeout", "60"});
    QVERIFY2(run.status == 3, run.err.constData());
    QVERIFY(run.err.contains("the line to the stand is gone"));
    QVERIFY2(t.elapsed() < 15000, "waited for the silence time-out");
    QCOMPARE(bench.count("TMeasure"), 0);
}

void TstBatchE2E::lineNoiseEndsAtTheSilenceTimeOut_data()
{
    // Five bytes each 10 ms is 500 bytes/s, about what 4800 baud carries at ten bits per byte.
    QTest::addColumn<int>("bytesPerTick"); // every 10 ms
    QTest::newRow("4800 baud") << 5;
    QTest::newRow("as fast as the line takes") << 4096;
}

void TstBatchE2E::lineNoiseEndsAtTheSilenceTimeOut()
{
    // A peer that sends nothing but noise (with zeros in it) on a
    // pseudo-terminal: the run ends at the silence time-out, cheaply.
    QFETCH(int, bytesPerTick);
    // The simulator still starts here, but this test plays the stand itself on a pseudo-terminal
    // of its own.
    Bench bench({}, false); // for the installation folder only
    // O_NONBLOCK keeps the writes and the draining reads in the timer below from ever stalling the
    // test's event loop.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));

    QProcess p;
    p.setWorkingDirectory(bench.dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OSTREV_SETTINGS", bench.dir.filePath("registry.ini"));
    p.setProcessEnvironment(env);
    // bash's "times" gives the CPU time the program used.
    p.start("bash", {"-c", "\"$@\"; rc=$?; times >&2; exit $rc", "--", OSTREV_PATH, "--batch",
                     "--port", slave, "--type", "3", "--test", "2", "--seats", "1", "--serials",
                     "S-1", "--silence-timeout", "4"});
    QTimer noise;
    // The buffer is refilled with random bytes on every tick, so zeros and any other byte reach
    // the program.
    QByteArray bytes(bytesPerTick, 0);
    QObject::connect(&noise, &QTimer::timeout, [&] {
        for (char &b : bytes)
            b = static_cast<char>(QRandomGenerator::global()->bounded(256));
        [[maybe_unused]] const ssize_t n = ::write(master, bytes.constData(), bytes.size());
        // Whatever the program writes is drained, so its side of the pseudo-terminal never fills
        // up.
        char sink[4096];
        while (::read(master, sink, sizeof sink) > 0) {
        }
    });
    noise.start(10);
    QElapsedTimer t;
    t.start();
    // A local event loop lets the noise timer fire while waiting. It quits when the program
    // finishes or after 30 s.
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 elapsed = t.elapsed();
    noise.stop();
    ::close(master);
    const QByteArray err = p.readAllStandardError();
    // If the 30 s guard ended the loop, the program is still running and the test fails here.
    QCOMPARE(p.state(), QProcess::NotRunning);
    QVERIFY2(p.exitCode() == 3, err.constData());
    QVERIFY2(err.contains("no answer from the stand for 4 s"), err.constData());
    // 4 s of silence time-out plus start-up must stay under 9 s, even while noise keeps arriving.
    QVERIFY2(elapsed < 9000, qPrintable(QString("ended after %1 ms").arg(elapsed)));
    // The last line of "times": user and system time of the program.
    const auto m =
        QRegularExpression(R"((\d+)m([\d.]+)s (\d+)m([\d.]+)s\s*$)").match(QString::fromUtf8(err));
    QVERIFY2(m.hasMatch(), err.constData());
    // For example, "0m0.120s 0m0.030s" gives 0.15 s of CPU. Over 4.2 s elapsed that is a share of
    // about 0.036, or 3.6 % of a core.
    const double cpu = m.captured(1).toDouble() * 60 + m.captured(2).toDouble() +
                       m.captured(3).toDouble() * 60 + m.captured(4).toDouble();
    const double share = cpu / (elapsed / 1000.0);
    qInfo("%d bytes per 10 ms: %.3f s CPU in %.2f s (%.1f %% of a core)", bytesPerTick, cpu,
          elapsed / 1000.0, share * 100);
    // Only the slow line is held to 5 %. The flood case is only logged.
    if (bytesPerTick <= 10)
        QVERIFY2(share < 0.05, qPrintable(QString("%1 % of a core").arg(share * 100)));
}

void TstBatchE2E::failedSaveKeepsTheResults()
{
    Bench bench({"--seed", "4"}, false);
    {
        // The archive refuses the seats, after the run row was written.
        DatabaseConfig config;
        config.sqliteFile = bench.dir.filePath("OSTREVDB.sqlite");
        Database db(config);
        QVERIFY(db.open(nullptr));
        // The trigger refuses every seat insert, so the run row goes in first and then the save
        // fails partway.
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON \"TPositionCH\" BEGIN "
                "SELECT RAISE(ABORT, 'disk I/O error'); END");
    }
    const QString json = bench.dir.filePath("r.json");
    const Bench::Run run = bench.batch({"--type", "3", "--test", "2", "--seats", "1,3", "--serials",
                                        "S-1,S-3", "--save", "--json", json});
    // A failed save is status 2, yet the measurement must survive on stdout and in the file.
    QVERIFY2(run.status == 2, run.err.constData());
    QVERIFY(run.err.contains("saving failed"));
    QVERIFY2(!run.err.contains("rollback failed"), run.err.constData());
    // The measurement is not lost: the table and the document are there.
    QVERIFY(run.out.contains(QString::fromUtf16(u"Место 3, счетчик S-3").toUtf8()));
    QFile f(json);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    QCOMPARE(doc["seats"].toArray().size(), 2);
    QCOMPARE(doc["seats"].toArray()[0].toObject()["points"].toArray().size(), 6);
    // The default of true makes a missing "saved" key fail too.
    QCOMPARE(doc["saved"].toBool(true), false);
    // A refusal of the database itself is not tried again.
    QCOMPARE(doc["saveAttempts"].toInt(), 1);
    QVERIFY(doc["saveError"].toString().contains("disk I/O error"));
    // The run row written before the refused seat was rolled back.
    QCOMPARE(bench.count("TMeasure"), 0);
}

void TstBatchE2E::databaseErrorsEndWithStatus2_data()
{
    // Offset 0 overwrites the file's header, so it is not recognised as a database. 4096 keeps the
    // header and damages what lies after it.
    QTest::addColumn<qint64>("offset"); // where the file is overwritten
    QTest::newRow("not a database") << qint64(0);
    QTest::newRow("damaged pages") << qint64(4096);
}

void TstBatchE2E::databaseErrorsEndWithStatus2()
{
    QFETCH(qint64, offset);
    Bench bench({}, false);
    {
        QFile f(bench.dir.filePath("OSTREVDB.sqlite"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(offset));
        // The QFile closes at the end of the block, so the bytes are on disk before the batch
        // opens the archive.
        f.write(QByteArray(qsizetype(64) * 1024, '\x5a'));
    }
    const Bench::Run run =
        bench.batch({"--type", "3", "--test", "2", "--seats", "1", "--serials", "S-1", "--save"});
    // A message and status 2, never an abort.
    QVERIFY2(run.status == 2, run.err.constData());
    // "terminate called" is what the C++ runtime prints on an uncaught exception, so its absence
    // shows the error was caught and reported.
    QVERIFY2(!run.err.contains("terminate called"), run.err.constData());
}

// A QCoreApplication without a GUI still gives the event loop that the noise test's timer needs.
QTEST_GUILESS_MAIN(TstBatchE2E)
#include "tst_batch_e2e.moc"
