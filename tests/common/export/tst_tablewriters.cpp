// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"
#include "exporttarget.h"
#include "partfiles.h"
#include "readback.h"
#include "tablewriters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

using namespace ostrev::exporter;

namespace
{

// Rows as the archive hands them over: dates as SQLite's text or as
// QDateTime, Booleans and the result code as numbers.
class ListSource : public TableSource
{
  public:
    // Columns and raw rows are taken by value and moved in.
    ListSource(QList<ExportColumn> columns, QList<QVariantList> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {
    }
    const QList<ExportColumn> &columns() const override { return m_columns; }
    // The count of rows given, however many have been read.
    qint64 rowCount() const override { return m_rows.size(); }
    void rewind() override { m_next = 0; }
    // Each raw cell goes through convertValue with the column of the same index, as the archive's
    // source converts. A raw row must not have more cells than there are columns.
    bool next(QVariantList &row) override
    {
        // Past the last row, next keeps returning false until rewind.
        if (m_next >= m_rows.size())
            return false;
        // The caller reuses row, so its old cells are cleared first.
        row.clear();
        const QVariantList &raw = m_rows[m_next++];
        for (qsizetype c = 0; c < raw.size(); ++c)
            row << convertValue(raw[c], m_columns[c]);
        return true;
    }

  private:
    QList<ExportColumn> m_columns;
    QList<QVariantList> m_rows;
    qsizetype m_next = 0;
};

// Codes 0, 1 and 2 pick one of the three texts. Any other code falls back to its own text through
// value's default, so code 5 gives "5".
QString totalText(const QVariant &code)
{
    static const QStringList texts = {"Нет данных", "Годен", "Не годен"};
    return texts.value(code.toInt(), code.toString());
}

// Four rows covering the awkward cases: a quote and a comma, a line break with a midnight
// QDateTime, a row of nulls, and Ё with a date written with a T. kSampleTexts is what each
// text-like reader must get back.
ListSource sample()
{
    QList<ExportColumn> columns = {
        {"PNumber", "Номер", ValueKind::Text, 15, {}},
        {"PMeasure", "Средняя %", ValueKind::Real, 0, {}},
        {"PCountMeasure", "Кол. изм.", ValueKind::Integer, 0, {}},
        {"PDate", "Дата", ValueKind::DateTime, 0, {}},
        {"PPhaseUA", "UA", ValueKind::Boolean, 0, {}},
        {"PTotal", "Итог", ValueKind::Text, 0, totalText},
    };
    // A default QVariant is null.
    const QVariant null;
    return ListSource(
        columns, {
                     {"Счётчик, \"А\"", -0.125, 10, "2024-03-01 10:20:30", 1, 1},
                     {"две\nстроки", 1.5e-7, 0, QDateTime(QDate(2024, 3, 2), QTime(0, 0)), 0, 2},
                     {null, null, null, null, null, null},
                     {"Ёлка", 123456.5, -3, "2024-03-04T08:00:00", 1, 0},
                 });
}

// What a person reads in a text-like file: the titles, then the rows.
const QList<QStringList> kSampleTexts = {
    {"Номер", "Средняя %", "Кол. изм.", "Дата", "UA", "Итог"},
    {"Счётчик, \"А\"", "-0.125", "10", "01.03.2024 10:20:30", "1", "Годен"},
    {"две\nстроки", "1.5e-07", "0", "02.03.2024", "0", "Не годен"},
    {"", "", "", "", "", ""},
    {"Ёлка", "123456.5", "-3", "04.03.2024 08:00:00", "1", "Нет данных"},
};

using ostrev::test::readBack;

// Turns the reader's array of arrays into string lists, so rows compare whole with kSampleTexts.
QList<QStringList> texts(const QJsonArray &rows)
{
    QList<QStringList> out;
    for (const QJsonValue &row : rows) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        out << cells;
    }
    return out;
}

// [type, value] pairs from the Python readers.
QJsonArray cell(const char *type, const QJsonValue &value)
{
    // A reader's cell as [type, value], so whole cells can be compared.
    return QJsonArray{QString::fromLatin1(type), value};
}

// A SHA-256 of the whole file. A missing file gives an empty array, so a before-and-after
// comparison also holds for a target that never existed.
QByteArray hashOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A long table of plain numbers, for cancelling part-way.
ListSource longSource(int rows)
{
    // Row i holds i, i * 0.5 and "строка i", so any row can be checked from its index alone.
    QList<QVariantList> data;
    for (int i = 0; i < rows; ++i)
        data << QVariantList{i, i * 0.5, QStringLiteral("строка %1").arg(i)};
    return ListSource({{"PIndex", "N", ValueKind::Integer, 0, {}},
                       {"PMeasure", "Средняя %", ValueKind::Real, 0, {}},
                       {"PNumber", "Номер", ValueKind::Text, 0, {}}},
                      data);
}

// The numbers 1..count in one column, made as they are read.
class CountingSource : public TableSource
{
  public:
    // Rows are made as they are read, so a table of a million rows needs no list in memory.
    explicit CountingSource(qint64 count) : m_count(count) {}
    const QList<ExportColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return m_count; }
    void rewind() override { m_next = 1; }
    bool next(QVariantList &row) override
    {
        // After count rows it reports the end until rewind.
        if (m_next > m_count)
            return false;
        row = {QVariant(m_next++)};
        return true;
    }

  private:
    QList<ExportColumn> m_columns = {{"PIndex", "N", ValueKind::Integer, 0, {}}};
    qint64 m_count;
    qint64 m_next = 1;
};

// Rows that break off with the database's error after `failAt` reads, as
// when the server goes away in the middle of a result.
class FailingSource : public TableSource
{
  public:
    // The number of the read that throws, counted from 1.
    explicit FailingSource(qint64 failAt) : m_failAt(failAt) {}
    const QList<ExportColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return 20000; }
    void rewind() override { m_next = 1; }
    bool next(QVariantList &row) override
    {
        // m_read counts every call over all passes. So failAt 1 throws on the first read, and
        // reads() tells how many rows a writer asked for.
        if (++m_read == m_failAt)
            throw ostrev::DatabaseError("server closed the connection unexpectedly");
        // If it has not thrown by then, the table ends after 20000 rows.
        if (m_next > 20000)
            return false;
        row = {QVariant(m_next), QVariant(QStringLiteral("строка %1").arg(m_next))};
        ++m_next;
        return true;
    }
    qint64 reads() const { return m_read; }

  private:
    QList<ExportColumn> m_columns = {{"PIndex", "N", ValueKind::Integer, 0, {}},
                                     {"PNumber", "Номер", ValueKind::Text, 0, {}}};
    qint64 m_failAt;
    qint64 m_read = 0;
    qint64 m_next = 1;
};

