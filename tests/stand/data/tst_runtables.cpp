// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"
#include "runtables.h"
#include "tdm.h"
#include "testdatabase.h"

#include <QElapsedTimer>
#include <QTest>
#include <map>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

// One buffer point: its number, power factor, power factor code, and the upper and lower limits a
// measured value must fall within.
struct Point {
    int number;
    double km;
    int lc;
    double max, min;
};

// A data module with one type, one test and the given point buffer, and the
// results of a finished run by (point, seat).
struct RunFixture {
    // Declaration order matters: scratch is built first, db is opened from it in its initializer,
    // and dm binds to *db. Reordering these would use members that are not yet constructed.
    ScratchDatabase scratch;
    std::unique_ptr<Database> db = scratch.createOpen();
    TDM dm{*db};
    // Measured values keyed by (point, seat). A missing pair means that seat was never measured at
    // that point.
    std::map<std::pair<int, int>, SeatPointValue> values;
    RunInputs in;

    // Inserts one type and one test, creates the data module, and fills the buffer from points. A
    // failed module creation throws, which stops the calling test rather than leaving a half-built
    // fixture.
    explicit RunFixture(const QList<Point> &points)
    {
        const int tip = db->insert("TTip", {{"PTip", "T"},
                                            {"PIdentificator", "I"},
                                            {"PMaker", "M"},
                                            {"PUnom", 230.0},
                                            {"PInom", 5.0},
                                            {"PPhase", 1},
                                            {"PEnergy", 1},
                                            {"PIdentReductRate", 1}});
        const int test = db->insert("TTest", {{"PNameTable", "X"}});
        if (!dm.DataModuleCreate(nullptr))
            throw std::runtime_error("data module");
        for (const Point &p : points)
            dm.ADOTestBuf.append({{"PNumPoint", p.number},
                                  {"PPersentU", 100},
                                  {"PPersentI", 10.0},
                                  {"PPhaseUA", true},
                                  {"PKM", p.km},
                                  {"PLC", p.lc},
                                  {"PMeasureMax", p.max},
                                  {"PMeasureMin", p.min},
                                  {"PCountMeasure", 3},
                                  {"PTimeS", 5},
                                  {"PAngle", 59.5}});
        // Defaults are mode 2 with all three seats in use and reported; tests change single
        // entries before building.
        in.mode = 2;
        in.seatUsed = {false, true, true, true};
        in.seatReported = {false, true, true, true};
        in.serial = {QString(), "S1", "S2", "S3"};
        in.tipRow = dm.locateTip(tip);
        in.testRow = dm.locateTest(test);
        // The lambda captures this, so it reads values as each test fills them in after
        // construction, not a copy taken here.
        in.results = [this](int n, int seat) {
            auto it = values.find({n, seat});
            return it == values.end() ? SeatPointValue{} : it->second;
        };
    }

    // Counts the rows of a table by splicing its name into the SQL. It is only called with fixed
    // table names.
    int count(const QString &table)
    {
        QSqlQuery q = db->exec(QString("SELECT COUNT(*) FROM \"%1\"").arg(table));
        q.next();
        return q.value(0).toInt();
    }
};

} // namespace

class TstRunTables : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    // Runs before every test function.
    void init() { OSTREV_REQUIRE_BACKEND(); }
    void powerFactorText_data();
    void powerFactorText();
    void verdictAndRounding_data();
    void verdictAndRounding();
    void seatsWithoutValuesOrTicks();
    void manualModeBuildsNothing();
    void savedRunMatchesTheTables();
    void failedSaveLeavesNoTrace();
    void lockedArchiveFailsWithinTheBound();
};

// ±1 is printed bare whatever the code. Otherwise the value is followed by a space and the code's
// letter, so code 0 leaves a trailing space ("0.5 ").
void TstRunTables::powerFactorText_data()
{
    QTest::addColumn<double>("km");
    QTest::addColumn<int>("lc");
    QTest::addColumn<QString>("text");
    QTest::newRow("1 any code") << 1.0 << 2 << "1";
    QTest::newRow("-1") << -1.0 << 1 << "-1";
    QTest::newRow("no code") << 0.5 << 0 << "0.5 ";
    QTest::newRow("L") << 0.5 << 1 << "0.5 L";
    QTest::newRow("C") << 0.8 << 2 << "0.8 C";
    QTest::newRow("negative C") << -0.5 << 2 << "-0.5 C";
}

void TstRunTables::powerFactorText()
{
    QFETCH(double, km);
    QFETCH(int, lc);
    QFETCH(QString, text);
    QCOMPARE(PowerFactorText(km, lc), text);
}

