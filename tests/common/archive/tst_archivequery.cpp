// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivefixture.h"
#include "archivequery.h"
#include "backgroundselect.h"
#include "pagedquerymodel.h"
#include "testdatabase.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::archive;
using F = QueryField;
using Range = QueryChoice::Range;

// The declaration lets QueryChoice be a column type in QTest data tables and be carried in a
// QVariant.
Q_DECLARE_METATYPE(ostrev::archive::QueryChoice)

namespace
{

// fields returns a choice with only the listed fields ticked and no condition set.
QueryChoice fields(std::initializer_list<F> ticked)
{
    QueryChoice c;
    for (F f : ticked)
        c.set(f);
    return c;
}

// The three queries the operators' handbook shows as examples.
QueryChoice datedResults()
{
    // The date condition includes its boundary day, as the ">=" in the expected statement text
    // shows.
    QueryChoice c = fields({F::Date, F::Tip, F::Number, F::Measure});
    c.byDate = true;
    c.dateRange = Range::Above;
    c.dateAbove = QDate(2005, 1, 1);
    return c;
}

QueryChoice runsWithTypeAndTest()
{
    return fields({F::Date, F::Tip, F::Identificator, F::Test});
}

QueryChoice meterErrorsWithin()
{
    // The condition covers serial number 123456 and errors from -0.5 to 0.5, with both bounds
    // included.
    QueryChoice c = fields({F::Number, F::PointNumber, F::Measure});
    c.byNumber = true;
    c.number = QStringLiteral("123456");
    c.byError = true;
    c.errorRange = Range::Between;
    c.errorFrom = QStringLiteral("-0.5");
    c.errorTo = QStringLiteral("0.5");
    return c;
}

// A row as text: dates to the minute, numbers in their shortest form.
QString rowText(const QList<QVariant> &row)
{
    QStringList cells;
    for (const QVariant &v : row) {
        // The pattern is compiled once and matches text such as "2005-03-10T12:00:00", so dates
        // that a backend returns as strings are also shown to the minute.
        static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT"));
        // A double is written through QString::number with six significant digits, so
        // 0.6000000000000001 is shown as "0.6".
        if (v.typeId() == QMetaType::QDateTime || stamp.match(v.toString()).hasMatch())
            cells << v.toDateTime().toString("yyyy-MM-dd hh:mm");
        else if (v.typeId() == QMetaType::Double)
            cells << QString::number(v.toDouble());
        else
            cells << v.toString();
    }
    return cells.join(" | ");
}

// allRows reads only as many rows as rowCount reports at the moment of the call, using the display
// role of every column.
QStringList allRows(PagedQueryModel &model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QList<QVariant> row;
        for (int c = 0; c < model.columnCount(); ++c)
            row << model.data(model.index(r, c));
        rows << rowText(row);
    }
    return rows;
}

} // namespace

