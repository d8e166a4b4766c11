// SPDX-License-Identifier: GPL-3.0-or-later
#include "runrecord.h"
#include "testdatabase.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::archive;

class TstRunRecord : public QObject
{
    Q_OBJECT
    test::ScratchDatabase m_scratch;
    // The database is opened once in initTestCase and shared by every test, so rows stored by one
    // test are still there for the later ones.
    std::unique_ptr<Database> m_db;
    // Keys of the TTip and TTest rows inserted in initTestCase; every run built by twoSeats points
    // at them.
    int m_type = 0;
    int m_test = 0;

    // Builds a run with two seats. The first seat holds one point and the second holds the same
    // point twice, so storing it yields three TResult rows under two TPositionCH rows.
    RunRecord twoSeats() const
    {
        // The point mixes on and off phase flags with negative and fractional values, so a swapped
        // or dropped column changes the compared string.
        RunPoint p;
        p.pointNumber = 4;
        p.percentU = 100;
        p.phaseUA = true;
        p.phaseUB = false;
        p.phaseUC = true;
        p.percentI = 12.5;
        p.phaseIA = false;
        p.phaseIB = true;
        p.phaseIC = true;
        p.km = QStringLiteral("0.5 L");
        p.measure = -0.123;
        p.sko = 0.004;
        p.timeS = 7;
        p.angle = 60;
        p.measureMax = 0.6;
        p.measureMin = -0.6;
        p.countMeasure = 5;
        RunRecord run;
        run.date = QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12));
        run.typeKey = m_type;
        run.testKey = m_test;
        // Each seat lists its position, number, total and points, in the order the expected rows
        // check them: PPositionCh, PNumber, PTotal.
        run.seats = {{1, QStringLiteral("A-1"), 1, {p}}, {3, QStringLiteral("A-3"), 2, {p, p}}};
        return run;
    }
    int count(const char *table)
    {
        QSqlQuery q = m_db->exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
        // Returns -1 when the query yields no row, a value no real count can equal.
        return q.next() ? q.value(0).toInt() : -1;
    }

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        m_db = m_scratch.createOpen();
        // The type and test rows give the run's two foreign keys real targets.
        m_type = m_db->insert("TTip", {{"PTip", "T"}, {"PIdentificator", "I"}});
        m_test = m_db->insert("TTest", {{"PNameTable", "X"}});
    }

    void everyFieldReachesItsColumn()
    {
        // A positive result is the new TMeasure key, which the seats reference through PSecIndex.
        const int run = insertRun(*m_db, twoSeats());
        QVERIFY(run > 0);
        QSqlQuery q = m_db->exec("SELECT \"PDate\", \"PPointerTip\", \"PPointerTest\" FROM "
                                 "\"TMeasure\" WHERE \"PIndex\" = ?",
                                 {run});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toDateTime(), QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12)));
        QCOMPARE(q.value(1).toInt(), m_type);
        QCOMPARE(q.value(2).toInt(), m_test);
        // Each seat is joined to its results, and ordering by the result key fixes the row order
        // for the comparison.
        q = m_db->exec("SELECT s.\"PPositionCh\", s.\"PNumber\", s.\"PTotal\", r.* FROM "
                       "\"TPositionCH\" s JOIN \"TResult\" r ON r.\"PSecIndex\" = s.\"PIndex\" "
                       "WHERE s.\"PSecIndex\" = ? ORDER BY r.\"PIndex\"",
                       {run});
        QStringList rows;
        while (q.next()) {
            QStringList values;
            const QSqlRecord r = q.record();
            for (const char *f :
                 {"PPositionCh", "PNumber",  "PTotal",      "PPointNumber", "PPersentU",
                  "PPhaseUA",    "PPhaseUB", "PPhaseUC",    "PPersentI",    "PPhaseIA",
                  "PPhaseIB",    "PPhaseIC", "PKM",         "PMeasure",     "PSKOMeasure",
                  "PTimeS",      "PAngle",   "PMeasureMax", "PMeasureMin",  "PCountMeasure"}) {
                const QVariant v = r.value(QString::fromLatin1(f));
                // A bool QVariant would become "true" or "false", so booleans are turned into 0 or
                // 1 to match the expected string.
                values << (v.typeId() == QMetaType::Bool ? QString::number(v.toInt())
                                                         : v.toString());
            }
            rows << values.join(u'|');
        }
        // Traced from twoSeats: point 4, U 100%, phases U 1|0|1, I 12.5%, phases I 0|1|1, then KM,
        // measure, SKO, time, angle, max, min and count.
        const QString point = "4|100|1|0|1|12.5|0|1|1|0.5 L|-0.123|0.004|7|60|0.6|-0.6|5";
        QCOMPARE(rows, QStringList({"1|A-1|1|" + point, "3|A-3|2|" + point, "3|A-3|2|" + point}));
    }

    void aValueLeftEmptyStaysEmpty()
    {
        RunRecord run = twoSeats();
        // Only the first seat is kept, so the join yields the single row that is read next.
        run.seats.resize(1);
        // An empty QVariant must be stored as SQL NULL, not as 0.
        run.seats[0].points[0].timeS = QVariant();
        const int key = insertRun(*m_db, run);
        QSqlQuery q = m_db->exec("SELECT r.\"PTimeS\" FROM \"TResult\" r JOIN \"TPositionCH\" s "
                                 "ON r.\"PSecIndex\" = s.\"PIndex\" WHERE s.\"PSecIndex\" = ?",
                                 {key});
        QVERIFY(q.next());
        QVERIFY(q.value(0).isNull());
    }

    void aRefusedSeatLeavesNothingOfTheRun()
    {
        // Counts are taken first because earlier tests have already stored runs.
        const int runs = count("TMeasure");
        const int results = count("TResult");
        RunRecord run = twoSeats();
        // Only the second seat is made invalid. The counts check that nothing from the run
        // remains, including the TMeasure row and the first seat's result.
        run.seats[1].number = QString(16, u'7'); // longer than its column
        QVERIFY_THROWS_EXCEPTION(DatabaseError, insertRun(*m_db, run));
        QCOMPARE(count("TMeasure"), runs);
        QCOMPARE(count("TResult"), results);
    }

    // The last reading is judged raw by readingOutOfLimits, while the mean is judged only after
    // storedValue. The limits are 1.0 upper and -1.0 lower.
    void theTwoVerdictsJudgeDifferentValues_data()
    {
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("mean");
        QTest::addColumn<bool>("shownOut");
        QTest::addColumn<bool>("storedOut");
        // Limits 1.0 / -1.0.
        QTest::newRow("both within") << 0.5 << 0.2 << false << false;
        QTest::newRow("last reading out, mean within") << 1.2 << 0.9 << true << false;
        QTest::newRow("last reading within, mean out") << 0.9 << 1.1 << false << true;
        // The data imply the stored mean keeps three decimals: 1.0004 becomes 1.000, which is on
        // the limit, while 1.0006 becomes 1.001, which is above it.
        QTest::newRow("mean out by less than the stored decimals")
            << 0.9 << 1.0004 << false << false;
        QTest::newRow("mean out after rounding") << 0.9 << 1.0006 << false << true;
        // A value equal to either limit counts as within.
        QTest::newRow("on the limits") << -1.0 << 1.0 << false << false;
    }
    void theTwoVerdictsJudgeDifferentValues()
    {
        QFETCH(double, last);
        QFETCH(double, mean);
        QFETCH(bool, shownOut);
        QFETCH(bool, storedOut);
        QCOMPARE(readingOutOfLimits(last, 1.0, -1.0), shownOut);
        QCOMPARE(storedOutOfLimits(storedValue(mean), 1.0, -1.0), storedOut);
    }

    void aReadingEqualToItsLimitIsWithin()
    {
        // "0.3" parsed into the longer type lies just above the double 0.3.
        const long double reading = 0.3L;
        // This first confirms the premise, so the next check really uses a reading above the
        // double limit by less than double precision can show.
        QVERIFY(static_cast<long double>(0.3) < reading);
        // The reading must still be within, so a plain long double comparison against the promoted
        // limit would not give this result.
        QVERIFY(!readingOutOfLimits(reading, 0.3, -0.3));
    }
};

QTEST_GUILESS_MAIN(TstRunRecord)
#include "tst_runrecord.moc"
