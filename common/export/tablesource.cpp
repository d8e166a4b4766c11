// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablesource.h"

#include "database.h"
#include "journalschema.h"
#include "schema.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace ostrev::exporter
{

// Finds a field's kind and declared length in the schema. The given table is searched first, then
// the archive tables in the order below, then the journal table. The first column whose name
// matches the field, ignoring case, wins. A field found nowhere is Text with length 0. length may
// be null.
ValueKind kindOfField(const QString &field, const QString &table, int *length)
{
    // The archive tables first, in the order a query joins them: a field
    // that two tables share is taken from the one a results query means.
    static const QStringList order = {"TMeasure", "TPositionCH", "TResult", "TTip",
                                      "TTest",    "TTestPoint",  "THand"};
    QStringList tables = order;
    tables << QString::fromLatin1(schema::kJournalTable);
    if (!table.isEmpty())
        tables.prepend(table);
    for (const QString &name : tables) {
        const schema::Table *known = nullptr;
        for (const schema::Table &t : schema::tables())
            if (t.name == name)
                known = &t;
        if (name == schema::journalTable().name)
            known = &schema::journalTable();
        if (!known)
            continue;
        for (const schema::Column &c : known->columns) {
            if (c.name.compare(field, Qt::CaseInsensitive) != 0)
                continue;
            if (length)
                *length = c.length;
            switch (c.type) {
            case schema::ColumnType::AutoNumber:
            case schema::ColumnType::Long:
            case schema::ColumnType::Short:
            case schema::ColumnType::Byte:
                return ValueKind::Integer;
            case schema::ColumnType::Double:
                return ValueKind::Real;
            case schema::ColumnType::YesNo:
                return ValueKind::Boolean;
            case schema::ColumnType::DateTime:
                return ValueKind::DateTime;
            case schema::ColumnType::Text:
                return ValueKind::Text;
            }
        }
    }
    if (length)
        *length = 0;
    return ValueKind::Text;
}

// The title is the bare field name. Kind and length come from kindOfField, with table searched
// first.
ExportColumn fieldColumn(const QString &field, const QString &table)
{
    ExportColumn c;
    c.name = field;
    c.title = field;
    c.kind = kindOfField(field, table, &c.length);
    return c;
}

// A column's textOf, when set, wins over its kind, and null stays null either way. Otherwise a
// value that cannot take the column's kind is kept as its text rather than lost. In an Integer
// column "12" becomes 12, while "12.5" or "n/a" stays text.
QVariant convertValue(const QVariant &value, const ExportColumn &column)
{
    if (column.textOf)
        return value.isNull() ? QVariant() : QVariant(column.textOf(value));
    if (value.isNull())
        return {};
    switch (column.kind) {
    case ValueKind::Text:
        return value.typeId() == QMetaType::QString ? value : QVariant(value.toString());
    case ValueKind::Integer: {
        if (value.typeId() == QMetaType::LongLong)
            return value;
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant(value.toString());
    }
    case ValueKind::Real: {
        if (value.typeId() == QMetaType::Double)
            return value;
        bool ok = false;
        const double v = value.toDouble(&ok);
        return ok ? QVariant(v) : QVariant(value.toString());
    }
    case ValueKind::Boolean:
        return QVariant(value.toBool());
    case ValueKind::DateTime: {
        if (value.typeId() == QMetaType::QDateTime)
            return value;
        if (value.typeId() == QMetaType::QDate)
            return QVariant(value.toDate().startOfDay());
        // SQLite keeps "yyyy-MM-dd hh:mm:ss" as well as the ISO form with a
        // "T" and milliseconds. The archive's times are the bench's wall
        // clock without a zone: they are kept as UTC, which asks the C
        // library for no zone (local time would have it look at the zone
        // file for every value of a million-row export).
        const QString text = value.toString();
        const QDate date = QDate::fromString(QStringView(text).left(10), Qt::ISODate);
        // This accepts exactly yyyy-MM-dd (taken as midnight), or a date followed by T or a blank
        // and a time that Qt's ISO parser takes, with or without milliseconds. A text of eleven
        // characters, a date and a bare separator, is rejected by the length test below.
        const QTime time =
            text.size() > 11 && (text.at(10) == QLatin1Char('T') || text.at(10) == QLatin1Char(' '))
                ? QTime::fromString(QStringView(text).mid(11), Qt::ISODateWithMs)
                : QTime(0, 0);
        // Anything that cannot be read is passed on as its text, so the value is still exported.
        if (!date.isValid() || !time.isValid() || (text.size() > 10 && text.size() < 12))
            return QVariant(text);
        return QVariant(QDateTime(date, time, Qt::UTC));
    }
    }
    return value;
}

// This is the text that every text export writes. Dates come as dd.MM.yyyy, with hh:mm:ss only
// when the time is not exactly midnight and never with milliseconds. Doubles take the shortest
// form that reads back, and booleans are 1 or 0. The fast path in SqlTableSource::nextText must
// give the same bytes.
QString textOfValue(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::QString:
        return value.toString();
    default:
        return value.toString();
    }
}

