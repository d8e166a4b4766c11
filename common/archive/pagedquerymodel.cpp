// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagedquerymodel.h"

#include "database.h"

#include <QLoggingCategory>
#include <QSqlRecord>

namespace ostrev::archive
{

// Read and count failures are logged under this category.
Q_LOGGING_CATEGORY(lcPaged, "ostrev.db.paged")

PagedQueryModel::PagedQueryModel(Database &db, QObject *parent)
    : QAbstractTableModel(parent), m_db(db)
{
}

// A new source discards all rows and cached pages and leaves the model unselected; rows appear
// only after select() or adoptSelection().
void PagedQueryModel::setSource(QList<Column> columns, const QString &from,
                                const QString &keyExpression)
{
    beginResetModel();
    m_columns = std::move(columns);
    m_from = from;
    m_key = keyExpression;
    m_rows = 0;
    m_selected = false;
    m_pages.clear();
    m_failedPages.clear();
    m_recent.clear();
    endResetModel();
}

// Only stored: nothing is read until the next select(). The values must match the placeholders of
// where, in order.
void PagedQueryModel::setCondition(const QString &where, const QVariantList &params)
{
    m_where = where;
    m_params = params;
}

// Only stored, like the condition; sort() is what reselects.
void PagedQueryModel::setOrder(const QStringList &orderBy)
{
    m_order = orderBy;
}

QString PagedQueryModel::whereClause() const
{
    return m_where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + m_where;
}

QString PagedQueryModel::orderClause() const
{
    QStringList parts = m_order;
    // The key last keeps pages stable when the order has equal values.
    const bool keyDescending = !m_order.isEmpty() && m_order.first().endsWith(" DESC");
    parts << m_key + (keyDescending ? " DESC" : " ASC");
    return QStringLiteral(" ORDER BY ") + parts.join(", ");
}

QString PagedQueryModel::selectStatement() const
{
    QStringList list;
    for (const Column &c : m_columns)
        list << c.expression;
    // With DISTINCT, duplicate rows collapse, which is why countStatement counts through a
    // subquery in that case.
    return QString::fromLatin1(m_distinct ? "SELECT DISTINCT " : "SELECT ") + list.join(", ") +
           " FROM " + m_from + whereClause() + orderClause();
}

QString PagedQueryModel::countStatement() const
{
    // A preset count for the whole source is used only when no condition is set.
    if (m_where.isEmpty() && !m_unfilteredCount.isEmpty())
        return m_unfilteredCount;
    if (m_distinct) {
        QStringList list;
        for (const Column &c : m_columns)
            list << c.expression;
        // The distinct select is wrapped in a subquery for counting; it has no ORDER BY, which
        // would not change the count.
        return QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT ") + list.join(", ") +
               " FROM " + m_from + whereClause() + ") AS \"distinct_rows\"";
    }
    return QStringLiteral("SELECT count(*) FROM ") + m_from + whereClause();
}

void PagedQueryModel::adoptSelection(int rows, QList<QList<QVariant>> firstPage)
{
    beginResetModel();
    m_pages.clear();
    m_failedPages.clear();
    m_recent.clear();
    // m_rows takes the given count; growTo can raise it later without a reset.
    m_rows = rows;
    // Whoever read the page counts the rest and hands it over (growTo): a
    // view scrolling to the end must not count again on its own thread.
    m_counted = true;
    m_selected = true;
    // The handed-over page becomes page 0 of the cache and its most recent entry.
    m_pages.insert(0, std::move(firstPage));
    m_recent.append(0);
    endResetModel();
}

void PagedQueryModel::growTo(int rows)
{
    // Only growth is applied; a count equal to or below the current one is ignored, so shown rows
    // are never removed here.
    if (rows <= m_rows)
        return;
    beginInsertRows({}, m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
}

void PagedQueryModel::select()
{
    beginResetModel();
    m_pages.clear();
    m_failedPages.clear();
    m_recent.clear();
    m_rows = 0;
    m_counted = false;
    m_selected = true;
    // Page 0 is read at once. A full first page means more rows may follow, so m_rows stays at one
    // page and counting waits for fetchMore.
    const QList<Row> *first = page(0);
    if (first) {
        m_rows = int(first->size());
        // For example, a first page of 37 rows that is shorter than kPageSize fixes the count at
        // 37.
        m_counted = m_rows < kPageSize;
    } else {
        // After a failed first page nothing is counted either, so the view sees zero rows and does
        // not ask again.
        m_counted = true;
    }
    endResetModel();
    if (!first)
        Q_EMIT readFailed(m_lastError);
}

void PagedQueryModel::reportLater(const QString &message) const
{
    // The cast is needed because data() and page() are const but must still report; the emission
    // does not touch the rows.
    auto *self = const_cast<PagedQueryModel *>(this);
    QMetaObject::invokeMethod(
        self, [self, message] { Q_EMIT self->readFailed(message); }, Qt::QueuedConnection);
}

bool PagedQueryModel::canFetchMore(const QModelIndex &parent) const
{
    // Only the flat root fetches, and only between select() and a finished count.
    return !parent.isValid() && m_selected && !m_counted;
}

void PagedQueryModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    int rows = m_rows;
    try {
        QSqlQuery q = m_db.exec(countStatement(), m_params);
        // If the count returns no row, the current count is kept.
        rows = q.next() ? q.value(0).toInt() : m_rows;
    } catch (const DatabaseError &e) {
        qCWarning(lcPaged) << e.message();
        // A view asks for the count while it lays itself out: no message
        // box may open in there. Counting is not tried again until the
        // next select.
        m_counted = true;
        reportLater(e.message());
        return;
    }
    m_counted = true;
    // The count only adds rows; a total at or below the rows already shown leaves m_rows as it is.
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
}

void PagedQueryModel::fetchAll()
{
    // Each fetchMore sets m_counted, so this loop runs at most once.
    while (canFetchMore())
        fetchMore();
}

void PagedQueryModel::clearRows()
{
    beginResetModel();
    m_rows = 0;
    // With m_selected false, canFetchMore stays false until the next select.
    m_counted = true;
    m_selected = false;
    m_pages.clear();
    m_failedPages.clear();
    m_recent.clear();
    endResetModel();
}

const QList<PagedQueryModel::Row> *PagedQueryModel::page(int number, bool *freshFailure) const
{
    // A page that failed is not read again until the next select: a view
    // asks for every cell of it, and a damaged table fails the same way.
    if (m_failedPages.contains(number))
        return nullptr;
    // A cache hit moves the page to the most recently used end of m_recent.
    auto found = m_pages.constFind(number);
    if (found != m_pages.constEnd()) {
        m_recent.removeOne(number);
        m_recent.append(number);
        return &found.value();
    }
    QList<Row> rows;
    try {
        QVariantList params = m_params;
        // Page n is read with the filter's values, then the page size and the offset n *
        // kPageSize, so page 2 starts at row 2 * kPageSize.
        params << kPageSize << number * kPageSize;
        QSqlQuery q = m_db.exec(pageStatement(), params);
        const int columns = int(m_columns.size());
        while (q.next()) {
            Row row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row << q.value(c);
            rows << row;
        }
        // An error that stopped the row loop is thrown here, so a half-read page is never cached.
        throwIfReadFailed(q);
    } catch (const DatabaseError &e) {
        qCWarning(lcPaged) << e.message();
        m_lastError = e.message();
        // freshFailure is set only on the call that failed; later calls return nullptr silently,
        // so data() reports each page's error once.
        m_failedPages.insert(number);
        if (freshFailure)
            *freshFailure = true;
        return nullptr;
    }
    // At most kPagesKept pages stay cached, and the least recently used one is dropped first.
    if (m_recent.size() >= kPagesKept)
        m_pages.remove(m_recent.takeFirst());
    m_recent.append(number);
    return &(m_pages[number] = std::move(rows));
}

int PagedQueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int PagedQueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant PagedQueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    bool failed = false;
    // Row r is at position r % kPageSize of page r / kPageSize; with a page size of 50, row 120 is
    // position 20 of page 2.
    const QList<Row> *rows = page(index.row() / kPageSize, &failed);
    if (!rows) {
        if (failed)
            reportLater(m_lastError);
        return {};
    }
    const int inPage = index.row() % kPageSize;
    if (inPage >= rows->size())
        return {}; // rows deleted by someone else since the count
    // value() gives an invalid QVariant for a column beyond the row.
    return rows->at(inPage).value(index.column());
}

