// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace ostrev
{
class Database;

namespace archive
{

// A read-only table over a query that may hold millions of rows. It counts
// the rows once and reads them a page at a time as a view asks for them,
// keeping only the pages seen last, so neither a large archive nor a
// PostgreSQL server (whose driver buffers a whole result) makes it load a
// table at once.
class PagedQueryModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    struct Column {
        QString expression; // as written in SELECT and ORDER BY
        QString field;      // the name windows and exports know it by
    };
    static constexpr int kPageSize = 256;
    static constexpr int kPagesKept = 64;

    explicit PagedQueryModel(Database &db, QObject *parent = nullptr);

    // The fixed parts of the statement: never built from input.
    void setSource(QList<Column> columns, const QString &from, const QString &keyExpression);
    // A condition with placeholders and the values bound to them.
    void setCondition(const QString &where, const QVariantList &params);
    // A cheaper statement that counts the same rows while no condition is
    // set (a join the database's links make certain need not be walked).
    void setUnfilteredCount(const QString &countStatement) { m_unfilteredCount = countStatement; }
    // Rows that repeat show once (SELECT DISTINCT); the key is then the
    // list of all column expressions.
    void setDistinct(bool distinct) { m_distinct = distinct; }
    // Order by these expressions, then by the key. Empty: by the key alone.
    void setOrder(const QStringList &orderBy);
    // Re-reads: drops every cached page and reads the first one. The rows
    // are counted when a view scrolls past that page (fetchMore), so opening
    // a table of a million rows costs one page, not a pass over its index.
    void select();
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;
    // Counts now, if not done yet (the last row, a key's row, an export).
    void fetchAll();
    // No rows until the next select (a detail without a parent).
    void clearRows();
    bool isSelected() const { return m_selected; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order) override;

    int fieldIndex(const QString &field) const;
    QString fieldName(int column) const { return m_columns.value(column).field; }
    QVariant value(int row, const QString &field) const;
    // The row holding this key, searched among the cached pages and then
    // by counting in the database; -1 when it is not in the result.
    int rowOfKey(const QVariant &key);
    // The SQL and parameters of the whole result, in the current order, for
    // exports that copy the table behind a grid.
    QString selectStatement() const;
    QVariantList parameters() const { return m_params; }
    // What a selection runs: the count, and one page (the parameters, then
    // the page size and the offset).
    QString countStatement() const;
    QString pageStatement() const
    {
        return selectStatement() + QStringLiteral(" LIMIT ? OFFSET ?");
    }
    // Takes a count and the first page that were read elsewhere (a worker
    // with its own connection, so a long count does not freeze a window) as
    // if select() had read them.
    void adoptSelection(int rows, QList<QList<QVariant>> firstPage);
    // A count that arrived after the first page: the rows beyond it appear.
    void growTo(int rows);

  Q_SIGNALS:
    // A read failed; the grid shows no rows rather than stale ones. From
    // select() at once; from what a view calls (data, fetchMore) once per
    // failed read, through the event loop, never inside the view's painting.
    void readFailed(const QString &message);

  private:
    using Row = QList<QVariant>;
    // nullptr when the page cannot be read; *freshFailure tells whether it
    // failed just now rather than earlier since the last select.
    const QList<Row> *page(int number, bool *freshFailure = nullptr) const;
    void reportLater(const QString &message) const;
    QString orderClause() const;
    QString whereClause() const;

    Database &m_db;
    QList<Column> m_columns;
    QString m_from;
    QString m_key;
    QString m_where;
    QVariantList m_params;
    QStringList m_order;
    QString m_unfilteredCount;
    bool m_distinct = false;
    int m_rows = 0;
    bool m_counted = false;
    bool m_selected = false;
    QHash<int, QVariant> m_titles;
    mutable QHash<int, QList<Row>> m_pages;
    mutable QList<int> m_recent; // least recently used first
    mutable QSet<int> m_failedPages;
    mutable QString m_lastError;
};

} // namespace archive
} // namespace ostrev