void TstRunTables::verdictAndRounding_data()
{
    QTest::addColumn<double>("middle");
    QTest::addColumn<double>("sko");
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("storedSko");
    QTest::addColumn<int>("total");
    QTest::newRow("inside") << 0.25 << 0.01 << 0.25 << 0.01 << 1;
    QTest::newRow("on the upper limit") << 1.0 << 0.0 << 1.0 << 0.0 << 1;
    QTest::newRow("on the lower limit") << -1.0 << 0.0 << -1.0 << 0.0 << 1;
    QTest::newRow("judged after rounding") << 1.0004 << 0.0004 << 1.0 << 0.0 << 1;
    QTest::newRow("above after rounding") << 1.0006 << 0.0 << 1.001 << 0.0 << 2;
    QTest::newRow("three decimals") << 1.23456 << 0.0 << 1.235 << 0.0 << 2;
    QTest::newRow("below") << -1.5 << 0.2 << -1.5 << 0.2 << 2;
}

void TstRunTables::verdictAndRounding()
{
    QFETCH(double, middle);
    QFETCH(double, sko);
    QFETCH(double, stored);
    QFETCH(double, storedSko);
    QFETCH(int, total);
    // A single point with limits of ±1, with only seat 1 reported, so exactly one position row and
    // one result row are expected.
    RunFixture f({{1, 1.0, 0, 1.0, -1.0}});
    f.in.seatReported = {false, true, false, false};
    f.values[{1, 1}] = {middle, sko};
    BuildRunTables(f.dm, f.in);
    QCOMPARE(f.dm.DBPositionCH.count(), 1);
    QCOMPARE(f.dm.DBPositionCH.value(0, "PTotal").toInt(), total);
    QCOMPARE(f.dm.DBResult.count(), 1);
    QCOMPARE(f.dm.DBResult.value(0, "PMeasure").toDouble(), stored);
    QCOMPARE(f.dm.DBResult.value(0, "PSKOMeasure").toDouble(), storedSko);
    QCOMPARE(f.dm.DBResult.value(0, "PAngle").toInt(), 60); // 59.5: halves to even
}

void TstRunTables::seatsWithoutValuesOrTicks()
{
    // Points numbered as the buffer says: the warm-up point is 0.
    RunFixture f({{0, 1.0, 0, 1.0, -1.0}, {1, 0.5, 1, 1.0, -1.0}, {2, 1.0, 0, 1.0, -1.0}});
    f.in.seatReported[3] = false; // in use but not ticked: no row at all
    f.values[{0, 1}] = {0.3, 0.0};
    f.values[{2, 1}] = {0.1, 0.0};
    f.values[{1, 3}] = {0.1, 0.0};
    // seat 2 has no value at any point
    BuildRunTables(f.dm, f.in);
    // Seats 1 and 2 get position rows, while seat 3, in use but unticked, gets none.
    QCOMPARE(f.dm.DBPositionCH.count(), 2);
    // DBResult follows the current position row, so its counts depend on which row setCurrentRow
    // selects.
    f.dm.DBPositionCH.setCurrentRow(0);
    QCOMPARE(f.dm.DBResult.count(), 2);
    // Seat 1 has no value at point 1, so that point is skipped and the rows are points 0 and 2.
    QCOMPARE(f.dm.DBResult.value(0, "PPointNumber").toInt(), 0);
    QCOMPARE(f.dm.DBResult.value(1, "PPointNumber").toInt(), 2);
    f.dm.DBPositionCH.setCurrentRow(1);
    QCOMPARE(f.dm.DBPositionCH.value(1, "PPositionCH").toInt(), 2);
    // Never measured is no pass: "no data", not "good".
    QCOMPARE(f.dm.DBPositionCH.value(1, "PTotal").toInt(), 0);
    QCOMPARE(f.dm.DBPositionCH.current("PTotalS").toString(), QString::fromUtf16(u"нет данных"));
    QCOMPARE(f.dm.DBResult.count(), 0);
}

// Mode 3 produces no measure row, even with a value present.
void TstRunTables::manualModeBuildsNothing()
{
    RunFixture f({{1, 1.0, 0, 1.0, -1.0}});
    f.in.mode = 3;
    f.values[{1, 1}] = {0.1, 0.0};
    BuildRunTables(f.dm, f.in);
    QCOMPARE(f.dm.DBMeasure.count(), 0);
}

