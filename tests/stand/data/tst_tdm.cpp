// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"
#include "tdm.h"
#include "testdatabase.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace ostrev;
using namespace ostrev::test;

// Each test builds its own scratch database and TDM locally, so no state passes between tests.
class TstTdm : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void init() { OSTREV_REQUIRE_BACKEND(); }
    void typesAreSortedAndLocated();
    void handRowDefaultsAndPosting();
    void runTablesFollowTheirParents();
    void calculatedTextsUseReportTexts();
    void reconnectSeesOtherWriters();
};

// Types are inserted as B, C, A and read back sorted by PTip, so A is row 0 and B row 1. locateTip
// maps a key to its row, or to -1 when the key is unknown. The test table is empty, so key 0 gives
// -1.
void TstTdm::typesAreSortedAndLocated()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    const int b = db->insert("TTip", {{"PTip", "B"}, {"PIdentificator", "1"}});
    db->insert("TTip", {{"PTip", "C"}, {"PIdentificator", "1"}});
    const int a = db->insert("TTip", {{"PTip", "A"}, {"PIdentificator", "1"}});
    TDM dm(*db);
    QString error;
    QVERIFY2(dm.DataModuleCreate(&error), qPrintable(error));
    QCOMPARE(dm.tipValue(0, "PTip").toString(), QString("A"));
    QCOMPARE(dm.locateTip(a), 0);
    QCOMPARE(dm.locateTip(b), 1);
    QCOMPARE(dm.locateTip(9999), -1);
    QCOMPARE(dm.locateTest(0), -1);
}

// A new hand row starts with its defaults, and PProgon stays null until it is edited. With all
// phases on, the phase byte is 0x80. Clearing PPhaseUB and PPhaseIC adds bits 0x02 and 0x20.
// Posting stores the row and journals an INSERT and an UPDATE under this process's OS user.
void TstTdm::handRowDefaultsAndPosting()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    TDM dm(*db);
    QVERIFY(dm.DataModuleCreate(nullptr));
    QVERIFY(!dm.hasHandRow());
    dm.ensureHandRow();
    QVERIFY(dm.hasHandRow());
    QCOMPARE(dm.handValue("PVoltage").toDouble(), 55.0);
    QCOMPARE(dm.handValue("PTimeS").toInt(), 5);
    QVERIFY(dm.handValue("PProgon").isNull()); // not set until edited
    QCOMPARE(dm.HandPhaseByte(), 0x80);
    dm.setHandValue("PPhaseUB", false);
    dm.setHandValue("PPhaseIC", false);
    QVERIFY(dm.handIsEdited());
    dm.postHand();
    QVERIFY(!dm.handIsEdited());
    QSqlQuery q = db->exec("SELECT \"PPhaseUB\", \"PPhaseIC\" FROM \"THand\"");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toBool(), false);
    // 0x80 | 0x02 | 0x20 = 0xA2.
    QCOMPARE(dm.HandPhaseByte(), 0x80 | 0x02 | 0x20);
    // The row added and the row changed are journaled as this user's.
    q = db->exec("SELECT \"PAction\", \"POSUser\" FROM \"TJournal\" WHERE \"PTable\" = 'THand' "
                 "ORDER BY \"PIndex\"");
    QStringList entries;
    while (q.next())
        entries << q.value(0).toString() + ' ' + q.value(1).toString();
    const QString self = ChangeContext::ofThisProcess().osUser;
    QCOMPARE(entries, QStringList({"INSERT " + self, "UPDATE " + self}));
}

// With links off, DBResult shows all four rows. With links on, child tables show only the rows
// whose PSecIndex is the current parent's key: the run has 2 seats, seat 1 has 3 results, and seat
// 2 has the single point 7. The model tester checks DBResult stays consistent while it is
// filtered.
void TstTdm::runTablesFollowTheirParents()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    TDM dm(*db);
    QAbstractItemModelTester tester(&dm.DBResult);
    dm.setRunLinks(false);
    const int run = dm.DBMeasure.append({{"PTip", "T"}});
    const int seat1 = dm.DBPositionCH.append({{"PSecIndex", run}, {"PPositionCH", 1}});
    const int seat2 = dm.DBPositionCH.append({{"PSecIndex", run}, {"PPositionCH", 2}});
    for (int p = 1; p <= 3; ++p)
        dm.DBResult.append({{"PSecIndex", seat1}, {"PPointNumber", p}});
    dm.DBResult.append({{"PSecIndex", seat2}, {"PPointNumber", 7}});
    QCOMPARE(dm.DBResult.count(), 4); // links off: every row visible
    dm.setRunLinks(true);
    dm.DBMeasure.setCurrentRow(0);
    QCOMPARE(dm.DBPositionCH.count(), 2);
    QCOMPARE(dm.DBResult.count(), 3);
    dm.DBPositionCH.setCurrentRow(1);
    QCOMPARE(dm.DBResult.count(), 1);
    QCOMPARE(dm.DBResult.value(0, "PPointNumber").toInt(), 7);
}

// The S columns are computed from the coded fields: phase, energy and rate codes become their
// texts, and PTotal 1, 2 and 0 give the three verdict texts.
void TstTdm::calculatedTextsUseReportTexts()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    TDM dm(*db);
    dm.setRunLinks(false);
    dm.DBMeasure.append({{"PPhase", 3}, {"PEnergy", 2}, {"PIdentReductRate", 1}});
    QCOMPARE(dm.DBMeasure.current("PPhaseS").toString(), QString::fromUtf16(u"3Ф4П"));
    QCOMPARE(dm.DBMeasure.current("PEnergyS").toString(), QString::fromUtf16(u"Реактивная"));
    QCOMPARE(dm.DBMeasure.current("PIdentReductRateS").toString(),
             QString::fromUtf16(u"оборот/кВт(кВар)*час"));
    for (auto [total, text] : {std::pair{1, u"Годен"}, {2, u"Не годен"}, {0, u"нет данных"}}) {
        dm.DBPositionCH.append({{"PTotal", total}});
        QCOMPARE(dm.DBPositionCH.current("PTotalS").toString(), QString::fromUtf16(text));
    }
}

// A test row inserted through a second connection is not found until Reconnect reloads the data.
void TstTdm::reconnectSeesOtherWriters()
{
    ScratchDatabase scratch;
    auto db = scratch.createOpen();
    TDM dm(*db);
    QVERIFY(dm.DataModuleCreate(nullptr));
    QCOMPARE(dm.ADOTest1()->rowCount(), 0);
    Database other(scratch.config());
    QVERIFY(other.open(nullptr));
    const int test = other.insert("TTest", {{"PNameTable", "new"}});
    QCOMPARE(dm.locateTest(test), -1);
    QString error;
    QVERIFY2(dm.Reconnect(&error), qPrintable(error));
    QCOMPARE(dm.locateTest(test), 0);
}

// No QApplication is needed, since nothing here shows a widget.
QTEST_GUILESS_MAIN(TstTdm)
#include "tst_tdm.moc"
