// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportdataset.h"

namespace ostrev::report
{

// Implements the data sets the report engine reads: a named field list with lookup by alias or
// name, a registry of sets matched by name ignoring case, and an in-memory set that can be linked
// to a master. Reads go through value(). It resolves a name or alias to a field index and asks the
// subclass for that field by its stored name, but only while the cursor is not at eof.
// MemoryDataSet keeps every row plus a list of visible row indices. Its first() rebuilds that list
// from the master's current key, so a detail must be restarted with first() each time its master
// moves.
ReportDataSet::ReportDataSet(QString name, QList<ReportField> fields)
    : m_name(std::move(name)), m_fields(std::move(fields))
{
}

ReportDataSet::~ReportDataSet() = default;

QList<ReportField> ReportDataSet::visibleFields() const
{
    QList<ReportField> out;
    for (const ReportField &f : m_fields)
        if (!f.hidden)
            out.append(f);
    return out;
}

int ReportDataSet::fieldIndex(const QString &nameOrAlias) const
{
    // The lookup runs as three passes, so an exact alias always beats an exact name, and either of
    // them beats a loose match on another field.
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].alias == nameOrAlias)
            return static_cast<int>(i);
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name == nameOrAlias)
            return static_cast<int>(i);
    // Loose match: templates typed by hand often miss a trailing blank of an
    // alias or the case of a field name.
    const QString loose = nameOrAlias.trimmed();
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].alias.trimmed().compare(loose, Qt::CaseInsensitive) == 0 ||
            m_fields[i].name.compare(loose, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QVariant ReportDataSet::value(const QString &nameOrAlias) const
{
    const int i = fieldIndex(nameOrAlias);
    if (i < 0 || eof())
        return {};
    // fieldValue is keyed by the stored name, so a match made by alias is translated back to it
    // here.
    return fieldValue(m_fields[i].name);
}

ReportDataSets::ReportDataSets(std::initializer_list<ReportDataSet *> sets)
{
    for (ReportDataSet *s : sets)
        add(s);
}

void ReportDataSets::add(ReportDataSet *set)
{
    if (!set)
        return;
    // The earlier set is replaced in place, so it keeps its position in all().
    for (ReportDataSet *&s : m_sets)
        if (s->name().compare(set->name(), Qt::CaseInsensitive) == 0) {
            s = set;
            return;
        }
    m_sets.push_back(set);
}

ReportDataSet *ReportDataSets::find(const QString &name) const
{
    for (ReportDataSet *s : m_sets)
        if (s->name().compare(name, Qt::CaseInsensitive) == 0)
            return s;
    return nullptr;
}

MemoryDataSet::MemoryDataSet(QString name, QList<ReportField> fields)
    : ReportDataSet(std::move(name), std::move(fields))
{
}

void MemoryDataSet::addRow(const QVariantMap &values)
{
    // The row has one slot per declared field. A key that matches no field name is dropped, and a
    // field with no key stays an invalid QVariant.
    QVariantList row(fields().size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        for (qsizetype i = 0; i < fields().size(); ++i)
            if (fields()[i].name.compare(it.key(), Qt::CaseInsensitive) == 0) {
                row[i] = it.value();
                break;
            }
    }
    m_rows.push_back(std::move(row));
    // A set without a master shows each row as soon as it is added. A linked set shows rows only
    // after first() filters them.
    if (!m_master)
        m_visible.push_back(static_cast<int>(m_rows.size()) - 1);
}

void MemoryDataSet::setMasterLink(const ReportDataSet *master, QString masterKeyField,
                                  QString linkField)
{
    m_master = master;
    m_masterKey = std::move(masterKeyField);
    m_linkField = std::move(linkField);
    // With the visible list cleared, the set reads as eof until first() runs against the master's
    // current row.
    m_visible.clear();
}

void MemoryDataSet::first()
{
    m_visible.clear();
    m_pos = 0;
    const int link = m_master ? fieldIndex(m_linkField) : -1;
    const QString key = m_master ? m_master->value(m_masterKey).toString() : QString();
    for (size_t r = 0; r < m_rows.size(); ++r) {
        // Compared as decimal text, like the run tables' filters.
        if (m_master && (link < 0 || m_master->eof() || m_rows[r][link].toString() != key))
            continue;
        m_visible.push_back(static_cast<int>(r));
    }
}

void MemoryDataSet::next()
{
    // The cursor stops at the end, so extra next() calls keep the set at eof.
    if (!eof())
        ++m_pos;
}

bool MemoryDataSet::eof() const
{
    return m_pos >= static_cast<int>(m_visible.size());
}

QVariant MemoryDataSet::fieldValue(const QString &fieldName) const
{
    for (qsizetype i = 0; i < fields().size(); ++i)
        if (fields()[i].name == fieldName)
            return m_rows[m_visible[m_pos]][i];
    return {};
}

} // namespace ostrev::report
