// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivefixture.h"
#include "archivetree.h"
#include "damagedpage.h"
#include "testdatabase.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::archive;

// The reports tree over the archive, as Qt's views drive it.
class TstArchiveTree : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { OSTREV_REQUIRE_BACKEND(); }

    void holdsTheModelContractThroughReadsAndTicks()
    {
        test::ScratchDatabase scratch;
        std::unique_ptr<Database> db = scratch.createOpen(true);
        test::ArchiveFixture fixture(*db);
        ArchiveTreeModel tree(*db);
        QVERIFY(!tree.canFetchMore({})); // nothing is read before the first reload
        tree.reload();
        // Attached after the first page: the tester asks for more rows from
        // inside its own reset handler, where no model may insert.
        QAbstractItemModelTester tester(&tree,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(tree.rowCount(), 5);
        const QModelIndex first = tree.index(0, 0);
        tree.fetchMore(first);
        QVERIFY(tree.rowCount(first) > 0);
        QVERIFY(tree.setData(first, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(tree.isTicked(tree.index(0, 0, first)));
        tree.tickAll(true);
        const TreeSelection all = tree.selection();
        QCOMPARE(all.runs.size(), 5);
        QCOMPARE(all.seats.size(), fixture.seats.size());
        tree.tickAll(false);
        QVERIFY(tree.selection().isEmpty());
    }

    // A damaged page further into the runs: the first page reads, the view's
    // next fetch meets the damage. The view gets no exception, the operator
    // gets the reason once, and the tree keeps what it read.
    void aDamagedLaterPageIsReportedNotThrown()
    {
        if (test::backendUnderTest() != schema::Backend::SQLite)
            QSKIP("pages of a file are SQLite's");
        test::ScratchDatabase scratch;
        const int runs = ArchiveTreeModel::kPageSize + 100; // besides the fixture's five
        {
            std::unique_ptr<Database> db = scratch.createOpen(true);
            const test::ArchiveFixture fixture(*db);
            const int tip = fixture.tips.first();
            const int testKey = fixture.tests.first();
            const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
            db->writeTransaction([&] {
                for (int i = 0; i < runs; ++i) {
                    const int run = db->insert("TMeasure", {{"PDate", start.addSecs(60 * i)},
                                                            {"PPointerTip", tip},
                                                            {"PPointerTest", testKey}});
                    const int seat = db->insert(
                        "TPositionCH", {{"PSecIndex", run}, {"PPositionCh", 1}, {"PNumber", "1"}});
                    db->insert("TResult", {{"PSecIndex", seat}, {"PPointNumber", 1}});
                }
            });
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        // The runs added last sit on the table's last leaf.
        QVERIFY(test::zeroPage(scratch.config().sqliteFile, "TMeasure", test::TreePage::LastLeaf));

        Database db(scratch.config());
        QVERIFY(db.open(nullptr));
        ArchiveTreeModel tree(db);
        QSignalSpy failed(&tree, &ArchiveTreeModel::readFailed);
        tree.reload();
        QCOMPARE(tree.rowCount(), ArchiveTreeModel::kPageSize);
        QVERIFY(tree.canFetchMore({}));
        QVERIFY_THROWS_NO_EXCEPTION(tree.fetchMore({}));
        QCOMPARE(failed.size(), 0); // through the event loop, not inside the view
        QVERIFY(!tree.canFetchMore({}));
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains("the archive is damaged"));
        QCOMPARE(tree.rowCount(), ArchiveTreeModel::kPageSize);
    }
};

QTEST_MAIN(TstArchiveTree)
#include "tst_archivetree.moc"