// Packs a row's texts as UTF-8, one after another with no separator; ends[c] is the byte offset
// just past column c. Values ab, null and 7 give bytes ab7 and ends 2, 2, 3, so column c spans
// from ends[c-1] (0 for the first) to ends[c].
bool TableSource::nextText(TextRow &row)
{
    if (!next(row.values))
        return false;
    row.bytes.clear();
    row.ends.resize(row.values.size());
    for (qsizetype c = 0; c < row.values.size(); ++c) {
        row.bytes += textOfValue(row.values[c]).toUtf8();
        row.ends[c] = row.bytes.size();
    }
    return true;
}

// Writes the same text as QString::number(value, 'g', QLocale::FloatingPointShortest), straight
// into bytes. For 1234.5 the digits are 12345 and the point falls after 4 of them: the plain
// 1234.5 is 6 long and 1.2345e+03 is 10, so plain is written. For 0.00001 the digits are 1 and the
// exponent -5: the plain form is 7 long and 1e-05 is 5, so 1e-05 is written.
void appendNumberText(QByteArray &out, double value)
{
    // Zero, infinities and NaN take Qt's own path, so their text is Qt's by construction.
    if (value == 0 || !std::isfinite(value)) {
        out += QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1();
        return;
    }
    // The shortest digits that read back as the value, from the exponent
    // form, e.g. "-1.25e-05".
    char sci[32];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    // At most 17 digits, a sign, a point and the exponent fit in 32 bytes.
    const auto done = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char *p = sci;
    char text[48];
    char *o = text;
    if (*p == '-')
        *o++ = *p++;
    char digits[24];
    int n = 0;
    const char *e = p;
    for (; e < done.ptr && *e != 'e'; ++e)
        if (*e != '.')
            digits[n++] = *e;
    int exponent = 0;
    // from_chars accepts no leading plus sign, so a + after the e is stepped over; a minus is read
    // as part of the number.
    std::from_chars(e + 1 + (e[1] == '+'), done.ptr, exponent);
    const int point = exponent + 1; // digits before the decimal point
    const int absExponent = std::abs(exponent);
    // Qt writes whichever form is shorter, the plain one when both are as
    // long; the exponent has at least two digits.
    const int plainLength = point <= 0 ? 2 - point + n : point < n ? n + 1 : point;
    // The exponent form is the mantissa digits, a point when there is more than one digit, e and
    // its sign, then two or three exponent digits.
    const int exponentLength = n + (n > 1 ? 1 : 0) + 2 + (absExponent >= 100 ? 3 : 2);
    if (plainLength > exponentLength) {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, size_t(n - 1));
            o += n - 1;
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        if (absExponent < 10)
            *o++ = '0';
        o = std::to_chars(o, text + sizeof text, absExponent).ptr;
    } else if (point <= 0) {
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < -point; ++i)
            *o++ = '0';
        std::memcpy(o, digits, size_t(n));
        o += n;
    } else if (point < n) {
        std::memcpy(o, digits, size_t(point));
        o += point;
        *o++ = '.';
        std::memcpy(o, digits + point, size_t(n - point));
        o += n - point;
    } else {
        std::memcpy(o, digits, size_t(n));
        o += n;
        // Pads with zeros up to the decimal point. For 1500000, digits 15 and point 7 give
        // 1500000, seven long like 1.5e+06; on a tie the plain form wins.
        for (int i = n; i < point; ++i)
            *o++ = '0';
    }
    out.append(text, o - text);
}

