// SPDX-License-Identifier: GPL-3.0-or-later
// An SQLite archive is read for an export through SQLite's own interface
// rather than Qt's driver; these check that every value comes out exactly as
// it did through the driver, in values and as text, and that bound values
// select the same rows.
#include "database.h"
#include "tablesource.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace ostrev;
using namespace ostrev::exporter;

namespace
{

// Formats the number with the export's own formatter, appendNumberText, into an empty buffer.
QByteArray numberText(double v)
{
    QByteArray out;
    appendNumberText(out, v);
    return out;
}

// The reference text: the value as textOfValue writes a QVariant that came from Qt's driver, as
// UTF-8 bytes so it compares directly with numberText.
QByteArray driverText(double v)
{
    return textOfValue(QVariant(v)).toUtf8();
}

// Name and title are the same. Every other field keeps its default, so the column has no textOf
// pick-list function.
ExportColumn column(const QString &name, ValueKind kind)
{
    ExportColumn c;
    c.name = c.title = name;
    c.kind = kind;
    return c;
}

} // namespace

// Compares an SqlTableSource with a QSqlQuery on the same connection, reading the same statement.
// All tests share one archive, made in a temporary folder.
class TstExportSource : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made in initTestCase and reset in cleanupTestCase, so the database closes while the
    // temporary folder still exists.
    std::unique_ptr<Database> m_db;

    // What the driver gives for the statement, converted as an export does.
    QList<QVariantList> throughDriver(const QString &statement, const QVariantList &params,
                                      const QList<ExportColumn> &columns,
                                      const QList<int> &queryColumns)
    {
        // Forward-only, as an export reads. A failed prepare or exec is fatal, because without the
        // driver's rows there is nothing to compare against.
        QSqlQuery q(m_db->connection());
        q.setForwardOnly(true);
        if (!q.prepare(statement))
            qFatal("%s", qPrintable(q.lastError().text()));
        for (const QVariant &p : params)
            q.addBindValue(p);
        if (!q.exec())
            qFatal("%s", qPrintable(q.lastError().text()));
        QList<QVariantList> rows;
        while (q.next()) {
            QVariantList row;
            // Output column c reads statement column queryColumns[c] and goes through convertValue
            // as an export converts it.
            for (qsizetype c = 0; c < columns.size(); ++c)
                row << convertValue(q.value(queryColumns[c]), columns[c]);
            rows << row;
        }
        return rows;
    }

  private slots:
    // create, not open, makes a new archive in the empty temporary folder. A failure here stops
    // every test.
    void initTestCase()
    {
        DatabaseConfig config;
        config.sqliteFile = m_dir.filePath("archive.sqlite");
        m_db = std::make_unique<Database>(config);
        QString error;
        QVERIFY2(m_db->create(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_db.reset(); }

    void numbersAsQtWritesThem_data()
    {
        QTest::addColumn<double>("value");
        // Where the plain and the exponent form change over, both ways.
        for (const double v : {100000.0, 10000.0, 1234567.0, 12345678.0, 120000000.0, 1e15, 1e16,
                               1.5e21, 0.001, 0.0001, 0.0003, 0.00012, 0.000123, 0.00001, 1.5e-7})
            QTest::addRow("%.17g", v) << v;
        // Edge values follow: both zeros, a value with a three-digit exponent, the smallest
        // subnormal, the largest double, both infinities, NaN, and 0.1 + 0.2, which needs 17
        // digits (0.30000000000000004).
        QTest::addRow("zero") << 0.0;
        QTest::addRow("negative zero") << -0.0;
        QTest::addRow("negative") << -0.0125;
        QTest::addRow("exponent of three digits") << 1.25e-300;
        QTest::addRow("smallest") << std::numeric_limits<double>::denorm_min();
        QTest::addRow("largest") << std::numeric_limits<double>::max();
        QTest::addRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::addRow("minus infinity") << -std::numeric_limits<double>::infinity();
        QTest::addRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::addRow("sum of tenths") << 0.1 + 0.2;
    }
    void numbersAsQtWritesThem()
    {
        QFETCH(double, value);
        // The bytes must match exactly, sign of zero and spelling of infinity included.
        QCOMPARE(numberText(value), driverText(value));
    }

    // Every magnitude with short and long digit strings, and random bits.
    void numbersAsQtWritesThemAcrossTheRange()
    {
        // A fixed seed gives the same random values on every run, so a failure can be repeated.
        std::mt19937_64 random(14);
        // A failure is reported with the value printed to 17 significant digits, enough to rebuild
        // the exact double.
        auto check = [](double v) {
            const QByteArray ours = numberText(v);
            const QByteArray qt = driverText(v);
            if (ours != qt)
                QFAIL(qPrintable(QStringLiteral("%1: %2, Qt %3")
                                     .arg(v, 0, 'g', 17)
                                     .arg(QString::fromLatin1(ours), QString::fromLatin1(qt))));
        };
        // At e = -325 the power of ten itself rounds to zero, so those cases check zero. At e =
        // 308 the larger mantissas overflow to infinity, so both ends of the range are covered.
        for (int e = -325; e <= 308; ++e)
            for (const double m : {1.0, 2.5, 7.0, 12.0, 123.0, 1234.5, 3.0 / 7.0})
                check(m * std::pow(10.0, e));
        for (int i = 0; i < 300000; ++i) {
            // Copying 64 random bits into a double reaches every exponent, subnormals, infinities
            // and NaNs with any payload.
            const quint64 bits = random();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            check(v);
            // bits % 2000001 lies in 0..2000000, so the value lies between -250 and 250 in steps
            // of 1/4000. For example, 1000001 gives 1/4000 = 0.00025.
            check(double(qint64(bits % 2000001) - 1000000) / 4000.0);
        }
    }

    // A table of values of every storage class read in columns of every
    // kind: the texts and values must be those the driver gives.
    void valuesAsTheDriverGivesThem()
    {
        // One column of 31 values, selected six times under different names, so every value is
        // read as every kind. The values include NULL, integers, reals, texts that look like
        // numbers or dates, blobs cast to text and one raw blob.
        const QString statement = QStringLiteral(
            "SELECT column1 AS a, column1 AS b, column1 AS c, column1 AS d, column1 AS e, "
            "column1 AS f FROM (VALUES (NULL), (0), (1), (-7), (9007199254740993), (2.5), "
            "(-0.0125), (100000.0), (1e-05), (0.30000000000000004), (''), ('text'), "
            "('Счётчик, \"СЕ301\"'), ('line\r\nbreak'), ('12'), ('1.5e3'), ('true'), "
            "('2024-05-10'), ('2024-05-10 09:30:00'), ('2024-05-10T09:30:00'), "
            "('2024-05-10 00:00:00'), ('2024-05-10T00:00:00.500'), ('2024-05-10 09:30:00.125'), "
            "('2024-02-30'), ('2024-05-10 24:00:00'), ('0000-01-01'), ('2024-05-10 9:30:00'), "
            "(CAST(X'C328' AS TEXT)), (CAST(X'EDA080' AS TEXT)), (CAST(X'F09F9880' AS TEXT)), "
            "(X'00FF'))");
        // An Integer column with a textOf function: the source must treat it as a pick list.
        ExportColumn pick = column("e", ValueKind::Integer);
        pick.textOf = [](const QVariant &v) { return QStringLiteral("<%1>").arg(v.toString()); };
        const QList<ExportColumn> columns = {column("a", ValueKind::Text),
                                             column("b", ValueKind::Integer),
                                             column("c", ValueKind::Real),
                                             column("d", ValueKind::DateTime),
                                             pick,
                                             column("f", ValueKind::Boolean),
                                             column("a again", ValueKind::Text)};
        // The last column reads the first again: a grid's columns need not
        // be the statement's in order.
        const QList<int> queryColumns = {0, 1, 2, 3, 4, 5, 0};
        // A copy, so the reference differs from the source's columns only in the pick column's
        // kind.
        QList<ExportColumn> expectedColumns = columns;
        expectedColumns[4].kind = ValueKind::Text; // as a source treats a pick list
        const QList<QVariantList> expected =
            throughDriver(statement, {}, expectedColumns, queryColumns);
        // One row per entry of the VALUES list.
        QCOMPARE(expected.size(), 31);

        // The same statement and columns with no parameters, so any difference comes from reading
        // through SQLite's own interface.
        SqlTableSource source(*m_db, statement, {}, columns);
        source.setQueryColumns(queryColumns);
        QVariantList values;
        // Two passes check that rewind starts again from the first row and that the end is
        // reported again after it.
        for (int pass = 0; pass < 2; ++pass) {
            source.rewind();
            for (const QVariantList &want : expected) {
                QVERIFY(source.next(values));
                for (qsizetype c = 0; c < want.size(); ++c) {
                    // Type, nullness and text must all match. Text alone would not catch an
                    // integer that came out as a double with the same digits.
                    QCOMPARE(values[c].typeId(), want[c].typeId());
                    QCOMPARE(values[c].isNull(), want[c].isNull());
                    QCOMPARE(textOfValue(values[c]), textOfValue(want[c]));
                }
            }
            QVERIFY(!source.next(values));
        }
        // nextText gives a row as bytes with an end offset per cell. Each cell must equal the
        // UTF-8 of the driver value's text, so the text path needs no QVariant to agree.
        source.rewind();
        TextRow text;
        int r = 0;
        for (const QVariantList &want : expected) {
            QVERIFY(source.nextText(text));
            QCOMPARE(text.ends.size(), want.size());
            for (qsizetype c = 0; c < want.size(); ++c)
                QVERIFY2(text.cell(c) == textOfValue(want[c]).toUtf8(),
                         qPrintable(QStringLiteral("row %1 column %2: \"%3\", expected \"%4\"")
                                        .arg(r)
                                        .arg(c)
                                        .arg(QString::fromUtf8(text.cell(c).toByteArray()),
                                             textOfValue(want[c]))));
            ++r;
        }
        // After the last row nextText reports the end, as next does.
        QVERIFY(!source.nextText(text));
    }

    // The same bound value must reach SQLite as the same value and type.
    void boundValuesAsTheDriverBindsThem()
    {
        // Nulls with and without a type, integers of several widths and signs, a Boolean, a double
        // and a float, text, bytes, a local and a UTC date-time, a date and a time.
        const QVariantList params = {
            QVariant(),
            QVariant(QMetaType::fromType<int>()),
            QVariant(QString()),
            QVariant(42),
            QVariant(true),
            QVariant(uint(4000000000U)),
            QVariant(qlonglong(1) << 40),
            QVariant(qulonglong(8)),
            QVariant(0.0125),
            QVariant(1.5f),
            QVariant(QStringLiteral("Счётчик 1")),
            QVariant(QByteArray("\x01\x02", 2)),
            QVariant(QDateTime(QDate(2024, 5, 10), QTime(0, 0))),
            QVariant(QDateTime(QDate(2024, 5, 10), QTime(9, 30, 1, 5), Qt::UTC)),
            QVariant(QDate(2024, 5, 10)),
            QVariant(QTime(9, 30)),
        };
        // quote and typeof show the stored value and its SQLite storage class in one text. So 42
        // bound as text differs from 42 bound as an integer.
        const QString statement =
            QStringLiteral("SELECT quote(v) || ' ' || typeof(v) FROM (SELECT ? AS v)");
        const QList<ExportColumn> columns = {column("q", ValueKind::Text)};
        for (const QVariant &p : params) {
            const QList<QVariantList> expected = throughDriver(statement, {p}, columns, {0});
            // A new source per value, each bound with just that one parameter.
            SqlTableSource source(*m_db, statement, {p}, columns);
            QVariantList row;
            QVERIFY(source.next(row));
            QCOMPARE(row.first().toString(), expected.first().first().toString());
        }
    }

    // The error comes when rows are asked for, not from the constructor. Both next and, after
    // rewind, nextText must throw DatabaseError.
    void badStatementIsADatabaseError()
    {
        SqlTableSource source(*m_db, QStringLiteral("SELECT nothing FROM \"NoSuchTable\""), {},
                              {column("x", ValueKind::Text)});
        QVariantList row;
        QVERIFY_THROWS_EXCEPTION(DatabaseError, source.next(row));
        TextRow text;
        source.rewind();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, source.nextText(text));
    }
};

// Runs the tests without a GUI.
QTEST_GUILESS_MAIN(TstExportSource)
#include "tst_exportsource.moc"
