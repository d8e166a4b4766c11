// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestatements.h"
#include "ruletablemodel.h"
#include "testdatabase.h"
#include "validationrules.h"

#include <QAbstractItemModelTester>
#include <QSqlError>
#include <QSqlRecord>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::archive;

namespace
{
// Returns a TTip row with every field non-empty and non-zero. Each tipRule row then changes a
// single field, and that field alone decides the verdict.
QVariantMap type(const QString &name, const QString &ident)
{
    return {{"PTip", name},          {"PIdentificator", ident},
            {"PMaker", "Завод"},     {"PClassT", 1.0},
            {"PUnom", 230.0},        {"PInom", 5.0},
            {"PReductRate", 1600.0}, {"PIdentReductRate", 1},
            {"PPhase", 3},           {"PEnergy", 1},
            {"PImax", 60.0}};
}
} // namespace

class TstValidationRules : public QObject
{
    Q_OBJECT
    test::ScratchDatabase m_scratch;
    std::unique_ptr<Database> m_db;
    // m_testKey gets points 1 and 7 and m_emptyTestKey gets none; the pointRule rows depend on
    // this difference.
    int m_testKey = 0;
    int m_emptyTestKey = 0;
    // The stored type whose own key lets tipRule check an unchanged existing row.
    int m_typeKey = 0;

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        m_db = m_scratch.createOpen();
        // The designation holds both a double quote and an apostrophe, so the duplicate lookup
        // must match them literally.
        m_typeKey = m_db->insert("TTip", type("ЭМС-101", "A\"1'"));
        m_testKey = m_db->insert("TTest", {{"PNameTable", "Поверка"}});
        m_emptyTestKey = m_db->insert("TTest", {{"PNameTable", "Пустой"}});
        // Numbers 1 and 7 leave a gap, so "the highest plus one" gives 8 and not 3.
        for (int n : {1, 7})
            m_db->insert("TTestPoint", {{"PSecIndex", m_testKey}, {"PNumPoint", n}});
    }

    void tipRule_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("asNew");
        QTest::addColumn<QString>("message");
        // An empty message stands for acceptance, as tipRule compares accepted with
        // message.isEmpty().
        QTest::newRow("complete new type") << "PIdentificator" << QVariant("B2") << true << "";
        // Rows here show that an empty string, a null and a numeric zero each count as an unfilled
        // field.
        QTest::newRow("empty maker") << "PMaker" << QVariant("") << true << kFillAllFields;
        QTest::newRow("null class") << "PClassT" << QVariant() << true << kFillAllFields;
        QTest::newRow("zero max current") << "PImax" << QVariant(0.0) << true << kFillAllFields;
        QTest::newRow("zero phase code") << "PPhase" << QVariant(0) << true << kFillAllFields;
        QTest::newRow("same name and designation (quotes)")
            << "PIdentificator" << QVariant("A\"1'") << true << kDuplicateType;
        // Passing the stored type's own key keeps it from counting as its own duplicate.
        QTest::newRow("the stored type itself, unchanged")
            << "PIdentificator" << QVariant("A\"1'") << false << "";
        QTest::newRow("same name, other designation")
            << "PIdentificator" << QVariant("A\"2'") << true << "";
    }
    void tipRule()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(bool, asNew);
        QFETCH(QString, message);
        QVariantMap row = type("ЭМС-101", "A\"1'");
        row[field] = value;
        // Key 0 marks a row that is not stored yet.
        const RuleVerdict v = checkTip(*m_db, row, asNew ? 0 : m_typeKey);
        QCOMPARE(v.accepted, message.isEmpty());
        QCOMPARE(v.message, message);
        // The box is checked only on refusal, where it must be Information.
        if (!v.accepted)
            QCOMPARE(v.box, RuleVerdict::Box::Information);
    }

    void testRule()
    {
        QCOMPARE(checkTest({{"PNameTable", ""}}).message, kNeedTestName);
        // A null name gets the Plain box, unlike the Information box of tipRule.
        QCOMPARE(checkTest({{"PNameTable", QVariant()}}).box, RuleVerdict::Box::Plain);
        QVERIFY(checkTest({{"PNameTable", "Т\"1"}}).accepted);
    }

    void pointRule_data()
    {
        QTest::addColumn<QVariantMap>("typed");
        QTest::addColumn<bool>("inEmptyTest");
        // An empty map marks an expected refusal. Otherwise each entry is a value the typed row
        // must hold afterwards, because checkTestPoint corrects the row in place.
        QTest::addColumn<QVariantMap>("stored"); // empty: refused
        // 150 is clamped to 120 and 1500 to 1000.
        QTest::newRow("clamped percentages")
            << QVariantMap{{"PNumPoint", 2},
                           {"PPersentU", 150},
                           {"PPersentI", 1500.0},
                           {"PKM", 1.0},
                           {"PLC", 0}}
            << false << QVariantMap{{"PNumPoint", 2}, {"PPersentU", 120}, {"PPersentI", 1000.0}};
        // Number 0 takes the test's highest number plus one: 7 + 1 = 8.
        QTest::newRow("number 0 follows the highest") << QVariantMap{{"PNumPoint", 0}, {"PKM", 1.0}}
                                                      << false << QVariantMap{{"PNumPoint", 8}};
        // A null number in a test without points becomes 1.
        QTest::newRow("first point of an empty test")
            << QVariantMap{{"PNumPoint", QVariant()}, {"PKM", 1.0}} << true
            << QVariantMap{{"PNumPoint", 1}};
        // By the row names, PLC 0, 1 and 2 stand for the loads *, L and C; here KM 0.5 with load *
        // turns PLC to 1.
        QTest::newRow("0.5 with load * becomes L")
            << QVariantMap{{"PNumPoint", 3}, {"PKM", 0.5}, {"PLC", 0}} << false
            << QVariantMap{{"PLC", 1}};
        QTest::newRow("-1 with load C becomes *")
            << QVariantMap{{"PNumPoint", 3}, {"PKM", -1.0}, {"PLC", 2}} << false
            << QVariantMap{{"PLC", 0}};
        QTest::newRow("power factor 0 becomes 1")
            << QVariantMap{{"PNumPoint", 3}, {"PKM", 0.0}, {"PLC", 1}} << false
            << QVariantMap{{"PKM", 1.0}, {"PLC", 0}};
        QTest::newRow("number taken in the same test")
            << QVariantMap{{"PNumPoint", 7}, {"PKM", 1.0}} << false << QVariantMap{};
        // Numbers only need to be unique within one test, so 7 passes in the empty test.
        QTest::newRow("number taken only in another test")
            << QVariantMap{{"PNumPoint", 7}, {"PKM", 1.0}} << true << QVariantMap{{"PNumPoint", 7}};
    }
    void pointRule()
    {
        QFETCH(QVariantMap, typed);
        QFETCH(bool, inEmptyTest);
        QFETCH(QVariantMap, stored);
        const RuleVerdict v =
            checkTestPoint(*m_db, typed, inEmptyTest ? m_emptyTestKey : m_testKey, 0);
        QCOMPARE(v.accepted, !stored.isEmpty());
        if (!v.accepted) {
            QCOMPARE(v.message, kDuplicatePointNumber);
            return;
        }
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QCOMPARE(typed.value(it.key()).toDouble(), it.value().toDouble());
    }

    // The rules hold for whatever stores through the model: a refused row
    // keeps its typed values and nothing reaches the table; a corrected one
    // is stored corrected.
    void modelStoresThroughTheRules()
    {
        RuleTableModel points(*m_db, "TTestPoint");
        // The tester watches the model's signals and indexes throughout the edits below and
        // reports through QtTest.
        QAbstractItemModelTester tester(&points,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The rule takes the test key from the row itself, which setInsertDefaults fills for new
        // rows.
        points.setRule([this](QVariantMap &row, int key) {
            return checkTestPoint(*m_db, row, row.value("PSecIndex").toInt(), key);
        });
        QList<RuleVerdict> refused;
        points.setRefusalHandler([&](const RuleVerdict &v) { refused << v; });
        points.setInsertDefaults({{"PSecIndex", m_testKey}});
        // The filter limits the model to m_testKey's points, so rowCount starts from them.
        points.setFilter(QStringLiteral("\"PSecIndex\" = %1").arg(m_testKey));
        QVERIFY(points.select());
        const int before = points.rowCount();

        QVERIFY(points.insertRow(before));
        points.setData(points.index(before, points.fieldIndex("PNumPoint")), 7);
        // Number 7 already exists in this test, so post fails and the handler receives the
        // refusal.
        QVERIFY(!points.post());
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().message, kDuplicatePointNumber);
        QCOMPARE(points.rowCount(), before + 1);
        QCOMPARE(points.data(points.index(before, points.fieldIndex("PNumPoint"))).toInt(), 7);

        // The same row is retried: 0 should become 8 and 150 should become 120.
        points.setData(points.index(before, points.fieldIndex("PNumPoint")), 0);
        points.setData(points.index(before, points.fieldIndex("PPersentU")), 150);
        QVERIFY2(points.post(), qPrintable(points.lastError().text()));
        // Ordering by number descending puts the new point first, since 8 exceeds the stored 1 and
        // 7.
        QSqlQuery q = m_db->exec("SELECT \"PNumPoint\", \"PPersentU\", \"PKM\" FROM \"TTestPoint\" "
                                 "WHERE \"PSecIndex\" = ? ORDER BY \"PNumPoint\" DESC",
                                 {m_testKey});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 8);
        QCOMPARE(q.value(1).toInt(), 120);
        QCOMPARE(q.value(2).toDouble(), 1.0);
    }

    void typeWithQuotesIsStoredAndFound()
    {
        RuleTableModel tips(*m_db, "TTip");
        tips.setRule([this](QVariantMap &row, int key) { return checkTip(*m_db, row, key); });
        QVERIFY(tips.select());
        const int row = tips.rowCount();
        QVERIFY(tips.insertRow(row));
        // Double quotes in the name and an apostrophe in the designation test that both kinds
        // survive the store and the lookup.
        const QVariantMap values = type("Меркурий \"230\"", "ART'-01");
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            tips.setData(tips.index(row, tips.fieldIndex(it.key())), it.value());
        QVERIFY2(tips.post(), qPrintable(tips.lastError().text()));
        // Exactly one key proves the quoted values were stored as typed and found again.
        QCOMPARE(tipKeysNamed(*m_db, "Меркурий \"230\"", "ART'-01").size(), 1);
        // Storing it again unchanged passes; a second one is refused.
        QVERIFY(tips.insertRow(tips.rowCount()));
        const int second = tips.rowCount() - 1;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            tips.setData(tips.index(second, tips.fieldIndex(it.key())), it.value());
        QVERIFY(!tips.post());
        // The refusal message is what the model reports as its last error.
        QCOMPARE(tips.lastError().text(), kDuplicateType);
    }
};

QTEST_GUILESS_MAIN(TstValidationRules)
#include "tst_validationrules.moc"