// Two points times three seats gives one run, three positions and six results. Seat 3 reads 0.6 at
// point 2, above its 0.5 limit, so its total is 2, while seat 2's 0.4 stays inside.
void TstRunTables::savedRunMatchesTheTables()
{
    RunFixture f({{1, 0.5, 1, 1.0, -1.0}, {2, 1.0, 0, 0.5, -0.5}});
    for (int seat = 1; seat <= 3; ++seat) {
        f.values[{1, seat}] = {0.1 * seat, 0.01};
        f.values[{2, seat}] = {0.2 * seat, 0.02};
    }
    BuildRunTables(f.dm, f.in);
    // Returns the new run's id, which is positive on success.
    const int run = CopyRunToDatabase(f.dm);
    QVERIFY(run > 0);
    QCOMPARE(f.count("TMeasure"), 1);
    QCOMPARE(f.count("TPositionCH"), 3);
    QCOMPARE(f.count("TResult"), 6);
    // The join is restricted to this run's id and sorted by seat and point, so the row list has a
    // fixed order.
    QSqlQuery q = f.db->exec(
        "SELECT p.\"PPositionCh\", p.\"PNumber\", p.\"PTotal\", r.\"PPointNumber\", r.\"PKM\", "
        "r.\"PMeasure\" FROM \"TPositionCH\" p JOIN \"TResult\" r ON r.\"PSecIndex\" = "
        "p.\"PIndex\" "
        "WHERE p.\"PSecIndex\" = ? ORDER BY p.\"PPositionCh\", r.\"PPointNumber\"",
        {run});
    QStringList rows;
    while (q.next())
        rows << QString("%1 %2 %3 %4 [%5] %6")
                    .arg(q.value(0).toInt())
                    .arg(q.value(1).toString())
                    .arg(q.value(2).toInt())
                    .arg(q.value(3).toInt())
                    .arg(q.value(4).toString())
                    .arg(q.value(5).toDouble());
    // Each row reads: seat, serial, total, point, then the power factor text in brackets and the
    // measured value.
    QCOMPARE(rows, QStringList({"1 S1 1 1 [0.5 L] 0.1", "1 S1 1 2 [1] 0.2", "2 S2 1 1 [0.5 L] 0.2",
                                "2 S2 1 2 [1] 0.4", "3 S3 2 1 [0.5 L] 0.3", "3 S3 2 2 [1] 0.6"}));
}

// A serial too long for its column makes the save throw partway through. Afterwards all three
// tables must be empty, and a corrected rerun must save normally.
void TstRunTables::failedSaveLeavesNoTrace()
{
    RunFixture f({{1, 1.0, 0, 1.0, -1.0}});
    for (int seat = 1; seat <= 3; ++seat)
        f.values[{1, seat}] = {0.1, 0.0};
    // The third seat's serial number does not fit its column: the archive
    // refuses it after the run, two seats and their points were written.
    f.in.serial[3] = QString(16, u'7');
    BuildRunTables(f.dm, f.in);
    try {
        CopyRunToDatabase(f.dm);
        QFAIL("saved a serial number longer than its column");
    } catch (const DatabaseError &e) {
        QVERIFY(e.message().contains("PNumber"));
    }
    // Rows written for the earlier seats must not survive the failure.
    for (const char *t : {"TMeasure", "TPositionCH", "TResult"})
        QCOMPARE(f.count(t), 0);
    // The tables are rebuilt before retrying, so the corrected serial is actually used.
    f.in.serial[3] = "S3";
    BuildRunTables(f.dm, f.in);
    QVERIFY(CopyRunToDatabase(f.dm) > 0);
    QCOMPARE(f.count("TResult"), 3);
}

void TstRunTables::lockedArchiveFailsWithinTheBound()
{
    // Another session holds a lock on the archive for longer than a save may
    // wait: the save fails after the bound (30 s in use, short here), leaves
    // nothing, and works once the lock is gone.
    RunFixture f({{1, 1.0, 0, 1.0, -1.0}});
    f.values[{1, 1}] = {0.1, 0.0};
    DatabaseConfig config = f.scratch.config();
    // This short lock timeout is what keeps the failing save well under the 5000 ms check below.
    config.lockTimeoutMs = 300;
    // A separate connection with the short timeout. Its own TDM gets one buffer row per fixture
    // point, so BuildRunTables sees the same point count.
    Database saver(config);
    QVERIFY(saver.open(nullptr));
    TDM dm(saver);
    QVERIFY(dm.DataModuleCreate(nullptr));
    for (int row = 0; row < f.dm.ADOTestBuf.count(); ++row)
        dm.ADOTestBuf.append({{"PNumPoint", 1}, {"PMeasureMax", 1.0}, {"PMeasureMin", -1.0}});
    BuildRunTables(dm, f.in);

    Database holder(f.scratch.config());
    QVERIFY(holder.open(nullptr));
    // SQLite takes the write lock for the whole file with BEGIN IMMEDIATE; the other backend takes
    // an exclusive lock on TMeasure inside an open transaction.
    if (holder.backend() == schema::Backend::SQLite) {
        holder.exec("BEGIN IMMEDIATE");
    } else {
        holder.exec("BEGIN");
        holder.exec("LOCK TABLE \"TMeasure\" IN ACCESS EXCLUSIVE MODE");
    }
    QElapsedTimer t;
    t.start();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, CopyRunToDatabase(dm));
    // The save must fail long before 5000 ms, showing it gave up after the lock timeout instead of
    // waiting for the lock.
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    // Releasing the lock must leave no partial run behind, and the same built tables then save,
    // giving one result row.
    holder.exec("ROLLBACK");
    QCOMPARE(f.count("TMeasure"), 0);
    QVERIFY(CopyRunToDatabase(dm) > 0);
    QCOMPARE(f.count("TResult"), 1);
}

QTEST_GUILESS_MAIN(TstRunTables)
#include "tst_runtables.moc"
