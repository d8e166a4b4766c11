// SPDX-License-Identifier: GPL-3.0-or-later
#include "memtable.h"

#include <stdexcept>

namespace ostrev
{

MemTable::MemTable(QString name, std::vector<Field> fields, QString autoIncField, QObject *parent)
    : QAbstractTableModel(parent), m_name(std::move(name)), m_fields(std::move(fields)),
      m_autoInc(std::move(autoIncField))
{
}

// The search is linear and case-insensitive, and the first match wins. Calculated fields are not
// searched, so they never give an index.
int MemTable::fieldIndex(const QString &name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// A calculated column comes after all stored columns, in the order the fields were added. A stored
// field with the same name hides it, because sourceValue looks at stored fields first.
void MemTable::addCalculatedField(const QString &name, Calculator calc)
{
    m_calculated.emplace_back(name, std::move(calc));
}

// Every stored field gets a cell, and fields not given stay as invalid QVariants. An unknown key
// throws before anything is stored, so the table is left unchanged.
int MemTable::append(const QVariantMap &values)
{
    QVariantList row(static_cast<qsizetype>(m_fields.size()));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int i = fieldIndex(it.key());
        if (i < 0)
            throw std::invalid_argument(
                QString("%1 has no field %2").arg(m_name, it.key()).toStdString());
        row[i] = it.value();
    }
    // Without an auto-increment field the key stays 0. With one, the counter's value overwrites
    // any value the caller gave for that field.
    int key = 0;
    if (!m_autoInc.isEmpty()) {
        key = m_nextKey++;
        row[fieldIndex(m_autoInc)] = key;
    }
    m_rows.push_back(std::move(row));
    // The row is kept even when the filter refuses it. It is then invisible and not current, e.g.
    // with the filter PSecIndex "5", a row with PSecIndex 7 is stored but count() does not change.
    const int source = static_cast<int>(m_rows.size()) - 1;
    if (accepts(source)) {
        const int at = count();
        // Visible rows keep insertion order, so the new row is always announced at the end.
        beginInsertRows({}, at, at);
        m_visible.push_back(source);
        endInsertRows();
        setCurrentRow(at);
    }
    return key;
}

// The row is a visible row, mapped through m_visible. Writing a calculated field's name throws,
// because fieldIndex does not see it. Changing the filter field does not refilter, so the row
// stays visible until refilter().
void MemTable::setValue(int row, const QString &field, const QVariant &value)
{
    const int f = fieldIndex(field);
    if (row < 0 || row >= count() || f < 0)
        throw std::out_of_range(
            QString("%1: no cell %2/%3").arg(m_name).arg(row).arg(field).toStdString());
    m_rows[m_visible[row]][f] = value;
    Q_EMIT dataChanged(index(row, f), index(row, f));
}

// Stored fields come first, then calculated ones by name. The getter reads only stored fields of
// the same source row, so one calculated field cannot read another. An unknown name gives an
// invalid QVariant.
QVariant MemTable::sourceValue(int sourceRow, const QString &field) const
{
    const int f = fieldIndex(field);
    if (f >= 0)
        return m_rows[sourceRow][f];
    for (const auto &[name, calc] : m_calculated)
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return calc([this, sourceRow](const QString &stored) {
                const int i = fieldIndex(stored);
                return i >= 0 ? m_rows[sourceRow][i] : QVariant();
            });
    return {};
}

QVariant MemTable::value(int row, const QString &field) const
{
    // Rows out of range give an invalid QVariant rather than an error, so current() on an empty
    // table reads nothing.
    if (row < 0 || row >= count())
        return {};
    return sourceValue(m_visible[row], field);
}

// The key counter restarts at 1. The filter and the calculated fields are kept. -1 is sent even
// when the cursor already was -1.
void MemTable::clear()
{
    beginResetModel();
    m_rows.clear();
    m_visible.clear();
    m_nextKey = 1;
    m_current = -1;
    endResetModel();
    Q_EMIT currentRowChanged(-1);
}

void MemTable::setCurrentRow(int row)
{
    // Worked example with 3 rows: 7 gives 2 and -5 gives 0. An empty table always gives -1.
    // Nothing is sent when the cursor does not move.
    const int wanted = count() == 0 ? -1 : std::clamp(row, 0, count() - 1);
    if (wanted == m_current)
        return;
    m_current = wanted;
    Q_EMIT currentRowChanged(m_current);
}

bool MemTable::accepts(int sourceRow) const
{
    if (m_filterField.isEmpty())
        return true;
    // The cell's decimal text is compared, e.g. a stored 12 matches "12". A cell never set never
    // matches, not even an empty filter text.
    const QVariant v = m_rows[sourceRow][fieldIndex(m_filterField)];
    return v.isValid() && v.toString() == m_filterText;
}

void MemTable::setFilter(const QString &field, const QString &text)
{
    m_filterField = field;
    m_filterText = text;
    refilter();
}

void MemTable::refilter()
{
    beginResetModel();
    m_visible.clear();
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i)
        if (accepts(i))
            m_visible.push_back(i);
    endResetModel();
    // -2 is never a real cursor, so setCurrentRow(0) always sends the new row, also when it is 0
    // again or -1 for an empty result.
    m_current = -2; // force the notification
    setCurrentRow(0);
}

int MemTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int MemTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_fields.size() + m_calculated.size());
}

QVariant MemTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int column = index.column();
    // The column is turned back into a name and read by name, so a duplicated name shows the first
    // field's value.
    const QString field = column < static_cast<int>(m_fields.size())
                              ? m_fields[column].name
                              : m_calculated[column - m_fields.size()].first;
    return value(index.row(), field);
}

QVariant MemTable::headerData(int section, Qt::Orientation o, int role) const
{
    // Vertical headers and other roles are left to the base class.
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0)
        return QAbstractTableModel::headerData(section, o, role);
    if (section < static_cast<int>(m_fields.size()))
        return m_fields[section].caption.isEmpty() ? m_fields[section].name
                                                   : m_fields[section].caption;
    if (section < columnCount())
        return m_calculated[section - m_fields.size()].first;
    return {};
}

} // namespace ostrev