// All test functions share one scratch database and one fixture, both created once in
// initTestCase.
class TstArchiveQuery : public QObject
{
    Q_OBJECT
    test::ScratchDatabase m_scratch;
    // Members are destroyed in reverse order, so the fixture goes before the database it was built
    // on, and the database before the scratch space that holds it.
    std::unique_ptr<Database> m_db;
    std::unique_ptr<test::ArchiveFixture> m_fixture;

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        m_db = m_scratch.createOpen();
        m_fixture = std::make_unique<test::ArchiveFixture>(*m_db);
    }

    // The expected texts are compared character for character, including the leading space, the
    // doubled spaces and the missing spaces before some joins.
    void rendersTheStatementText_data()
    {
        QTest::addColumn<QueryChoice>("choice");
        QTest::addColumn<QString>("text");
        QTest::newRow("results after a date")
            << datedResults()
            << " Select TMeasure.PDate ,TTip.PTip ,TPositionCH.PNumber ,TResult.PMeasure  From "
               "(TMeasure INNER JOIN TPositionCH ON TMeasure.PIndex = TPositionCH.PSecIndex)INNER "
               "JOIN TResult ON (TPositionCH.PIndex = TResult.PSecIndex),TTip  Where "
               "(TMeasure.PDate >= DateValue(\"01.01.2005\")) and (TMeasure.PPointerTip = "
               "TTip.PIndex)";
        // With no result field ticked, the statement is DISTINCT, uses plain comma joins, and puts
        // the links in Where.
        QTest::newRow("distinct runs, joins only")
            << runsWithTypeAndTest()
            << " Select  DISTINCT TMeasure.PDate ,TTip.PTip ,TTip.PIdentificator ,TTest.PNameTable "
               " From TMeasure ,TTip ,TTest  Where (TMeasure.PPointerTip = TTip.PIndex) and "
               "(TMeasure.PPointerTest=TTest.PIndex)";
        QTest::newRow("a meter's errors in a range")
            << meterErrorsWithin()
            << " Select TPositionCH.PNumber ,TResult.PPointNumber ,TResult.PMeasure  From "
               "(TPositionCH INNER JOIN TResult ON TPositionCH.PIndex = TResult.PSecIndex) Where "
               "((TResult.PMeasure >=-0.5) and (TResult.PMeasure <= 0.5)) and "
               "(TPositionCh.PNumber = \"123456\")";
        // A date field alone keeps the trailing space after the source and has no Where clause.
        QTest::newRow("date alone: no condition, nothing after the source")
            << fields({F::Date}) << " Select  DISTINCT TMeasure.PDate  From TMeasure ";
        QueryChoice failed = fields({F::Number, F::Total});
        failed.byTotal = true;
        failed.total = 2;
        QTest::newRow("failed meters")
            << failed
            << " Select  DISTINCT TPositionCH.PNumber ,TPositionCH.PTotal  From TPositionCH Where "
               "(TPositionCh.PTotal =2)";
        QueryChoice everything;
        // Filling the array ticks every field, in the order the expected Select lists them.
        everything.fields.fill(true);
        everything.byDate = true;
        everything.dateRange = Range::Between;
        everything.dateFrom = QDate(2004, 2, 3);
        everything.dateTo = QDate(2005, 12, 31);
        everything.byTip = true;
        everything.tipShown = "СЕ301";
        // Only the key 7 reaches the statement; the shown type name does not appear in it.
        everything.tipKey = 7;
        QTest::newRow("every field, a date range and a type")
            << everything
            << " Select TMeasure.PDate ,TTip.PTip ,TTip.PIdentificator ,TTest.PNameTable "
               ",TPositionCH.PPositionCH ,TPositionCH.PNumber ,TPositionCH.PTotal "
               ",TResult.PPointNumber ,TResult.PPersentU ,TResult.PPhaseUA,TResult.PPhaseUB, "
               "TResult.PPhaseUC ,TResult.PPersentI ,TResult.PPhaseIA, TResult.PPhaseIB, "
               "TResult.PPhaseIC ,TResult.PKM ,TResult.PMeasure ,TResult.PSKOMeasure "
               ",TResult.PCountMeasure ,TResult.PMeasureMax ,TResult.PMeasureMin  From (TMeasure "
               "INNER JOIN TPositionCH ON TMeasure.PIndex = TPositionCH.PSecIndex)INNER JOIN "
               "TResult ON (TPositionCH.PIndex = TResult.PSecIndex),TTip ,TTest  Where "
               "((TMeasure.PDate >= DateValue(\"03.02.2004\")) and (TMeasure.PDate <= "
               "DateValue(\"31.12.2005\"))) and (TMeasure.PPointerTip = 7) and "
               "(TMeasure.PPointerTip = TTip.PIndex) and (TMeasure.PPointerTest=TTest.PIndex)";
    }
    void rendersTheStatementText()
    {
        QFETCH(QueryChoice, choice);
        QFETCH(QString, text);
        const ArchiveQuery::Build b = ArchiveQuery::build(choice);
        QCOMPARE(b.outcome, ArchiveQuery::Outcome::Built);
        QCOMPARE(b.query.text(), text);
        // The statement splits exactly at " From ", so the select part and the from part put
        // together give back the whole text.
        QCOMPARE(b.query.selectPart() + b.query.fromPart(), text);
        QVERIFY(b.query.fromPart().startsWith(" From "));
    }

    void stopsWithoutAStatement_data()
    {
        QTest::addColumn<QueryChoice>("choice");
        QTest::addColumn<ArchiveQuery::Outcome>("outcome");
        // A default-constructed choice has no field ticked.
        QTest::newRow("no field") << QueryChoice() << ArchiveQuery::Outcome::NoField;
        QueryChoice c = fields({F::Measure});
        c.byError = true;
        c.errorBelow.clear();
        QTest::newRow("empty error value") << c << ArchiveQuery::Outcome::Stopped;
        // The choice `c` is reused, so each following row keeps the earlier settings, including
        // byError, and changes only the error values.
        c.errorRange = Range::Between;
        c.errorFrom = "1";
        c.errorTo = "0.5";
        QTest::newRow("reversed range") << c << ArchiveQuery::Outcome::Stopped;
        c.errorTo.clear();
        // The range keeps errorFrom "1" but has no end, which also stops the build.
        QTest::newRow("range without its end") << c << ArchiveQuery::Outcome::Stopped;
        QueryChoice tip = fields({F::Tip});
        tip.byTip = true;
        QTest::newRow("type condition without a type") << tip << ArchiveQuery::Outcome::NoTip;
        QueryChoice number = fields({F::Number});
        number.byNumber = true;
        QTest::newRow("number condition without a number")
            << number << ArchiveQuery::Outcome::NoNumber;
    }
    void stopsWithoutAStatement()
    {
        QFETCH(QueryChoice, choice);
        QFETCH(ArchiveQuery::Outcome, outcome);
        const ArchiveQuery::Build b = ArchiveQuery::build(choice);
        QCOMPARE(b.outcome, outcome);
        // The columns are decided whatever stops the build.
        if (outcome != ArchiveQuery::Outcome::NoField)
            QVERIFY(!b.shownColumns.isEmpty());
    }

    // Values that are not numbers still build, and their text shows them as typed; invalidValue
    // marks them, and the SQL never contains them.
    void aValueThatIsNoNumberIsNeverPartOfTheStatement_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("runnable");
        QTest::newRow("minus alone") << "-" << false;
        QTest::newRow("point alone") << "." << false;
        QTest::newRow("two minus signs") << "--1" << false;
        QTest::newRow("negative") << "-0.25" << true;
        QTest::newRow("trailing point") << "1." << true;
    }
    void aValueThatIsNoNumberIsNeverPartOfTheStatement()
    {
        QFETCH(QString, typed);
        QFETCH(bool, runnable);
        QueryChoice c = fields({F::Measure});
        c.byError = true;
        c.errorRange = Range::Above;
        c.errorAbove = typed;
        const ArchiveQuery::Build b = ArchiveQuery::build(c);
        QCOMPARE(b.outcome, ArchiveQuery::Outcome::Built);
        QVERIFY(b.query.text().endsWith("(TResult.PMeasure > " + typed + ")"));
        // A row is runnable exactly when invalidValue holds nothing.
        QCOMPARE(!b.query.invalidValue().has_value(), runnable);
        const QString sql = b.query.sql(m_db->backend());
        // The statement is the same whatever was typed: the value is bound.
        c.errorAbove = "0";
        // The SQL for "0" equals the SQL for the typed value, because the value is bound to the
        // "?" placeholder and never written into the text.
        QCOMPARE(sql, ArchiveQuery::build(c).query.sql(m_db->backend()));
        QVERIFY(sql.endsWith("> ?"));
    }

    // The expected rows are listed in the order the statements return them from the data that
    // ArchiveFixture writes.
    void examplesReturnTheirRows_data()
    {
        QTest::addColumn<QueryChoice>("choice");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("results after a date, the boundary day included")
            << datedResults()
            << QStringList{"2005-03-10 12:00 | Меркурий 230 | 123456 | -0.5",
                           "2005-03-10 12:00 | Меркурий 230 | 123456 | 0.6",
                           "2006-07-20 09:30 | СЕ301 | 1234 | 0.5",
                           "2005-01-01 00:00 | Меркурий 230 | 99 | 0"};
        QTest::newRow("distinct runs: two equal runs show once")
            << runsWithTypeAndTest()
            << QStringList{"2004-06-01 10:00 | СЕ301 | R33 | Поверка",
                           "2005-01-01 00:00 | Меркурий 230 | ART | Регулировка",
                           "2005-03-10 12:00 | Меркурий 230 | ART | Поверка",
                           "2006-07-20 09:30 | СЕ301 | R33 | Регулировка"};
        QTest::newRow("a meter's errors within a range, bounds included")
            << meterErrorsWithin() << QStringList{"123456 | 2 | 0.2", "123456 | 1 | -0.5"};
        QueryChoice failed = fields({F::Number, F::Total});
        failed.byTotal = true;
        failed.total = 2;
        QTest::newRow("failed meters") << failed << QStringList{"1234 | 2", "555 | 2"};
        QueryChoice before = fields({F::Date});
        before.byDate = true;
        before.dateBelow = QDate(2005, 1, 1);
        // A run dated exactly 2005-01-01 00:00 falls within "up to" that date.
        QTest::newRow("up to a date: its midnight counts")
            << before << QStringList{"2004-06-01 10:00", "2005-01-01 00:00"};
        QueryChoice quoted = fields({F::Number});
        quoted.byNumber = true;
        quoted.number = "1' OR '1'='1";
        // The quoted text is compared as a single serial number, matches none, and so gives no
        // rows.
        QTest::newRow("a number with quotes is a value") << quoted << QStringList{};
    }
    void examplesReturnTheirRows()
    {
        QFETCH(QueryChoice, choice);
        QFETCH(QStringList, rows);
        const ArchiveQuery::Build b = ArchiveQuery::build(choice);
        QCOMPARE(b.outcome, ArchiveQuery::Outcome::Built);
        PagedQueryModel model(*m_db);
        // The tester turns any breach of the item model rules into a test failure.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        b.query.applyTo(model, m_db->backend());
        // The spy is set up before select so that a read failure during the select is caught.
        QSignalSpy failed(&model, &PagedQueryModel::readFailed);
        model.select();
        QCOMPARE(failed.size(), 0);
        QCOMPARE(allRows(model), rows);
        for (int c = 0; c < model.columnCount(); ++c)
            QCOMPARE(model.fieldName(c), b.query.fieldNames().value(c));
    }

    // The worker runs the same statement away from the model; its rows are handed to a second
    // model through adoptSelection and must equal what a direct select reads.
    void theWorkerReadsWhatTheModelWould()
    {
        const ArchiveQuery::Build b = ArchiveQuery::build(datedResults());
        PagedQueryModel direct(*m_db);
        b.query.applyTo(direct, m_db->backend());
        direct.select();

        PagedQueryModel adopted(*m_db);
        b.query.applyTo(adopted, m_db->backend());
        BackgroundSelect worker(*m_db);
        QSignalSpy finished(&worker, &BackgroundSelect::finished);
        QSignalSpy firstPage(&worker, &BackgroundSelect::firstPageRead);
        worker.start(adopted);
        QVERIFY(finished.wait(10000));
        // firstPageRead fires exactly once, and its rows equal the second argument of finished.
        QCOMPARE(firstPage.size(), 1); // before the count
        QCOMPARE(firstPage.first().at(0), finished.first().at(1));
        const QList<QVariant> args = finished.takeFirst();
        // The first argument of finished is the row count and the second is the list of rows read.
        adopted.adoptSelection(args[0].toInt(), args[1].value<QList<QList<QVariant>>>());
        QCOMPARE(allRows(adopted), allRows(direct));
        QVERIFY(!worker.isRunning());
    }

    void aLongQueryCanBeCancelled()
    {
        // A count that would take far longer than the test: an endless
        // series on SQLite, a sleeping server on PostgreSQL.
        PagedQueryModel endless(*m_db);
        if (m_db->backend() == schema::Backend::SQLite)
            endless.setSource({{"x", "x"}},
                              "(WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s) "
                              "SELECT x FROM s) AS e",
                              "x");
        else
            endless.setSource({{"x", "x"}}, "(SELECT 1 AS x FROM pg_sleep(600)) AS e", "x");
        BackgroundSelect worker(*m_db);
        QSignalSpy cancelled(&worker, &BackgroundSelect::cancelled);
        QSignalSpy finished(&worker, &BackgroundSelect::finished);
        worker.start(endless);
        // The 300 ms pause lets the cancel reach a statement that is already running, not one that
        // has not started yet.
        QTest::qWait(300); // let it get into the statement
        QElapsedTimer t;
        t.start();
        worker.cancel();
        // After a cancel, only cancelled fires; finished must stay silent.
        QVERIFY(cancelled.wait(10000));
        QCOMPARE(finished.size(), 0);

        // The same worker runs the next query as usual.
        const ArchiveQuery::Build b = ArchiveQuery::build(runsWithTypeAndTest());
        PagedQueryModel model(*m_db);
        b.query.applyTo(model, m_db->backend());
        worker.start(model);
        QVERIFY(finished.wait(10000));
        // The distinct-runs query gives the same 4 rows that examplesReturnTheirRows expects.
        QCOMPARE(finished.first().at(0).toInt(), 4);
    }

    void numbersAreOfferedByTheirStart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("nothing typed") << "" << QStringList{"123456", "1234", "555", "888", "99"};
        QTest::newRow("prefix") << "12" << QStringList{"123456", "1234"};
        QTest::newRow("a whole number and longer ones") << "1234" << QStringList{"123456", "1234"};
        QTest::newRow("nothing starts so") << "7" << QStringList{};
        // % and _ are LIKE wildcards; they must be matched literally, so nothing matches.
        QTest::newRow("pattern characters are plain text") << "%" << QStringList{};
        QTest::newRow("underscore is plain text") << "1_" << QStringList{};
    }
    void numbersAreOfferedByTheirStart()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        QStringList got = numbersStartingWith(*m_db, typed, 50);
        // Both lists are sorted first, so only their contents matter, not the order the search
        // returns.
        std::sort(got.begin(), got.end());
        std::sort(offered.begin(), offered.end());
        QCOMPARE(got, offered);
        // The limit caps the result: only 2 numbers come back, although 5 start with the empty
        // prefix.
        QCOMPARE(numbersStartingWith(*m_db, QString(), 2).size(), 2);
    }

    void anArchiveWithoutTheSearchIndexesGetsThemWhenOpened()
    {
        // An archive as the first release created it: version 1, without
        // the indexes for serial numbers and dates.
        test::ScratchDatabase scratch;
        // The version 1 archive is seeded with one row in each table, linked by key 1.
        scratch.createOlder(
            1, {"INSERT INTO \"TTip\" (\"PTip\") VALUES ('СЕ301')",
                "INSERT INTO \"TTest\" (\"PNameTable\") VALUES ('Поверка')",
                "INSERT INTO \"TMeasure\" (\"PPointerTip\", \"PPointerTest\") VALUES (1, 1)",
                "INSERT INTO \"TPositionCH\" (\"PSecIndex\", \"PNumber\") VALUES (1, '555')",
                "INSERT INTO \"TResult\" (\"PSecIndex\", \"PMeasure\") VALUES (1, 0.5)"});
        Database db(scratch.config());
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        // Opening the archive upgrades it to the current schema version.
        QCOMPARE(db.schemaVersion(), schema::kCurrentVersion);
        // The catalogue to ask depends on the backend: sqlite_master on SQLite, pg_indexes on
        // PostgreSQL.
        const QString indexes =
            db.backend() == schema::Backend::SQLite
                ? "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                  "('idx_TPositionCH_PNumber', 'idx_TMeasure_PDate')"
                : "SELECT count(*) FROM pg_indexes WHERE indexname IN "
                  "('idx_TPositionCH_PNumber', 'idx_TMeasure_PDate')";
        QSqlQuery q = db.exec(indexes);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        // The seeded rows survive the upgrade, and the prefix search then finds the seeded number.
        QCOMPARE(test::ArchiveFixture::count(db, "TResult"), 1);
        QCOMPARE(numbersStartingWith(db, "55", 10), QStringList{"555"});
    }
};

QTEST_GUILESS_MAIN(TstArchiveQuery)
#include "tst_archivequery.moc"
