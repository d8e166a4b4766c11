// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>

class QAbstractItemModel;
struct sqlite3;
struct sqlite3_stmt;

// Where an export reads its rows from: a statement streamed from the
// archive, or some rows of a model a window shows. Every writer reads the
// same way, one row at a time, so a table of millions of rows never sits in
// memory as a whole.
namespace ostrev
{
class Database;

namespace exporter
{

enum class ValueKind { Text, Integer, Real, DateTime, Boolean };

struct ExportColumn {
    QString name;  // the field name (a target's column name is made from it)
    QString title; // what a person sees above the column
    ValueKind kind = ValueKind::Text;
    int length = 0; // longest text the column holds; 0: not known
    // Turns a stored code into the text a person sees (a pick list).
    std::function<QString(const QVariant &)> textOf;
};

// The kind of an archive field by its name, looked up in the schema; the
// table decides where two tables use one name differently (PKM).
ValueKind kindOfField(const QString &field, const QString &table = {}, int *length = nullptr);
// A column for an archive field, titled by the field's name as the archive
// tables and the query results show it.
ExportColumn fieldColumn(const QString &field, const QString &table = {});

// A row as the texts of its cells (what textOfValue gives), in UTF-8, one
// after another; kept from row to row so that its buffers are reused.
struct TextRow {
    QByteArray bytes;
    QList<qsizetype> ends; // where each cell's text ends in bytes
    QVariantList values;   // room for a source that reads values first
    QByteArrayView cell(qsizetype c) const
    {
        const qsizetype begin = c ? ends[c - 1] : 0;
        return QByteArrayView(bytes.constData() + begin, ends[c] - begin);
    }
};

class TableSource
{
  public:
    virtual ~TableSource() = default;
    virtual const QList<ExportColumn> &columns() const = 0;
    // How many rows there will be; -1 when unknown.
    virtual qint64 rowCount() const { return -1; }
    // Back to before the first row (a writer that needs a first pass).
    virtual void rewind() = 0;
    // The next row's values, already turned into the column's kind (a
    // pick-list column gives its text); false after the last row.
    virtual bool next(QVariantList &row) = 0;
    // The next row as text; the same as next() with textOfValue on each
    // value, which is what it does unless a source knows a quicker way.
    virtual bool nextText(TextRow &row);
};

// Streams a statement with bound values. The query runs forward only, which
// on PostgreSQL fetches row by row instead of buffering the whole result.
// An SQLite archive is read through SQLite's own interface on the same
// connection: the values come out as the Qt driver gives them, without its
// row cache, and nextText() writes the common cells straight as text.
class SqlTableSource : public TableSource
{
  public:
    SqlTableSource(Database &db, QString statement, QVariantList params,
                   QList<ExportColumn> columns, qint64 rowCount = -1);
    ~SqlTableSource() override;
    SqlTableSource(const SqlTableSource &) = delete;
    SqlTableSource &operator=(const SqlTableSource &) = delete;
    const QList<ExportColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return m_rowCount; }
    void rewind() override;
    bool next(QVariantList &row) override;
    bool nextText(TextRow &row) override;
    // Which result column each of the columns reads (by default the first
    // ones in order): a grid may show only some of a statement's columns.
    void setQueryColumns(QList<int> indexes) { m_queryColumns = std::move(indexes); }

  private:
    void start();
    bool stepDirect();
    int queryColumn(qsizetype c) const
    {
        return m_queryColumns.isEmpty() ? int(c) : m_queryColumns[c];
    }
    QVariant directValue(int column) const;

    Database &m_db;
    QList<int> m_queryColumns;
    QString m_statement;
    QVariantList m_params;
    QList<ExportColumn> m_columns;
    qint64 m_rowCount;
    QSqlQuery m_query;
    sqlite3 *m_sqlite = nullptr; // set when the archive is an SQLite file
    sqlite3_stmt *m_statementHandle = nullptr;
    bool m_started = false;
};

// Some rows of a model, in the order given, from the given model columns.
class ModelTableSource : public TableSource
{
  public:
    ModelTableSource(const QAbstractItemModel &model, QList<int> rows, QList<int> modelColumns,
                     QList<ExportColumn> columns);
    const QList<ExportColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return m_rows.size(); }
    void rewind() override { m_next = 0; }
    bool next(QVariantList &row) override;

  private:
    const QAbstractItemModel &m_model;
    QList<int> m_rows;
    QList<int> m_modelColumns;
    QList<ExportColumn> m_columns;
    qsizetype m_next = 0;
};

// A value as its column's kind: texts from the database become dates and
// numbers; a pick list's code becomes its text. Null stays null.
QVariant convertValue(const QVariant &value, const ExportColumn &column);

// How a value reads in a text file: dates as dd.MM.yyyy (with the time when
// there is one), numbers with a point, Booleans as 1 and 0.
QString textOfValue(const QVariant &value);

// Appends the text textOfValue gives for a double (the shortest that reads
// back as the same number, in the shorter of the plain and the exponent
// form) without going through a QString.
void appendNumberText(QByteArray &out, double value);

} // namespace exporter
} // namespace ostrev
