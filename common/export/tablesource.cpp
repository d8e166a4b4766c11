// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablesource.h"

#include "database.h"
#include "journalschema.h"
#include "schema.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QSqlError>

namespace ostrev::exporter
{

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

ExportColumn fieldColumn(const QString &field, const QString &table)
{
    ExportColumn c;
    c.name = field;
    c.title = field;
    c.kind = kindOfField(field, table, &c.length);
    return c;
}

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
        const QTime time =
            text.size() > 11 && (text.at(10) == QLatin1Char('T') || text.at(10) == QLatin1Char(' '))
                ? QTime::fromString(QStringView(text).mid(11), Qt::ISODateWithMs)
                : QTime(0, 0);
        if (!date.isValid() || !time.isValid() || (text.size() > 10 && text.size() < 12))
            return QVariant(text);
        return QVariant(QDateTime(date, time, Qt::UTC));
    }
    }
    return value;
}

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

SqlTableSource::SqlTableSource(Database &db, QString statement, QVariantList params,
                               QList<ExportColumn> columns, qint64 rowCount)
    : m_db(db), m_statement(std::move(statement)), m_params(std::move(params)),
      m_columns(std::move(columns)), m_rowCount(rowCount)
{
    for (ExportColumn &c : m_columns)
        if (c.textOf)
            c.kind = ValueKind::Text;
}

void SqlTableSource::rewind()
{
    m_query = QSqlQuery();
    m_started = false;
}

bool SqlTableSource::next(QVariantList &row)
{
    if (!m_started) {
        m_started = true;
        QSqlQuery q(m_db.connection());
        q.setForwardOnly(true);
        if (!q.prepare(m_statement))
            throw DatabaseError(q.lastError().text());
        for (const QVariant &p : m_params)
            q.addBindValue(p);
        if (!q.exec())
            throw DatabaseError(q.lastError().text());
        m_query = std::move(q);
    }
    if (!m_query.next())
        return false;
    const qsizetype n = m_columns.size();
    row.resize(n);
    for (qsizetype c = 0; c < n; ++c)
        row[c] = convertValue(m_query.value(m_queryColumns.isEmpty() ? int(c) : m_queryColumns[c]),
                              m_columns[c]);
    return true;
}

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
    const int r = m_rows[m_next++];
    const qsizetype n = m_columns.size();
    row.resize(n);
    for (qsizetype c = 0; c < n; ++c)
        row[c] = convertValue(m_model.index(r, m_modelColumns[c]).data(Qt::EditRole), m_columns[c]);
    return true;
}

} // namespace ostrev::exporter