// Everything in a folder, hidden entries and folders included.
QStringList entriesOf(const QString &dir)
{
    // Sorted, so comparisons do not depend on the listing's order. Hidden entries are included so
    // leftover dot-named parts show up.
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QStringList partsIn(const QString &dir)
{
    // Only names that start like a part, which is how the tests check that no part was left
    // behind.
    return QDir(dir).entryList({".ostrev-part.*"}, QDir::AllEntries | QDir::Hidden | QDir::System |
                                                       QDir::NoDotAndDotDot);
}

bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The part-name prefix another process would have: this computer's tag,
// the given process number and start.
QString prefixOf(qint64 pid, const QString &start, const QString &host = {})
{
    // The host tag comes from this process's own prefix, so the names look as if made on this
    // computer. For example, prefixOf(4242, "999") gives ".ostrev-part.<this host>.4242.999.".
    const QStringList own = partPrefix().split('.'); // "", "ostrev-part", HOST, PID, START, ""
    return QStringLiteral(".ostrev-part.%1.%2.%3.")
        .arg(host.isEmpty() ? own[2] : host)
        .arg(pid)
        .arg(start);
}

// Reads the process's /proc stat line. Fields are taken from two characters after the last ')', so
// a command name with blanks or parentheses cannot shift them. A process that is gone gives an
// empty text.
QString startOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2).split(' ').value(19));
}

// A character device to aim an export at. As root a node of the null
// device of the test's own, so that a fault can never replace the system's
// /dev/null; otherwise /dev/null itself, which a user cannot replace.
std::optional<QString> nullDeviceIn(const QString &dir)
{
    // A user who is not root cannot replace /dev/null, so it is used as it is.
    if (::geteuid() != 0)
        return QStringLiteral("/dev/null");
    const QString path = dir + QStringLiteral("/null-device");
    // EEXIST is accepted so a node that is already there is reused. Any other failure gives
    // nullopt, and the caller skips.
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0 &&
        errno != EEXIST)
        return std::nullopt;
    return path;
}

// A number no process has: one that just ended.
qint64 deadPid()
{
    // Starts true and waits for it to end, so the number returned is one whose process has
    // finished.
    QProcess p;
    p.start("true");
    p.waitForStarted();
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

} // namespace

