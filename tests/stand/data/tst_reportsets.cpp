// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"
#include "defaulttemplate.h"
#include "reportengine.h"
#include "reportsets.h"
#include "runtables.h"
#include "tdm.h"
#include "testdatabase.h"

#include <QTest>

using namespace ostrev;
using namespace ostrev::test;

// The run tables as the report engine sees them: a run of seats 1 and 3,
// seat 1 measured at points 1..3, seat 3 only at points 1 and 3.
class TstReportSets : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    // Runs before each test. It builds a fresh scratch database with one type row, one test row
    // and three buffer points, then builds the run tables for seats 1 to 3.
    void init();
    void cleanup();
    void masterDetailWalkFollowsTheCursor();
    void shippedTemplatesFindEveryField();

  private:
    // The members are released in cleanup in reverse order, so the TDM goes before the Database it
    // refers to, and that goes before the scratch store.
    std::unique_ptr<ScratchDatabase> m_scratch;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<TDM> m_dm;
};

void TstReportSets::init()
{
    OSTREV_REQUIRE_BACKEND();
    m_scratch = std::make_unique<ScratchDatabase>();
    m_db = m_scratch->createOpen();
    const int tip = m_db->insert("TTip", {{"PTip", "T"},
                                          {"PIdentificator", "I"},
                                          {"PPhase", 1},
                                          {"PEnergy", 1},
                                          {"PIdentReductRate", 2}});
    const int test = m_db->insert("TTest", {{"PNameTable", "X"}});
    m_dm = std::make_unique<TDM>(*m_db);
    QVERIFY(m_dm->DataModuleCreate(nullptr));
    for (int n = 1; n <= 3; ++n)
        m_dm->ADOTestBuf.append({{"PNumPoint", n},
                                 {"PPersentU", 100},
                                 {"PKM", 1.0},
                                 {"PMeasureMax", 1.0},
                                 {"PMeasureMin", -1.0}});
    RunInputs in;
    in.mode = 2;
    // Index 0 is unused, and seats 1 to 3 map to indexes 1 to 3. Seat 2 is in use but not
    // reported, so it never appears in the walk.
    in.seatUsed = {false, true, true, true};
    in.seatReported = {false, true, false, true};
    in.serial = {QString(), "S1", "S2", "S3"};
    in.tipRow = m_dm->locateTip(tip);
    in.testRow = m_dm->locateTest(test);
    // Seat 3 has no value at point 2 and reads 1.5 elsewhere, outside the ±1 limits, hence "Не
    // годен". Seat 1 reads 0.1·n at point n.
    in.results = [](int n, int seat) {
        if (seat == 3 && n == 2)
            return SeatPointValue{};
        return SeatPointValue{seat == 3 ? 1.5L : 0.1L * n, 0.01L};
    };
    BuildRunTables(*m_dm, in);
}

void TstReportSets::cleanup()
{
    m_dm.reset();
    m_db.reset();
    m_scratch.reset();
}

// The detail sets are rewound inside their parent's loop, so each FRPosition pass sees only the
// current type and each FRResult pass only the current seat.
void TstReportSets::masterDetailWalkFollowsTheCursor()
{
    RunReportSets sets(*m_dm);
    QStringList walk;
    for (sets.FRTip.first(); !sets.FRTip.eof(); sets.FRTip.next()) {
        walk << sets.FRTip.value("Тип").toString() + "/" +
                    sets.FRTip.value("Ед. изм. постоянной").toString();
        for (sets.FRPosition.first(); !sets.FRPosition.eof(); sets.FRPosition.next()) {
            walk << sets.FRPosition.value("Номер").toString() + ":" +
                        sets.FRPosition.value("Итог").toString();
            for (sets.FRResult.first(); !sets.FRResult.eof(); sets.FRResult.next())
                walk << sets.FRResult.value("Номер точки").toString() + "=" +
                            sets.FRResult.value("Погрешность").toString();
        }
    }
    // The expected walk is the type line, then each reported seat with its verdict, followed by
    // that seat's points and errors.
    const QString unit = QString::fromUtf16(u"кВт(кВар)*час/оборот");
    QCOMPARE(walk, (QStringList{"T/" + unit, QString::fromUtf16(u"S1:Годен"), "1=0.1", "2=0.2",
                                "3=0.3", QString::fromUtf16(u"S3:Не годен"), "1=1.5", "3=1.5"}));
    // Once the detail set is at its end, reading a field gives an invalid QVariant, not a leftover
    // value.
    QVERIFY(!sets.FRResult.value("Погрешность").isValid()); // nothing at the end

    // The end follows the table as it is now: a row added to the current
    // seat after the walk is one more to read.
    QVERIFY(sets.FRResult.eof());
    // The new result is keyed to DBPositionCH's current PIndex, which ties it to the seat the
    // detail set is following.
    m_dm->DBResult.append(
        {{"PSecIndex", m_dm->DBPositionCH.current("PIndex")}, {"PPointNumber", 4}});
    QVERIFY(!sets.FRResult.eof());
    QCOMPARE(sets.FRResult.value("Номер точки").toInt(), 4);
}

// Both shipped templates must prepare against these sets with an empty warning list, which means
// every field they name is found.
void TstReportSets::shippedTemplatesFindEveryField()
{
    RunReportSets sets(*m_dm);
    for (const auto &t : {report::defaultTemplate(), report::compactPortraitTemplate()}) {
        QString error;
        const auto prepared = report::prepareReport(t, sets.sets(), {}, &error);
        QVERIFY2(prepared, qPrintable(error));
        QCOMPARE(prepared->warnings, QStringList());
    }
}

// QTEST_MAIN, unlike the other suites here, creates a full application object.
QTEST_MAIN(TstReportSets)
#include "tst_reportsets.moc"