namespace
{

void appendInteger(QByteArray &out, qint64 value)
{
    char text[24];
    const auto done = std::to_chars(text, text + sizeof text, value);
    out.append(text, done.ptr - text);
}

// Strict UTF-8: what a QString made from it gives back byte for byte.
bool isWellFormedUtf8(const unsigned char *s, qsizetype size)
{
    // Rejects stray continuation bytes, lead bytes C0, C1 and F5 to FF (the else branch),
    // truncated sequences, overlong three- and four-byte forms, surrogates (ED A0 80 decodes to
    // D800) and anything above 10FFFF.
    for (qsizetype i = 0; i < size;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > size)
            return false;
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Reads count ASCII digits as a number, or gives -1 if any byte is not a digit, so 0a gives -1.
int digitsAt(const unsigned char *s, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The archive's usual date texts, "yyyy-MM-dd" and "yyyy-MM-dd hh:mm:ss"
// (or with a "T"), as convertValue and textOfValue read and write them;
// false for anything else, which then takes the long way.
bool appendDateText(QByteArray &out, const unsigned char *s, int size)
{
    // "yyyy-MM-dd", with " hh:mm:ss" or "Thh:mm:ss", and ".zzz" as the
    // programs store times.
    if ((size != 10 && size != 19 && size != 23) || s[4] != '-' || s[7] != '-')
        return false;
    // QDate::isValid also rejects a thirteenth month, or a 31st day in a month that has 30.
    const int y = digitsAt(s, 4), m = digitsAt(s + 5, 2), d = digitsAt(s + 8, 2);
    if (y < 0 || m < 0 || d < 0 || !QDate::isValid(y, m, d))
        return false;
    bool midnight = true;
    if (size >= 19) {
        if ((s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':')
            return false;
        const int h = digitsAt(s + 11, 2), mi = digitsAt(s + 14, 2), sec = digitsAt(s + 17, 2);
        if (h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59)
            return false;
        // Nineteen characters mean no milliseconds; twenty-three need a point and three digits;
        // any other tail fails.
        const int ms = size == 23 && s[19] == '.' ? digitsAt(s + 20, 3) : size == 19 ? 0 : -1;
        if (ms < 0)
            return false;
        // This is the same midnight rule as textOfValue: only an all-zero time, milliseconds
        // included, leaves the date standing alone.
        midnight = h == 0 && mi == 0 && sec == 0 && ms == 0;
    }
    const char *c = reinterpret_cast<const char *>(s);
    // Nothing is appended before every test has passed, so a false return leaves out unchanged for
    // the fallback. The date's parts are copied back as dd.MM.yyyy, then hh:mm:ss follows without
    // milliseconds; the T form also ends up with a blank.
    out.append(c + 8, 2).append('.').append(c + 5, 2).append('.').append(c, 4);
    if (!midnight)
        out.append(' ').append(c + 11, 8);
    return true;
}

// The database's own text of a failure; a driver that gives none still
// fails the export with a reason.
QString failureText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("Чтение из базы данных прервано, база данных не сообщила причину.");
}

} // namespace

// Columns with textOf are made Text here, so convertValue and the fast path treat their values as
// text. When the connection's Qt driver is SQLite, its raw handle is taken for the direct path.
SqlTableSource::SqlTableSource(Database &db, QString statement, QVariantList params,
                               QList<ExportColumn> columns, qint64 rowCount)
    : m_db(db), m_statement(std::move(statement)), m_params(std::move(params)),
      m_columns(std::move(columns)), m_rowCount(rowCount)
{
    for (ExportColumn &c : m_columns)
        if (c.textOf)
            c.kind = ValueKind::Text;
    const QSqlDatabase connection = m_db.connection();
    if (connection.driver()) {
        const QVariant handle = connection.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_sqlite = *static_cast<sqlite3 *const *>(handle.constData());
    }
}

// sqlite3_finalize on a null statement does nothing, so this holds whether or not a statement was
// prepared.
SqlTableSource::~SqlTableSource()
{
    sqlite3_finalize(m_statementHandle);
}

// Drops whichever query is running. The next call to next or nextText runs the statement again
// from its first row.
void SqlTableSource::rewind()
{
    m_query = QSqlQuery();
    sqlite3_finalize(m_statementHandle);
    m_statementHandle = nullptr;
    m_started = false;
}

// Without a raw SQLite handle, the statement runs through Qt as a forward-only query. With one, it
// is prepared directly and its parameters are bound below, numbered from 1.
void SqlTableSource::start()
{
    m_started = true;
    if (!m_sqlite) {
        QSqlQuery q(m_db.connection());
        q.setForwardOnly(true);
        if (!q.prepare(m_statement))
            throw DatabaseError(failureText(q.lastError()));
        for (const QVariant &p : m_params)
            q.addBindValue(p);
        if (!q.exec())
            throw DatabaseError(failureText(q.lastError()));
        m_query = std::move(q);
        return;
    }
    const QByteArray sql = m_statement.toUtf8();
    if (sqlite3_prepare_v2(m_sqlite, sql.constData(), int(sql.size()), &m_statementHandle,
                           nullptr) != SQLITE_OK)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_sqlite)));
    // The values are bound the way the Qt driver binds them, so that a
    // condition matches the same rows either way.
    for (int i = 0; i < m_params.size(); ++i) {
        const QVariant &p = m_params[i];
        const int at = i + 1;
        int rc = SQLITE_OK;
        const int type = p.typeId();
        // A variant that holds a null string, byte array, date, time or date-time counts as null
        // too, not only an invalid one.
        const bool null = p.isNull() || (type == QMetaType::QString && p.toString().isNull()) ||
                          (type == QMetaType::QByteArray && p.toByteArray().isNull()) ||
                          (type == QMetaType::QDateTime && p.toDateTime().isNull()) ||
                          (type == QMetaType::QDate && p.toDate().isNull()) ||
                          (type == QMetaType::QTime && p.toTime().isNull());
        if (null) {
            rc = sqlite3_bind_null(m_statementHandle, at);
        } else if (type == QMetaType::Int || type == QMetaType::Bool) {
            rc = sqlite3_bind_int(m_statementHandle, at, p.toInt());
        } else if (type == QMetaType::UInt || type == QMetaType::LongLong) {
            rc = sqlite3_bind_int64(m_statementHandle, at, p.toLongLong());
        } else if (type == QMetaType::Double) {
            rc = sqlite3_bind_double(m_statementHandle, at, p.toDouble());
        } else if (type == QMetaType::QByteArray) {
            const QByteArray bytes = p.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because bytes and
            // text are gone before the statement steps.
            rc = sqlite3_bind_blob(m_statementHandle, at, bytes.constData(), int(bytes.size()),
                                   SQLITE_TRANSIENT);
        } else {
            // Date-times are bound as ISO text with milliseconds, times as hh:mm:ss.zzz, and
            // everything else as its text, all as UTF-16.
            const QString text =
                type == QMetaType::QDateTime ? p.toDateTime().toString(Qt::ISODateWithMs)
                : type == QMetaType::QTime   ? p.toTime().toString(QStringLiteral("hh:mm:ss.zzz"))
                                             : p.toString();
            rc = sqlite3_bind_text16(m_statementHandle, at, text.constData(),
                                     int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_sqlite)));
    }
}

