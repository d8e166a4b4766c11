// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestatements.h"
#include "damagedpage.h"
#include "pagedquerymodel.h"
#include "testdatabase.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::archive;

// A run list longer than several pages, read through the paged model.
class TstPagedQueryModel : public QObject
{
    Q_OBJECT
    static constexpr int kRuns = 3 * PagedQueryModel::kPageSize + 17;
    test::ScratchDatabase m_scratch;
    std::unique_ptr<Database> m_db;
    QList<int> m_runKeys;

    std::unique_ptr<PagedQueryModel> runList()
    {
        auto model = std::make_unique<PagedQueryModel>(*m_db);
        model->setSource({{"\"TMeasure\".\"PIndex\"", "PIndex"},
                          {"\"TMeasure\".\"PDate\"", "PDate"},
                          {"\"TTip\".\"PTip\"", "PTip"}},
                         kRunListFrom, "\"TMeasure\".\"PIndex\"");
        return model;
    }

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        m_db = m_scratch.createOpen();
        int tips[2];
        for (int t = 0; t < 2; ++t)
            tips[t] =
                m_db->insert("TTip", {{"PTip", QString("Тип %1").arg(t)}, {"PIdentificator", "X"}});
        const int test = m_db->insert("TTest", {{"PNameTable", "Т"}});
        const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
        m_db->writeTransaction([&] {
            for (int i = 0; i < kRuns; ++i)
                m_runKeys << m_db->insert("TMeasure", {{"PDate", start.addSecs(3600LL * i)},
                                                       {"PPointerTip", tips[i % 2]},
                                                       {"PPointerTest", test}});
        });
    }

    void readsEveryRowInKeyOrderAcrossPages()
    {
        auto model = runList();
        model->select();
        // Opening reads one page; the rest is counted once a view scrolls on.
        QCOMPARE(model->rowCount(), PagedQueryModel::kPageSize);
        QVERIFY(model->canFetchMore());
        model->fetchMore();
        QVERIFY(!model->canFetchMore());
        QCOMPARE(model->rowCount(), kRuns);
        QAbstractItemModelTester tester(model.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int row : {0, PagedQueryModel::kPageSize - 1, PagedQueryModel::kPageSize, kRuns - 1})
            QCOMPARE(model->value(row, "PIndex").toInt(), m_runKeys[row]);
        QCOMPARE(model->value(1, "PTip").toString(), QString("Тип 1"));
    }

    void keepsOnlyTheRecentPages()
    {
        auto model = runList();
        model->select();
        model->fetchAll();
        // Reading every row keeps the memory bounded: early pages are dropped
        // and read again when asked for.
        for (int row = 0; row < kRuns; ++row)
            model->value(row, "PIndex");
        QCOMPARE(model->value(0, "PIndex").toInt(), m_runKeys.first());
    }

    void sortsAndFiltersWithBoundValues()
    {
        auto model = runList();
        model->select();
        model->sort(model->fieldIndex("PDate"), Qt::DescendingOrder);
        model->fetchAll();
        QCOMPARE(model->value(0, "PIndex").toInt(), m_runKeys.last());
        QCOMPARE(model->value(kRuns - 1, "PIndex").toInt(), m_runKeys.first());

        model->setOrder({});
        // A value with quotes is data, not SQL.
        model->setCondition("\"TTip\".\"PTip\" = ?", {QString("Тип 1' OR '1'='1")});
        model->select();
        QCOMPARE(model->rowCount(), 0);
        model->setCondition("\"TTip\".\"PTip\" = ?", {QString("Тип 0")});
        model->select();
        model->fetchAll();
        QCOMPARE(model->rowCount(), (kRuns + 1) / 2);
        QCOMPARE(model->value(1, "PIndex").toInt(), m_runKeys[2]);
    }

    void theCheapCountAgreesWithTheJoin()
    {
        auto model = runList();
        model->setUnfilteredCount(kRunListCount);
        model->select();
        model->fetchAll();
        auto joined = runList();
        joined->select();
        joined->fetchAll();
        QCOMPARE(model->rowCount(), joined->rowCount());
    }

    void findsTheRowOfAKey()
    {
        auto model = runList();
        model->select();
        const int far = kRuns - 5;
        QCOMPARE(model->rowOfKey(m_runKeys[far]), far);
        QCOMPARE(model->rowOfKey(-1), -1);
    }

    void showsRowsAddedByOthersAfterSelect()
    {
        auto model = runList();
        model->select();
        model->fetchAll();
        const int before = model->rowCount();
        const QVariant tip = model->value(0, "PIndex");
        Database other(m_db->config());
        QString error;
        QVERIFY2(other.open(&error), qPrintable(error));
        QSqlQuery q = other.exec("SELECT \"PPointerTip\", \"PPointerTest\" FROM \"TMeasure\"");
        QVERIFY(q.next());
        other.insert("TMeasure", {{"PDate", QDateTime::currentDateTime()},
                                  {"PPointerTip", q.value(0)},
                                  {"PPointerTest", q.value(1)}});
        QCOMPARE(model->rowCount(), before);
        model->select();
        model->fetchAll();
        QCOMPARE(model->rowCount(), before + 1);
        Q_UNUSED(tip);
    }

    // A damaged page met while a view scrolls: the cells show nothing, the
    // failure is reported once, through the event loop (never inside the
    // view's painting), and the page is not read again until the next
    // select.
    void aDamagedPageIsReportedOnceThroughTheEventLoop()
    {
        if (test::backendUnderTest() != schema::Backend::SQLite)
            QSKIP("pages of a file are SQLite's");
        test::ScratchDatabase scratch;
        {
            std::unique_ptr<Database> db = scratch.createOpen();
            const int tip = db->insert("TTip", {{"PTip", "Т"}, {"PIdentificator", "X"}});
            const int test = db->insert("TTest", {{"PNameTable", "Т"}});
            db->writeTransaction([&] {
                for (int i = 0; i < kRuns; ++i)
                    db->insert("TMeasure", {{"PDate", QDateTime(QDate(2020, 1, 1), QTime(8, 0))},
                                            {"PPointerTip", tip},
                                            {"PPointerTest", test}});
            });
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        QVERIFY(test::zeroPage(scratch.config().sqliteFile, "TMeasure", test::TreePage::LastLeaf));
        Database db(scratch.config());
        QVERIFY(db.open(nullptr));
        PagedQueryModel model(db);
        model.setSource({{"\"PIndex\"", "PIndex"}}, "\"TMeasure\"", "\"PIndex\"");
        QSignalSpy failed(&model, &PagedQueryModel::readFailed);
        model.select();
        model.fetchAll();
        QCOMPARE(failed.size(), 0);
        QCOMPARE(model.rowCount(), kRuns);
        QVERIFY(model.value(0, "PIndex").isValid());

        QVERIFY(!model.value(kRuns - 1, "PIndex").isValid());
        QVERIFY(!model.value(kRuns - 2, "PIndex").isValid());
        QCOMPARE(failed.size(), 0);
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains("the archive is damaged"));
        QVERIFY(!model.value(kRuns - 1, "PIndex").isValid());
        QCoreApplication::processEvents();
        QCOMPARE(failed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstPagedQueryModel)
#include "tst_pagedquerymodel.moc"
