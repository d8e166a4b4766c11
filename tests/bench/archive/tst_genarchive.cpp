// SPDX-License-Identifier: GPL-3.0-or-later
// The generated archives must be ones the programs can work on: every row
// has its parent (the bulk writers run without key checks), verdicts agree
// with the stored errors, and the stand's next save gets fresh keys.
#include "archiveplan.h"
#include "archivetarget.h"
#include "database.h"
#include "fill.h"
#include "testdatabase.h"

#include <QTest>

using namespace ostrev;
using namespace ostrev::bench;
using namespace ostrev::test;

// init runs OSTREV_REQUIRE_BACKEND before every test function, so both tests depend on a
// configured database backend.
class TstGenArchive : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void init() { OSTREV_REQUIRE_BACKEND(); }
    void generatedArchiveHoldsTogether();
    void connectionWords_data();
    void connectionWords();
};

namespace
{

// Every expected row count below is derived from this number of runs.
constexpr long long kRuns = 400;

// generate creates and opens a scratch database and adds reference data dated 2026-06-30. On
// PostgreSQL it fills the tables through that open connection. On SQLite it closes the connection,
// fills the file directly, and then opens a new Database on the same configuration, throwing
// DatabaseError if that fails.
std::unique_ptr<Database> generate(ScratchDatabase &scratch)
{
    auto db = scratch.createOpen();
    const ArchivePlan plan = addReferenceData(*db, QDate(2026, 6, 30));
    Progress progress(kRuns);
    const FillOptions options{kRuns, 7};
    if (db->backend() == schema::Backend::PostgreSQL) {
        fillPostgres(*db, plan, options, progress);
        return db;
    }
    // The connection is closed before fillSqlite writes the file; the fresh connection opened
    // afterwards sees the written rows.
    db->close();
    fillSqlite(scratch.config().sqliteFile, plan, options, progress);
    db = std::make_unique<Database>(scratch.config());
    QString error;
    if (!db->open(&error))
        throw DatabaseError(error);
    return db;
}

long long number(Database &db, const QString &sql)
{
    QSqlQuery q = db.exec(sql);
    // When there is no row, -1 is returned, which no count can equal, so the comparison fails
    // instead of passing silently.
    return q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

void TstGenArchive::generatedArchiveHoldsTogether()
{
    ScratchDatabase scratch;
    auto db = generate(scratch);
    Database &d = *db;

    // With 400 runs the expected totals are 400 runs, 400 × kSeatsPerRun seats, and that figure ×
    // kPointsPerTest results.
    QCOMPARE(number(d, "SELECT COUNT(*) FROM \"TMeasure\""), kRuns);
    QCOMPARE(number(d, "SELECT COUNT(*) FROM \"TPositionCH\""), kRuns * kSeatsPerRun);
    QCOMPARE(number(d, "SELECT COUNT(*) FROM \"TResult\""), kRuns * kSeatsPerRun * kPointsPerTest);

    // Orphans of each link.
    QCOMPARE(number(d, "SELECT COUNT(*) FROM \"TMeasure\" m LEFT JOIN \"TTip\" t ON t.\"PIndex\" "
                       "= m.\"PPointerTip\" LEFT JOIN \"TTest\" s ON s.\"PIndex\" = "
                       "m.\"PPointerTest\" WHERE t.\"PIndex\" IS NULL OR s.\"PIndex\" IS NULL"),
             0);
    // Each seat must point to an existing run through PSecIndex.
    QCOMPARE(number(d, "SELECT COUNT(*) FROM \"TPositionCH\" c LEFT JOIN \"TMeasure\" m ON "
                       "m.\"PIndex\" = c.\"PSecIndex\" WHERE m.\"PIndex\" IS NULL"),
             0);
    // Each result must point to an existing seat in the same way.
    QCOMPARE(number(d, "SELECT COUNT(*) FROM \"TResult\" r LEFT JOIN \"TPositionCH\" c ON "
                       "c.\"PIndex\" = r.\"PSecIndex\" WHERE c.\"PIndex\" IS NULL"),
             0);

    // A "не годен" seat has exactly one point outside its limits, any other
    // seat none; and there are such seats at all.
    QCOMPARE(number(d, "SELECT COUNT(*) FROM \"TPositionCH\" c WHERE (SELECT COUNT(*) FROM "
                       "\"TResult\" r WHERE r.\"PSecIndex\" = c.\"PIndex\" AND (r.\"PMeasure\" > "
                       "r.\"PMeasureMax\" OR r.\"PMeasure\" < r.\"PMeasureMin\")) <> CASE WHEN "
                       "c.\"PTotal\" = 2 THEN 1 ELSE 0 END"),
             0);
    QVERIFY(number(d, "SELECT COUNT(*) FROM \"TPositionCH\" WHERE \"PTotal\" = 2") > 0);

    // Key order is date order, as in an archive that grew run by run.
    QCOMPARE(number(d, "SELECT COUNT(*) FROM \"TMeasure\" a JOIN \"TMeasure\" b ON b.\"PIndex\" "
                       "= a.\"PIndex\" + 1 WHERE b.\"PDate\" < a.\"PDate\""),
             0);
    QSqlQuery dates = d.exec("SELECT \"PDate\" FROM \"TMeasure\" ORDER BY \"PIndex\"");
    QVERIFY(dates.next());
    // The run with the lowest key is dated ten years before the date given to addReferenceData.
    QCOMPARE(dates.value(0).toDateTime(), QDateTime(QDate(2016, 6, 30), QTime(8, 0)));

    // The stand's next save continues after the generated keys.
    d.writeTransaction([&] {
        // insert returns the new key, so after 400 bulk-written runs the next run must get 401;
        // this shows that key generation continues past the rows written in bulk.
        const int run = d.insert(
            "TMeasure",
            {{"PDate", QDateTime::currentDateTime()}, {"PPointerTip", 1}, {"PPointerTest", 1}});
        QCOMPARE(static_cast<long long>(run), kRuns + 1);
        const int seat =
            d.insert("TPositionCH",
                     {{"PSecIndex", run}, {"PPositionCh", 1}, {"PNumber", "1"}, {"PTotal", 1}});
        // The same holds one level down: 400 × kSeatsPerRun + 1 for the next seat.
        QCOMPARE(static_cast<long long>(seat), kRuns * kSeatsPerRun + 1);
        const int result = d.insert("TResult", {{"PSecIndex", seat}, {"PPointNumber", 1}});
        QCOMPARE(static_cast<long long>(result), kRuns * kSeatsPerRun * kPointsPerTest + 1);
    });

    // After the SQLite file is reopened, it must be in WAL journal mode.
    if (d.backend() == schema::Backend::SQLite) {
        QSqlQuery mode = d.exec("PRAGMA journal_mode");
        QVERIFY(mode.next());
        QCOMPARE(mode.value(0).toString(), QString("wal"));
    }
}

// Each row gives the connection words passed to postgresTarget, whether they are accepted, and
// either the expected describe() text or a part of the refusal.
void TstGenArchive::connectionWords_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("described"); // or a part of the refusal

    QTest::newRow("one word") << QStringList{"host=db.lab port=5433 user=stand dbname=arch"} << true
                              << "postgresql://stand@db.lab:5433/arch";
    // When no port is given, the description shows 5432, the default PostgreSQL port.
    QTest::newRow("several words") << QStringList{"host=db.lab", "user=stand", "dbname=arch"}
                                   << true << "postgresql://stand@db.lab:5432/arch";
    // A password in the words is refused, and the refusal points to PGPASSWORD instead.
    QTest::newRow("password") << QStringList{"host=x password=s3cret"} << false << "PGPASSWORD";
    QTest::newRow("unknown key") << QStringList{"hostaddr=1.2.3.4"} << false << "hostaddr";
    QTest::newRow("bad port") << QStringList{"port=54x"} << false << "54x";
    QTest::newRow("no value") << QStringList{"host="} << false << "key=value";
}

void TstGenArchive::connectionWords()
{
    QFETCH(QStringList, words);
    QFETCH(bool, accepted);
    QFETCH(QString, described);
    QString error;
    const auto config = postgresTarget(words, &error);
    QCOMPARE(config.has_value(), accepted);
    if (accepted) {
        QCOMPARE(config->describe(), described);
    } else {
        QVERIFY2(error.contains(described), qPrintable(error));
        // The refusal must never echo the password value that was typed.
        QVERIFY(!error.contains("s3cret"));
    }
}

QTEST_GUILESS_MAIN(TstGenArchive)
#include "tst_genarchive.moc"