// Any result other than a row or the end, such as a busy or damaged database, throws, so a failure
// never looks like the last row.
bool SqlTableSource::stepDirect()
{
    const int rc = sqlite3_step(m_statementHandle);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_sqlite)));
}

// Reads one column of the current row by SQLite's stored type. NULL becomes a null QVariant of
// type QString, which convertValue turns into an empty value. Text is read as UTF-16, and its byte
// count is halved to give a QChar count.
QVariant SqlTableSource::directValue(int column) const
{
    sqlite3_stmt *st = m_statementHandle;
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, column));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, column)),
                                   sqlite3_column_bytes(st, column)));
    default: {
        const void *text = sqlite3_column_text16(st, column);
        return QVariant(QString(static_cast<const QChar *>(text),
                                sqlite3_column_bytes16(st, column) / qsizetype(sizeof(QChar))));
    }
    }
}

// Starts the query on first use. Both paths convert each value read through queryColumn(c) to the
// kind of its export column.
bool SqlTableSource::next(QVariantList &row)
{
    if (!m_started)
        start();
    const qsizetype n = m_columns.size();
    if (m_statementHandle) {
        if (!stepDirect())
            return false;
        row.resize(n);
        for (qsizetype c = 0; c < n; ++c)
            row[c] = convertValue(directValue(queryColumn(c)), m_columns[c]);
        return true;
    }
    if (!m_query.next()) {
        // The end of the rows, or a failure on the way (the server went
        // away, a value could not be computed): a failure must not pass for
        // the end, or a short file would stand for the whole table.
        if (m_query.lastError().type() != QSqlError::NoError)
            throw DatabaseError(failureText(m_query.lastError()));
        return false;
    }
    row.resize(n);
    for (qsizetype c = 0; c < n; ++c)
        row[c] = convertValue(m_query.value(queryColumn(c)), m_columns[c]);
    return true;
}