QVariant PagedQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        auto title = m_titles.constFind(section);
        // A title set through setHeaderData takes precedence over the field name.
        if (title != m_titles.constEnd())
            return title.value();
        // A section out of range gives a default-constructed Column's field.
        return m_columns.value(section).field;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool PagedQueryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                                    int role)
{
    // Titles are stored only for existing horizontal columns, in the display or edit role.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_titles[section] = value;
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

void PagedQueryModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_columns.size())
        return;
    // Sorting replaces the whole order with one column; orderClause still appends the key after
    // it.
    setOrder({m_columns[column].expression +
              (order == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC"))});
    // An unselected model only remembers the order for the next select().
    if (m_selected)
        select();
}

int PagedQueryModel::fieldIndex(const QString &field) const
{
    // The match ignores case. No match gives -1, and then the index built from it, and value(),
    // are invalid.
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].field.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QVariant PagedQueryModel::value(int row, const QString &field) const
{
    return data(index(row, fieldIndex(field)));
}

int PagedQueryModel::rowOfKey(const QVariant &key)
{
    const int keyColumn = fieldIndex(QStringLiteral("PIndex"));
    // Cached pages are searched first, which finds the key without a query when its page was read
    // recently.
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        for (int r = 0; r < it.value().size(); ++r)
            if (it.value()[r].value(keyColumn) == key)
                return it.key() * kPageSize + r;
    // Not seen yet: only the plain key order can be counted cheaply.
    fetchAll();
    // With a custom order, a row's position is not a count of smaller keys, so it is not computed.
    if (!m_order.isEmpty())
        return -1;
    try {
        QVariantList params = m_params;
        params << key;
        // The filter is parenthesised so an OR inside it cannot absorb the key condition.
        const QString where = m_where.isEmpty() ? QString() : '(' + m_where + ") AND ";
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT count(*) FROM ") + m_from + " WHERE " +
                                    where + m_key + " < ?",
                                params);
        const int row = q.next() ? q.value(0).toInt() : -1;
        // In plain key order, the number of rows with a smaller key is the row's position. Reading
        // that row confirms it, so rows changed meanwhile give -1 rather than a wrong row.
        return (row >= 0 && row < m_rows && data(index(row, keyColumn)) == key) ? row : -1;
    } catch (const DatabaseError &e) {
        qCWarning(lcPaged) << e.message();
        return -1;
    }
}

} // namespace ostrev::archive