// The writers' tests. Files written here are read back by Python readers through readBack, or by
// pxlib for Paradox.
class TstTableWriters : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    // Every readBack runs a Python reader, so the whole suite needs python3 at this path.
    void initTestCase() { QVERIFY(QFile::exists("/usr/bin/python3")); }

    void textLikeFiles_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("reader");
        QTest::newRow("csv") << int(FileFormat::Csv) << "csv";
        QTest::newRow("html") << int(FileFormat::Html) << "html";
        QTest::newRow("rtf") << int(FileFormat::Rtf) << "rtf";
    }
    // Writes the sample and reads it back with the reader for the format: every text must come
    // back. CSV must also carry a BOM and CRLF line ends, and HTML must declare utf-8.
    void textLikeFiles()
    {
        QFETCH(int, format);
        QFETCH(QString, reader);
        QTemporaryDir dir;
        const QString path = dir.filePath("out." + reader);
        ListSource source = sample();
        const Outcome outcome = writeFile(FileFormat(format), path, source);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // The four data rows. The title row is not counted.
        QCOMPARE(outcome.rows, 4);
        const QJsonObject back = readBack({reader, path});
        QCOMPARE(texts(back["rows"].toArray()), kSampleTexts);
        if (reader == "csv") {
            QVERIFY(back["bom"].toBool());
            QVERIFY(back["crlf"].toBool());
        }
        if (reader == "html")
            QCOMPARE(back["charset"].toString(), "utf-8");
        // Only the finished file is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"out." + reader});
    }

    void plainTextIsAligned()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.txt");
        ListSource source = sample();
        QVERIFY(writeFile(FileFormat::Text, path, source).ok());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // Each title starts where the values of its column start.
        const qsizetype dateAt = lines[0].indexOf("Дата");
        // Greater than zero, since Дата is not the first title.
        QVERIFY(dateAt > 0);
        QCOMPARE(lines[2].mid(dateAt, 19), QString("01.03.2024 10:20:30"));
        QCOMPARE(lines[6].mid(dateAt, 19), QString("04.03.2024 08:00:00"));
        QVERIFY(lines[0].startsWith("Номер"));
        QVERIFY(lines[1].startsWith("-----"));
    }

    // The reader gives each cell as [type, value], so a number or date stored as text would fail
    // here.
    void workbookKeepsNumbersAndDates()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.xlsx");
        ListSource source = sample();
        const Outcome outcome = writeFile(FileFormat::Xlsx, path, source);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        const QJsonArray rows = readBack({"xlsx", path})["rows"].toArray();
        // The title row plus four data rows.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].toArray()[1], QJsonValue(cell("str", "Средняя %")));
        const QJsonArray first = rows[1].toArray();
        QCOMPARE(first[0], QJsonValue(cell("str", "Счётчик, \"А\"")));
        QCOMPARE(first[1], QJsonValue(cell("float", -0.125)));
        QCOMPARE(first[2], QJsonValue(cell("int", 10)));
        // A date-time with no fraction comes back without one. The midnight QDateTime of the
        // second row stays a date-time rather than a plain date.
        QCOMPARE(first[3], QJsonValue(cell("datetime", "2024-03-01T10:20:30")));
        QCOMPARE(first[4], QJsonValue(cell("bool", true)));
        QCOMPARE(first[5], QJsonValue(cell("str", "Годен")));
        QCOMPARE(rows[2].toArray()[3], QJsonValue(cell("datetime", "2024-03-02T00:00:00")));
        // Every cell of the all-null row is empty in the sheet.
        for (const QJsonValue &v : rows[3].toArray())
            QCOMPARE(v, QJsonValue(cell("null", QJsonValue())));
    }

    // Cells that are easy to get wrong in a sheet's XML, in a new workbook
    // and in a sheet added to one (which uses the workbook's styles).
    void workbookCellsReadBack_data()
    {
        // Whether the table goes into a workbook made first by the reader's makebook, or into a
        // new one.
        QTest::addColumn<bool>("added");
        QTest::newRow("new workbook") << false;
        QTest::newRow("added sheet") << true;
    }
    void workbookCellsReadBack()
    {
        QFETCH(bool, added);
        QTemporaryDir dir;
        const QString path = dir.filePath("cells.xlsx");
        const QVariant null;
        const double inf = std::numeric_limits<double>::infinity();
        // The cells include a control character with CRLF, 1e-300, an integer wider than 32 bits,
        // a date with milliseconds, XML's special characters, nulls between values, infinity, a
        // character outside the basic plane, and dates before 1900.
        ListSource source({{"PNumber", "Текст", ValueKind::Text, 20, {}},
                           {"PMeasure", "Число", ValueKind::Real, 0, {}},
                           {"PIndex", "Целое", ValueKind::Integer, 0, {}},
                           {"PDate", "Дата", ValueKind::DateTime, 0, {}},
                           {"PNote", "Ещё", ValueKind::Text, 20, {}}},
                          {
                              {"a\x01"
                               "b\r\nc",
                               1e-300, 4102444800123LL, "2024-12-31T23:59:59.500", "x < y & z > w"},
                              {null, 2.25, null, "1899-06-01", "_x0041_ как есть"},
                              {" пробелы ", inf, -5, "1900-02-28", "\U0001F600 эмодзи"},
                              {null, null, null, null, "последняя"},
                          });
        Outcome outcome;
        if (added) {
            // makebook creates the workbook first, so the sheet is added to an existing one.
            readBack({"makebook", path});
            outcome = addWorkbookSheet(path, "Ячейки", source);
        } else {
            outcome = writeFile(FileFormat::Xlsx, path, source);
        }
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // An added sheet is read by its name. A new workbook is read at its first sheet.
        const QJsonArray rows = readBack(QStringList{"xlsx", path} +
                                         (added ? QStringList{"Ячейки"} : QStringList()))["rows"]
                                    .toArray();
        const QJsonArray none = cell("null", QJsonValue());
        // Control characters and a carriage return come back as they were,
        // text that reads like an escape stays text; a gap keeps the cells
        // after it in their columns; infinity becomes the error value;
        // dates a spreadsheet's day numbers cannot hold go as text.
        const QList<QJsonArray> expected = {
            {cell("str", "a\x01"
                         "b\r\nc"),
             cell("float", 1e-300), cell("int", qint64(4102444800123)),
             cell("datetime", "2024-12-31T23:59:59.500000"), cell("str", "x < y & z > w")},
            {none, cell("float", 2.25), none, cell("str", "01.06.1899"),
             cell("str", "_x0041_ как есть")},
            {cell("str", " пробелы "), cell("str", "#NUM!"), cell("int", -5),
             cell("str", "28.02.1900"), cell("str", "\U0001F600 эмодзи")},
            {none, none, none, none, cell("str", "последняя")},
        };
        // One more for the title row.
        QCOMPARE(rows.size(), expected.size() + 1);
        for (qsizetype r = 0; r < expected.size(); ++r)
            QCOMPARE(rows[r + 1].toArray(), expected[r]);
    }

    // A table longer than a sheet goes on in a second sheet, under the
    // titles again, without losing the row at the turn.
    void workbookGoesOnInNextSheet()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("long.xlsx");
        CountingSource source(1048576); // one more than a sheet holds under its titles
        const Outcome outcome = writeFile(FileFormat::Xlsx, path, source);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // outcome.rows counts data rows over both sheets.
        QCOMPARE(outcome.rows, 1048576);
        // The reader gives each sheet's name, row count, first two rows and last row.
        const QJsonArray sheets = readBack({"xlsxends", path})["sheets"].toArray();
        QCOMPARE(sheets.size(), 2);
        const QJsonObject first = sheets[0].toObject();
        const QJsonObject second = sheets[1].toObject();
        QCOMPARE(first["name"].toString(), "Таблица");
        // The title plus 1048575 data rows fill the first sheet, so its last value is 1048575. The
        // second sheet holds the title and row 1048576: two rows.
        QCOMPARE(first["rows"].toInt(), 1048576);
        QCOMPARE(first["head"].toArray(), QJsonArray({QJsonArray{"N"}, QJsonArray{"1"}}));
        QCOMPARE(first["last"].toArray(), QJsonArray{"1048575"});
        QCOMPARE(second["name"].toString(), "Таблица (2)");
        QCOMPARE(second["head"].toArray(), QJsonArray({QJsonArray{"N"}, QJsonArray{"1048576"}}));
        QCOMPARE(second["rows"].toInt(), 2);
    }

    // Tables long enough for many Paradox data blocks and for more than one
    // write buffer of the dBASE writer are read back whole.
    void longTablesReadBackWhole()
    {
        QTemporaryDir dir;
        // Long enough for many data blocks and write buffers; the exact sizes are the writers'
        // own.
        const int count = 30000;
        ListSource source = longSource(count);
        const QString dbf = dir.filePath("long.dbf");
        QVERIFY(writeFile(FileFormat::Dbase4, dbf, source).ok());
        const QJsonArray rows = readBack({"dbf", dbf})["rows"].toArray();
        QCOMPARE(rows.size(), count);
        // The first, one middle and the last row.
        for (int i : {0, 12345, count - 1})
            QCOMPARE(rows[i].toArray(),
                     QJsonArray({cell("int", i), cell("float", i * 0.5),
                                 cell("str", QStringLiteral("строка %1").arg(i))}));

        const QString db = dir.filePath("long.db");
        // The same source, rewound, feeds the Paradox file.
        source.rewind();
        QVERIFY(writeFile(FileFormat::Paradox7, db, source).ok());
        // The Paradox file is read with pxlib directly.
        pxdoc_t *px = PX_new();
        QVERIFY(PX_open_file(px, QFile::encodeName(db).constData()) == 0);
        QCOMPARE(PX_get_num_records(px), count);
        QByteArray record(PX_get_recordsize(px), '\0');
        for (int i : {0, 12345, count - 1}) {
            QVERIFY(PX_get_record(px, i, record.data()));
            long index = -1;
            double measure = -1;
            // The index field takes the first 4 bytes of a record, and the real starts at offset 4
            // with 8 bytes.
            QVERIFY(PX_get_data_long(px, record.data(), 4, &index) > 0);
            QVERIFY(PX_get_data_double(px, record.data() + 4, 8, &measure) > 0);
            QCOMPARE(index, long(i));
            QCOMPARE(measure, i * 0.5);
        }
        // Close, then free the document.
        PX_close(px);
        PX_delete(px);
    }

    void dbaseTables_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("realType");
        // dBASE III stores reals as N fields and dBASE IV as F.
        QTest::newRow("dBASE III") << int(FileFormat::Dbase3) << "N";
        QTest::newRow("dBASE IV") << int(FileFormat::Dbase4) << "F";
    }
    void dbaseTables()
    {
        QFETCH(int, format);
        QFETCH(QString, realType);
        QTemporaryDir dir;
        const QString path = dir.filePath("results.dbf");
        ListSource source = sample();
        const Outcome outcome = writeFile(FileFormat(format), path, source);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        const QJsonObject back = readBack({"dbf", path});
        // The reader reports the code page the header names.
        QCOMPARE(back["encoding"].toString(), "cp1251");
        QStringList names, types;
        for (const QJsonValue &f : back["fields"].toArray()) {
            names << f.toArray()[0].toString();
            types << f.toArray()[1].toString();
        }
        // The time of day goes next to a date field, which holds none.
        QCOMPARE(names, QStringList({"PNumber", "PMeasure", "PCountMeas", "PDate", "PDateT",
                                     "PPhaseUA", "PTotal"}));
        QCOMPARE(types, QStringList({"C", realType, "N", "D", "C", "L", "C"}));
        const QJsonArray rows = back["rows"].toArray();
        QCOMPARE(rows.size(), 4);
        const QJsonArray first = rows[0].toArray();
        QCOMPARE(first[0], QJsonValue(cell("str", "Счётчик, \"А\"")));
        // Only the number is compared here, not the reader's type tag.
        QCOMPARE(first[1].toArray()[1].toDouble(), -0.125);
        QCOMPARE(first[2], QJsonValue(cell("int", 10)));
        QCOMPARE(first[3], QJsonValue(cell("date", "2024-03-01")));
        QCOMPARE(first[4], QJsonValue(cell("str", "10:20:30")));
        QCOMPARE(first[5], QJsonValue(cell("bool", true)));
        QCOMPARE(first[6], QJsonValue(cell("str", "Годен")));
        QCOMPARE(rows[3].toArray()[0], QJsonValue(cell("str", "Ёлка")));
        // In the all-null row, only the numeric, date and logical fields are checked for null.
        const QJsonArray empty = rows[2].toArray();
        for (int c : {1, 2, 3, 5})
            QCOMPARE(empty[c], QJsonValue(cell("null", QJsonValue())));
    }

    // fieldNamesFor, with a limit of 10, cuts and then numbers clashes. "PPhaseUAlong" and
    // "PPhaseUAlonger" both cut to "PPhaseUAlo", so the second ends in 1: "PPhaseUAl1". "PKM"
    // clashes with "Pkm" whatever the case. "Дата" keeps no letter and becomes "F", "a b" loses
    // the blank, and "1st" gets F before its digit.
    void fieldNamesStayUnique_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("cut") << QStringList{"PCountMeasure"} << QStringList{"PCountMeas"};
        QTest::newRow("cut alike") << QStringList{"PPhaseUAlong", "PPhaseUAlonger"}
                                   << QStringList{"PPhaseUAlo", "PPhaseUAl1"};
        QTest::newRow("case") << QStringList{"Pkm", "PKM"} << QStringList{"Pkm", "PKM1"};
        QTest::newRow("odd characters")
            << QStringList{"Дата", "a b", "1st"} << QStringList{"F", "ab", "F1st"};
    }
    void fieldNamesStayUnique()
    {
        QFETCH(QStringList, fields);
        QFETCH(QStringList, expected);
        QList<ExportColumn> columns;
        for (const QString &f : fields)
            columns << ExportColumn{f, f, ValueKind::Text, 0, {}};
        QCOMPARE(fieldNamesFor(columns, 10), expected);
    }

    // The version is the header's file version times ten.
    void paradoxTables_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("dateType");
        // Level 3 tables go out with a level 4 header (see the writer).
        QTest::newRow("3.x") << int(FileFormat::Paradox3) << 40 << int(pxfDate);
        QTest::newRow("4.x") << int(FileFormat::Paradox4) << 40 << int(pxfDate);
        QTest::newRow("5.x") << int(FileFormat::Paradox5) << 50 << int(pxfTimestamp);
        QTest::newRow("7.x") << int(FileFormat::Paradox7) << 70 << int(pxfTimestamp);
    }
    void paradoxTables()
    {
        QFETCH(int, format);
        QFETCH(int, version);
        QFETCH(int, dateType);
        QTemporaryDir dir;
        const QString path = dir.filePath("results.db");
        ListSource source = sample();
        const Outcome outcome = writeFile(FileFormat(format), path, source);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));

        pxdoc_t *px = PX_new();
        QVERIFY(PX_open_file(px, QFile::encodeName(path).constData()) == 0);
        float value = 0;
        PX_get_value(px, "fileversion", &value);
        // The version comes back as a float, so it is compared after scaling and rounding: 4.0
        // gives 40.
        QCOMPARE(qRound(value * 10), version);
        PX_get_value(px, "codepage", &value);
        // The header's code page.
        QCOMPARE(int(value), 1251);
        QCOMPARE(PX_get_num_records(px), 4);
        pxfield_t *fields = PX_get_fields(px);
        QCOMPARE(QString(fields[0].px_fname), QString("PNumber"));
        // PDate is the fourth field: a date for levels 3 and 4, a timestamp for 5 and 7.
        QCOMPARE(int(fields[3].px_ftype), dateType);
        QByteArray record(PX_get_recordsize(px), '\0');
        QVERIFY(PX_get_record(px, 0, record.data()));
        char *text = nullptr;
        // pxlib allocates the text, and it is freed through the document's own free.
        QVERIFY(PX_get_data_alpha(px, record.data(), fields[0].px_flen, &text) > 0);
        const QByteArray raw(text);
        px->free(px, text);
        // The texts are kept in the code page the header names.
        QCOMPARE(raw, QByteArray("\xD1\xF7\xB8\xF2\xF7\xE8\xEA, \"\xC0\""));
        double measure = 0;
        // PMeasure follows PNumber, at the offset of PNumber's length.
        QVERIFY(PX_get_data_double(px, record.data() + fields[0].px_flen, 8, &measure) > 0);
        QCOMPARE(measure, -0.125);
        // An empty row reads as empty fields.
        QVERIFY(PX_get_record(px, 2, record.data()));
        // A field of the null row gives 0: no value.
        QVERIFY(PX_get_data_double(px, record.data() + fields[0].px_flen, 8, &measure) == 0);
        PX_close(px);
        PX_delete(px);
    }

    // The table is written into a new file. PDate is declared DATETIME, but its values stay the
    // text the source gave, and the pick-list PTotal is stored as its text.
    void databaseFileTable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("copy.sqlite");
        ListSource source = sample();
        Outcome outcome = writeDatabaseTable(path, "Результаты", source);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(listDatabaseTables(path), QStringList{"Результаты"});
        const QJsonObject back = readBack({"sqlite", path, "Результаты"});
        QCOMPARE(back["columns"].toArray()[3], QJsonValue(QJsonArray{"PDate", "DATETIME"}));
        const QJsonArray first = back["rows"].toArray()[0].toArray();
        QCOMPARE(first[0], QJsonValue(cell("str", "Счётчик, \"А\"")));
        QCOMPARE(first[1], QJsonValue(cell("float", -0.125)));
        QCOMPARE(first[3], QJsonValue(cell("str", "2024-03-01 10:20:30")));
        QCOMPARE(first[5], QJsonValue(cell("str", "Годен")));

        // A second table goes next to it; a name that is there is refused
        // whatever its letter case, and the file stays as it was.
        source.rewind();
        // A second table goes into the existing file.
        QVERIFY(writeDatabaseTable(path, "Second", source).ok());
        const QByteArray before = hashOf(path);
        source.rewind();
        // The lower-case name matches the existing "Результаты" regardless of case.
        outcome = writeDatabaseTable(path, "результаты", source);
        QCOMPARE(outcome.status, Outcome::Status::Failed);
        QVERIFY(outcome.error.contains("уже есть"));
        QCOMPARE(hashOf(path), before);
        QCOMPARE(listDatabaseTables(path), QStringList({"Second", "Результаты"}));
    }

    // 4096 bytes of 'x' are not an SQLite file. Listing must give no tables with an error text,
    // and writing must fail.
    void notADatabaseFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("text.sqlite");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        QString error;
        QVERIFY(listDatabaseTables(path, &error).isEmpty());
        QVERIFY(!error.isEmpty());
        ListSource source = sample();
        QCOMPARE(writeDatabaseTable(path, "T", source).status, Outcome::Status::Failed);
    }

    void sheetAddedToExistingWorkbook()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.xlsx");
        // makebook writes a workbook with the sheets Отчет and Данные.
        readBack({"makebook", path});
        QVERIFY(QFile::exists(path));
        QCOMPARE(listWorkbookSheets(path), QStringList({"Отчет", "Данные"}));
        // Each part of the zip, taken before the sheet is added.
        const QJsonObject partsBefore = readBack({"zipparts", path});

        ListSource source = sample();
        const Outcome outcome = addWorkbookSheet(path, "Результаты", source);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(listWorkbookSheets(path), QStringList({"Отчет", "Данные", "Результаты"}));

        // Every part of the old workbook but the four lists that name the
        // parts and styles is kept byte for byte.
        const QJsonObject partsAfter = readBack({"zipparts", path});
        const QStringList changed = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                     "[Content_Types].xml", "xl/styles.xml"};
        for (const QString &part : partsBefore.keys())
            if (!changed.contains(part))
                QVERIFY2(partsAfter[part] == partsBefore[part], qPrintable(part));
        // Exactly one part is new: the added sheet.
        QCOMPARE(partsAfter.size(), partsBefore.size() + 1);

        const QJsonObject old = readBack({"xlsx", path, "Отчет"});
        // The old sheet's third row keeps its formula.
        QCOMPARE(old["rows"].toArray()[2].toArray()[1], QJsonValue(cell("str", "=SUM(B1:B2)")));
        const QJsonArray rows = readBack({"xlsx", path, "Результаты"})["rows"].toArray();
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].toArray()[0], QJsonValue(cell("str", "Номер")));
        const QJsonArray first = rows[1].toArray();
        QCOMPARE(first[1], QJsonValue(cell("float", -0.125)));
        QCOMPARE(first[3], QJsonValue(cell("datetime", "2024-03-01T10:20:30")));
        QCOMPARE(first[4], QJsonValue(cell("bool", true)));
        QCOMPARE(rows[2].toArray()[0], QJsonValue(cell("str", "две\nстроки")));

        // A sheet name that is there is refused and the file is unchanged.
        const QByteArray before = hashOf(path);
        source.rewind();
        // "данные" differs from "Данные" only in case and is still refused.
        const Outcome again = addWorkbookSheet(path, "данные", source);
        QCOMPARE(again.status, Outcome::Status::Failed);
        QCOMPARE(hashOf(path), before);
    }

    // With no file at the path, a new workbook is made holding only the given sheet.
    void newWorkbookForMissingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("new.xlsx");
        ListSource source = sample();
        QVERIFY(addWorkbookSheet(path, "Лист результатов", source).ok());
        QCOMPARE(listWorkbookSheets(path), QStringList{"Лист результатов"});
    }

    // checkTableName is checked against the names TTip and Other. Names in another case clash,
    // quotes and the sqlite_ prefix are refused, and a semicolon is accepted. For sheets, a slash
    // and 32 characters are refused and 31 pass.
    void tableNames_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        const int db = int(NameTarget::DatabaseTable);
        const int sheet = int(NameTarget::WorkbookSheet);
        QTest::newRow("plain") << db << "Results" << true;
        QTest::newRow("cyrillic with blanks") << db << "Итоги поверки 2024" << true;
        QTest::newRow("empty") << db << "" << false;
        QTest::newRow("blanks only") << db << "   " << false;
        QTest::newRow("there, other case") << db << "TTIP" << false;
        QTest::newRow("quote") << db << "a\"b" << false;
        QTest::newRow("sqlite's own") << db << "sqlite_x" << false;
        QTest::newRow("semicolon is only a name") << db << "x; DROP TABLE TTip" << true;
        QTest::newRow("sheet slash") << sheet << "a/b" << false;
        QTest::newRow("sheet too long") << sheet << QString(32, 'x') << false;
        QTest::newRow("sheet 31") << sheet << QString(31, 'x') << true;
        QTest::newRow("sheet there") << sheet << "ttip" << false;
    }
    void tableNames()
    {
        QFETCH(int, target);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        const auto verdict = checkTableName(NameTarget(target), name, {"TTip", "Other"});
        // No reason given means the name is accepted.
        QCOMPARE(!verdict.has_value(), accepted);
    }

    void cancelLeavesNothing_data()
    {
        // -1 stands for a table in an SQLite file.
        QTest::addColumn<int>("format");
        QTest::newRow("csv") << int(FileFormat::Csv);
        QTest::newRow("txt") << int(FileFormat::Text);
        QTest::newRow("xlsx") << int(FileFormat::Xlsx);
        QTest::newRow("dbf") << int(FileFormat::Dbase4);
        QTest::newRow("paradox") << int(FileFormat::Paradox7);
        QTest::newRow("sqlite") << -1;
    }
    void cancelLeavesNothing()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.file");
        ListSource source = longSource(20000);
        qint64 seen = 0;
        // Returns false at the first report, asking the writer to stop. seen keeps the last count
        // of rows done.
        const Progress stop = [&](qint64 done, qint64) {
            seen = done;
            return false;
        };
        const Outcome outcome = format < 0 ? writeDatabaseTable(path, "T", source, stop)
                                           : writeFile(FileFormat(format), path, source, stop);
        QCOMPARE(outcome.status, Outcome::Status::Cancelled);
        // The writer stopped before the end of the table.
        QVERIFY(seen < 20000);
        // The folder is empty: no target and no part.
        QVERIFY(entriesOf(dir.path()).isEmpty());
    }

    void cancelKeepsExistingTargets()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath("copy.sqlite");
        const QString book = dir.filePath("book.xlsx");
        ListSource source = sample();
        QVERIFY(writeDatabaseTable(db, "First", source).ok());
        readBack({"makebook", book});
        const QByteArray dbBefore = hashOf(db);
        const QByteArray bookBefore = hashOf(book);
        // Stops at the first report.
        const Progress stop = [](qint64, qint64) { return false; };
        source.rewind();
        QCOMPARE(writeDatabaseTable(db, "Second", source, stop).status, Outcome::Status::Cancelled);
        source.rewind();
        // The sheet goes into the workbook that makebook wrote.
        QCOMPARE(addWorkbookSheet(book, "Second", source, stop).status, Outcome::Status::Cancelled);
        QCOMPARE(listDatabaseTables(db), QStringList{"First"});
        QCOMPARE(hashOf(db), dbBefore);
        QCOMPARE(hashOf(book), bookBefore);
        // Only the two targets remain, with no part beside them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"book.xlsx", "copy.sqlite"}));
    }

    void unwritableFolderFails()
    {
        ListSource source = sample();
        // The folder does not exist, so the file cannot be made, and the error must name the
        // folder.
        const Outcome outcome = writeFile(FileFormat::Csv, "/nonexistent-folder/out.csv", source);
        QCOMPARE(outcome.status, Outcome::Status::Failed);
        QVERIFY(outcome.error.contains("/nonexistent-folder"));
    }

    // A source that fails part-way fails the export with its text, for
    // every writer: an existing target stays byte for byte, and nothing is
    // left beside it.
    void sourceFailureLeavesTargetsAsTheyWere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("existing");
        // Each file format is tried both new and over an existing file. For SQLite, "existing"
        // means a new table in an existing file. A sheet is only added to an existing workbook.
        for (const char *kind : {"csv", "txt", "htm", "rtf", "xlsx", "dbf", "db"}) {
            QTest::addRow("%s new", kind) << QString(kind) << false;
            QTest::addRow("%s existing", kind) << QString(kind) << true;
        }
        QTest::newRow("sqlite new") << "sqlite" << false;
        QTest::newRow("sqlite new table") << "sqlite" << true;
        QTest::newRow("new sheet") << "sheet" << true;
    }
    void sourceFailureLeavesTargetsAsTheyWere()
    {
        QFETCH(QString, kind);
        QFETCH(bool, existing);
        const QMap<QString, FileFormat> formats = {
            {"csv", FileFormat::Csv},    {"txt", FileFormat::Text},  {"htm", FileFormat::Html},
            {"rtf", FileFormat::Rtf},    {"xlsx", FileFormat::Xlsx}, {"dbf", FileFormat::Dbase4},
            {"db", FileFormat::Paradox7}};
        QTemporaryDir dir;
        // A sheet target is a workbook, hence the .xlsx extension.
        const QString path = dir.filePath("target." + (kind == "sheet" ? "xlsx" : kind));
        // The table name matters only for SQLite and sheets. writeFile ignores it.
        auto write = [&](TableSource &source, const QString &table) {
            if (kind == "sqlite")
                return writeDatabaseTable(path, table, source);
            if (kind == "sheet")
                return addWorkbookSheet(path, table, source);
            return writeFile(formats[kind], path, source);
        };
        // The existing target is made from good rows first, or by makebook for a sheet.
        if (existing) {
            ListSource good = sample();
            if (kind == "sheet")
                readBack({"makebook", path});
            else
                QVERIFY(write(good, "First").ok());
        }
        // Empty when there is no target, so a new target that is never made also compares equal
        // below.
        const QByteArray before = hashOf(path);
        const QStringList entries = entriesOf(dir.path());

        // Throws on the 5000th read.
        FailingSource broken(5000);
        const Outcome outcome = write(broken, "Second");
        QCOMPARE(outcome.status, Outcome::Status::Failed);
        QVERIFY2(outcome.error.contains("server closed the connection unexpectedly"),
                 qPrintable(outcome.error));
        // Exactly 5000 reads: the writer did not read again after the error.
        QCOMPARE(broken.reads(), 5000);
        QCOMPARE(hashOf(path), before);
        QCOMPARE(entriesOf(dir.path()), entries);
    }

    // What killed exports left is removed by the next export into the
    // folder, and only that: not the parts of a running process (this one,
    // or another that started when its name says), not another computer's,
    // not other files; a link is removed, never followed.
    void staleParts()
    {
        QTemporaryDir dir;
        // A folder outside, which a link in dir points at. Its file must survive the clearing.
        QTemporaryDir outside;
        QVERIFY(writeText(outside.filePath("precious.txt"), "keep"));
        // A finished process, a running one, and this one's start give the three cases of owner.
        const qint64 dead = deadPid();
        QProcess sleeper;
        sleeper.start("sleep", {"60"});
        QVERIFY(sleeper.waitForStarted());
        const qint64 alive = sleeper.processId();
        const QString aliveStart = startOf(alive);
        QVERIFY(!aliveStart.isEmpty());
        const QString own = startOf(::getpid());

        // Stale parts: those of the finished process; this process's number with another start, as
        // when a number is reused; and the running process's number with a wrong start.
        const QStringList stale = {
            prefixOf(dead, "12345") + "out.Ab12Cd.tmp",
            prefixOf(dead, "12345") + "out.Ab12Cd.xlsx.Zx81Qp", // libzip's own part
            prefixOf(dead, "12345") + "base.Ab12Cd.sqlite-journal",
            prefixOf(::getpid(), own + "1") + "earlier.Ab12Cd.tmp", // number taken again
            prefixOf(alive, aliveStart + "7") + "earlier.Ab12Cd.tmp",
        };
        // Kept: this process's own parts, the running process's with its right start, another
        // host's, and names without the full part pattern.
        const QStringList kept = {
            partPrefix() + "running.Ab12Cd.tmp",
            prefixOf(alive, aliveStart) + "running.Ab12Cd.tmp",
            prefixOf(dead, "12345", "0badf00d") + "other-host.Ab12Cd.tmp",
            ".out.part-Ab12Cd.tmp",
            ".ostrev-part.broken",
            "notes.txt",
        };
        for (const QString &name : stale + kept)
            QVERIFY(writeText(dir.filePath(name), "x"));
        // A work folder with content under a stale prefix, so the clearing must remove folders
        // with what they hold.
        const QString work = prefixOf(dead, "12345") + "work-Ab12Cd";
        QVERIFY(QDir(dir.path()).mkpath(work + "/inner"));
        QVERIFY(writeText(dir.filePath(work + "/inner/sheets.zip"), "x"));
        // A link to the outside folder under a stale prefix. It must go as a link, with the folder
        // it names untouched.
        const QString link = prefixOf(dead, "12345") + "link.Ab12Cd.tmp";
        QVERIFY(QFile::link(outside.path(), dir.filePath(link)));

        // isStalePartName judges names alone, before any export runs.
        for (const QString &name : stale)
            QVERIFY2(isStalePartName(name), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(!isStalePartName(name), qPrintable(name));

        ListSource source = sample();
        // Writing any file into the folder clears its stale parts.
        QVERIFY(writeFile(FileFormat::Csv, dir.filePath("next.csv"), source).ok());
        QStringList expected = kept;
        expected << "next.csv";
        expected.sort();
        // Only the kept names and the new file remain.
        QCOMPARE(entriesOf(dir.path()), expected);
        QCOMPARE(entriesOf(outside.path()), QStringList{"precious.txt"});
        // The sleeper stays alive until the clearing has run.
        sleeper.kill();
        sleeper.waitForFinished();
    }

    // The real thing: an export killed outright leaves its parts (and an
    // SQLite target its journal); the next export into the folder clears
    // them and leaves every other file as it was.
    void killedExportIsClearedByTheNext_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << "csv"
                             << "out.csv";
        QTest::newRow("xlsx") << "xlsx"
                              << "out.xlsx";
        QTest::newRow("sheet of a workbook") << "sheet"
                                             << "book.xlsx";
        QTest::newRow("dbf") << "dbf"
                             << "out.dbf";
        QTest::newRow("paradox") << "db"
                                 << "out.db";
        QTest::newRow("new sqlite file") << "sqlite"
                                         << "new.sqlite";
        QTest::newRow("table in an sqlite file") << "sqlite"
                                                 << "there.sqlite";
    }
    void killedExportIsClearedByTheNext()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(writeText(dir.filePath("keep.txt"), "keep"));
        ListSource first = sample();
        if (kind == "sheet")
            readBack({"makebook", path});
        if (name == "there.sqlite")
            QVERIFY(writeDatabaseTable(path, "First", first).ok());
        // Empty for targets the killed export would create.
        const QByteArray before = hashOf(path);

        QProcess killed;
        // The helper kills itself with SIGKILL on its 30000th read of rows, part-way through the
        // table.
        killed.start(QStringLiteral(EXPORTKILL), {kind, path, "30000"});
        QVERIFY(killed.waitForFinished(60000));
        // SIGKILL ends the process as a crash.
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        QStringList expected = {"keep.txt"};
        if (QFile::exists(path))
            expected << name;
        expected.sort();
        // Something besides keep.txt and the target must be left, or the clearing has nothing to
        // prove.
        QVERIFY2(entriesOf(dir.path()) != expected, "the kill left nothing to clear");

        ListSource next = sample();
        // Writing into the same file opens it, so the journal is dealt with there rather than by
        // the clearing.
        if (name == "there.sqlite") {
            // The journal belongs to the file: opening it rolls it back.
            QVERIFY(writeDatabaseTable(path, "Next", next).ok());
            QCOMPARE(listDatabaseTables(path), QStringList({"First", "Next"}));
            // The table made before the kill still has its four rows.
            QCOMPARE(readBack({"sqlite", path, "First"})["rows"].toArray().size(), 4);
        } else {
            // A CSV elsewhere in the folder clears the parts, and the target stays exactly as
            // before the kill.
            QVERIFY(writeFile(FileFormat::Csv, dir.filePath("next.csv"), next).ok());
            QCOMPARE(hashOf(path), before);
            expected << "next.csv";
        }
        expected.sort();
        QCOMPARE(entriesOf(dir.path()), expected);
        QFile keep(dir.filePath("keep.txt"));
        QVERIFY(keep.open(QIODevice::ReadOnly));
        QCOMPARE(keep.readAll(), QByteArray("keep"));
    }

    // A name as long as a file name may be is written under that name: the
    // part name is the one that is kept short.
    void longestFileName_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("csv") << int(FileFormat::Csv) << ".csv";
        QTest::newRow("xlsx") << int(FileFormat::Xlsx) << ".xlsx";
        QTest::newRow("dbf") << int(FileFormat::Dbase4) << ".dbf";
        QTest::newRow("paradox") << int(FileFormat::Paradox7) << ".db";
        QTest::newRow("sqlite") << -1 << ".sqlite";
    }
    void longestFileName()
    {
        QFETCH(int, format);
        QFETCH(QString, extension);
        QTemporaryDir dir;
        // Each "д" is two bytes in UTF-8, so 120 of them take 240 bytes. The x's pad the rest to
        // ten ASCII characters: with ".csv", six x's and then the extension, 250 bytes in all.
        const QString name = QString(120, QChar(0x0434)) + QString(10 - extension.size(), 'x') +
                             extension; // 240 bytes of "д", then ASCII
        QCOMPARE(name.toUtf8().size(), 250);
        const QString path = dir.filePath(name);
        ListSource source = sample();
        const Outcome outcome = format < 0 ? writeDatabaseTable(path, "T", source)
                                           : writeFile(FileFormat(format), path, source);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // Only the target, under its full name, with no part left.
        QCOMPARE(entriesOf(dir.path()), QStringList{name});
    }

    // Only a regular file or a missing name in a writable folder is a
    // target; the rest is refused before a row is read and stays what it
    // was. Kept files (the open archive) are recognised by identity.
    void unsafeTargets_data()
    {
        QTest::addColumn<QString>("target");
        // Each refusal is a text that the reason must contain.
        QTest::addColumn<QString>("refusal"); // empty: allowed
        QTest::newRow("regular file") << "plain.csv"
                                      << "";
        QTest::newRow("missing name") << "new.csv"
                                      << "";
        QTest::newRow("link to a file") << "link-to-plain"
                                        << "";
        QTest::newRow("folder") << "folder"
                                << "папка";
        QTest::newRow("pipe") << "pipe"
                              << "не обычный файл";
        QTest::newRow("device") << "device"
                                << "не обычный файл";
        QTest::newRow("link to nothing") << "dangling"
                                         << "несуществующий";
        QTest::newRow("missing folder") << "missing/new.csv"
                                        << "Нет папки";
        // The archive is recognised by identity: through ./ and .., through a soft or a hard link,
        // and through its -wal and -journal names, even before the journal exists.
        QTest::newRow("the archive") << "archive.sqlite"
                                     << "открытого архива";
        QTest::newRow("with ./") << "./folder/../archive.sqlite"
                                 << "открытого архива";
        QTest::newRow("link to the archive") << "link-to-archive"
                                             << "открытого архива";
        QTest::newRow("hard link") << "hard-archive"
                                   << "открытого архива";
        QTest::newRow("its -wal") << "archive.sqlite-wal"
                                  << "открытого архива";
        QTest::newRow("its -journal, not made yet") << "folder/../archive.sqlite-journal"
                                                    << "открытого архива";
    }
    void unsafeTargets()
    {
        QFETCH(QString, target);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QVERIFY(writeText(dir.filePath("plain.csv"), "old"));
        // A plain file with this text is enough, since the archive is recognised by identity, not
        // content.
        QVERIFY(writeText(dir.filePath("archive.sqlite"), "SQLite format 3"));
        QVERIFY(writeText(dir.filePath("archive.sqlite-wal"), "wal"));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
        QVERIFY(QFile::link(dir.filePath("plain.csv"), dir.filePath("link-to-plain")));
        QVERIFY(QFile::link(dir.filePath("archive.sqlite"), dir.filePath("link-to-archive")));
        QVERIFY(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));
        QCOMPARE(::link(QFile::encodeName(dir.filePath("archive.sqlite")).constData(),
                        QFile::encodeName(dir.filePath("hard-archive")).constData()),
                 0);
        QString path = dir.filePath(target);
        // The device is made in its own way and may be skipped.
        if (target == "device") {
            const auto device = nullDeviceIn(dir.path());
            if (!device)
                QSKIP("no device node of our own can be made");
            path = *device;
        }
        // The open archive, which refuseTarget must keep out.
        const QStringList keepOut = {dir.filePath("archive.sqlite")};
        // lstat describes a link itself, not the file it names, so a replaced link would show up.
        // For a missing name, both sides stay zeroed.
        struct stat before = {};
        ::lstat(QFile::encodeName(path).constData(), &before);

        // A reason when the target is refused, nothing when it is allowed.
        const auto why = refuseTarget(path, keepOut);
        if (refusal.isEmpty()) {
            QVERIFY2(!why, qPrintable(why.value_or(QString())));
            ListSource source = sample();
            QVERIFY(writeFile(FileFormat::Csv, path, source).ok());
            // A link stays a link; the file it names gets the rows.
            QCOMPARE(QFileInfo(dir.filePath("link-to-plain")).isSymLink(), true);
            // The title row and four data rows.
            QCOMPARE(readBack({"csv", path})["rows"].toArray().size(), 5);
            QCOMPARE(partsIn(dir.path()), QStringList());
            return;
        }
        QVERIFY(why);
        QVERIFY2(why->contains(refusal), qPrintable(*why));
        // Only refuseTarget is told about the archive, so the writers alone are checked on every
        // other refusal.
        if (refusal != "открытого архива") {
            // The writers refuse it on their own, before the first row.
            FailingSource source(1);
            const Outcome outcome = writeFile(FileFormat::Csv, path, source);
            QCOMPARE(outcome.status, Outcome::Status::Failed);
            QVERIFY2(outcome.error.contains(refusal), qPrintable(outcome.error));
            QCOMPARE(source.reads(), 0);
            QCOMPARE(writeDatabaseTable(path, "T", source).status, Outcome::Status::Failed);
            QCOMPARE(addWorkbookSheet(path, "T", source).status, Outcome::Status::Failed);
            QCOMPARE(source.reads(), 0);
        }
        struct stat after = {};
        ::lstat(QFile::encodeName(path).constData(), &after);
        // The same inode and type show that the entry was neither replaced nor changed.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(partsIn(dir.path()), QStringList());
    }

    // A write that the system refuses (here the file size limit; a full
    // disk the same way) names the file and, where the writer is told, the
    // system's reason; the file that was there stays.
    void writeFailureSaysWhichFileAndWhy_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("systemReason");
        QTest::newRow("csv") << int(FileFormat::Csv) << true;
        QTest::newRow("txt") << int(FileFormat::Text) << true;
        QTest::newRow("xlsx") << int(FileFormat::Xlsx) << true;
        QTest::newRow("dbf") << int(FileFormat::Dbase4) << true;
        QTest::newRow("paradox") << int(FileFormat::Paradox7) << true;
        // SQLite says only that the file is full.
        QTest::newRow("sqlite") << -1 << false;
    }
    void writeFailureSaysWhichFileAndWhy()
    {
        QFETCH(int, format);
        QFETCH(bool, systemReason);
        QTemporaryDir dir;
        const QString path = dir.filePath("big.out");
        // File formats write over an "old" file that must survive. SQLite starts with no file.
        if (format >= 0)
            QVERIFY(writeText(path, "old"));
        ListSource source = longSource(20000);
        struct rlimit limit = {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        // A 64 KiB soft limit, while the hard limit is kept so the old limit can be restored.
        const struct rlimit small = {rlim_t(64) * 1024, limit.rlim_max};
        // Ignoring SIGXFSZ turns a write past the limit into an EFBIG error instead of ending the
        // process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const Outcome outcome = format < 0 ? writeDatabaseTable(path, "T", source)
                                           : writeFile(FileFormat(format), path, source);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(outcome.status, Outcome::Status::Failed);
        QVERIFY2(outcome.error.contains(path), qPrintable(outcome.error));
        if (systemReason)
            QVERIFY2(outcome.error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                     qPrintable(outcome.error));
        // SQLite leaves nothing. The others leave only the old file, with its old content.
        QCOMPARE(entriesOf(dir.path()), format < 0 ? QStringList() : QStringList{"big.out"});
        if (format >= 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("old"));
        }
    }
};

QTEST_GUILESS_MAIN(TstTableWriters)
#include "tst_tablewriters.moc"