// Writes the text of the common cases straight from SQLite's buffers. Every other value, with
// written still false, goes through convertValue and textOfValue, so the bytes match
// TableSource::nextText either way.
bool SqlTableSource::nextText(TextRow &row)
{
    if (!m_started)
        start();
    if (!m_statementHandle)
        return TableSource::nextText(row);
    if (!stepDirect())
        return false;
    sqlite3_stmt *st = m_statementHandle;
    const qsizetype n = m_columns.size();
    row.bytes.clear();
    row.ends.resize(n);
    for (qsizetype c = 0; c < n; ++c) {
        const ExportColumn &column = m_columns[c];
        const int q = queryColumn(c);
        const int type = sqlite3_column_type(st, q);
        // A NULL without textOf is an empty field, and nothing is appended for it.
        bool written = type == SQLITE_NULL && !column.textOf;
        if (!written && !column.textOf) {
            switch (type) {
            case SQLITE_INTEGER:
                // An integer in a Text column is written as its decimal digits, as the text of a
                // qlonglong would be. A Real column writes it as a double, the way convertValue
                // converts it.
                if (column.kind == ValueKind::Integer || column.kind == ValueKind::Text) {
                    appendInteger(row.bytes, sqlite3_column_int64(st, q));
                    written = true;
                } else if (column.kind == ValueKind::Real) {
                    appendNumberText(row.bytes, double(sqlite3_column_int64(st, q)));
                    written = true;
                } else if (column.kind == ValueKind::Boolean) {
                    row.bytes += sqlite3_column_int64(st, q) != 0 ? '1' : '0';
                    written = true;
                }
                break;
            case SQLITE_FLOAT:
                if (column.kind == ValueKind::Real) {
                    appendNumberText(row.bytes, sqlite3_column_double(st, q));
                    written = true;
                }
                break;
            case SQLITE_TEXT: {
                const auto *text = sqlite3_column_text(st, q);
                const int size = sqlite3_column_bytes(st, q);
                // Raw bytes are copied only when they are strict UTF-8. Otherwise the general
                // path's QString would change them, and the two paths would write different bytes.
                if (column.kind == ValueKind::Text && isWellFormedUtf8(text, size)) {
                    row.bytes.append(reinterpret_cast<const char *>(text), size);
                    written = true;
                } else if (column.kind == ValueKind::DateTime) {
                    // A date text that appendDateText does not recognise leaves written false and
                    // takes the general path.
                    written = appendDateText(row.bytes, text, size);
                }
                break;
            }
            default:
                break;
            }
        }
        if (!written)
            row.bytes += textOfValue(convertValue(directValue(q), column)).toUtf8();
        row.ends[c] = row.bytes.size();
    }
    return true;
}

// Exports the model cells at the given rows, with export column c reading model column
// modelColumns[c]. As in SqlTableSource, columns with textOf are made Text.
ModelTableSource::ModelTableSource(const QAbstractItemModel &model, QList<int> rows,
                                   QList<int> modelColumns, QList<ExportColumn> columns)
    : m_model(model), m_rows(std::move(rows)), m_modelColumns(std::move(modelColumns)),
      m_columns(std::move(columns))
{
    for (ExportColumn &c : m_columns)
        if (c.textOf)
            c.kind = ValueKind::Text;
}

bool ModelTableSource::next(QVariantList &row)
{
    if (m_next >= m_rows.size())
        return false;
    // Rows come in the order of m_rows, and a row listed twice is exported twice. Values are read
    // in EditRole.
    const int r = m_rows[m_next++];
    const qsizetype n = m_columns.size();
    row.resize(n);
    for (qsizetype c = 0; c < n; ++c)
        row[c] = convertValue(m_model.index(r, m_modelColumns[c]).data(Qt::EditRole), m_columns[c]);
    return true;
}

} // namespace ostrev::exporter
