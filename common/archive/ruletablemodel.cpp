// SPDX-License-Identifier: GPL-3.0-or-later
#include "ruletablemodel.h"

#include "archivestatements.h"
#include "database.h"
#include "schema.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <utility>

namespace ostrev::archive
{

RuleTableModel::RuleTableModel(Database &db, const QString &table, QObject *parent)
    : QSqlTableModel(parent, db.connection()), m_db(db)
{
    // The table is set under its quoted name, so tableName() comes back with quotes, and the rule
    // helpers below strip them again before use.
    setTable(schema::quoted(table));
    setEditStrategy(QSqlTableModel::OnManualSubmit);
    // Each new row starts with the insert defaults, marked generated so they go into the INSERT
    // even when nobody types into them; isUntouchedNewRow tells typed values from these defaults
    // by that marking.
    connect(this, &QSqlTableModel::primeInsert, this, [this](int, QSqlRecord &record) {
        for (auto it = m_defaults.cbegin(); it != m_defaults.cend(); ++it) {
            record.setValue(it.key(), it.value());
            record.setGenerated(it.key(), true);
        }
    });
}

QVariantMap RuleTableModel::rowValues(int row) const
{
    const QSqlRecord r = record(row);
    QVariantMap values;
    for (int i = 0; i < r.count(); ++i)
        values.insert(r.fieldName(i), r.value(i));
    return values;
}

bool RuleTableModel::isRowDirty(int row) const
{
    for (int c = 0; c < columnCount(); ++c)
        if (isDirty(index(row, c)))
            return true;
    return false;
}

bool RuleTableModel::isUntouchedNewRow(int row) const
{
    // QSqlTableModel titles a row not yet inserted "*"; such a row is untouched when every field
    // marked generated is one of the defaults.
    if (row < 0 || row >= rowCount() || headerData(row, Qt::Vertical).toString() != "*")
        return false;
    const QSqlRecord r = record(row);
    for (int i = 0; i < r.count(); ++i)
        if (r.isGenerated(i) && !m_defaults.contains(r.fieldName(i)))
            return false;
    return true;
}

void RuleTableModel::refuse(const RuleVerdict &verdict)
{
    // Shown once the transaction is over: a message box left open must not
    // hold the archive locked against the stand program's saving.
    m_pendingRefusal = verdict;
    // lastError carries the refusal's message, so a caller of post() can read why it returned
    // false.
    setLastError(QSqlError(verdict.message, {}, QSqlError::UnknownError));
}

// The rule sees a copy of the whole row (key 0 for a new row) and may change it; a changed field
// is written back only when it exists in the record being stored and is not PIndex. For example, a
// point left with PKM 0 gets 1.0, which is then stored though the user never edited PKM.
bool RuleTableModel::passesRule(QSqlRecord &values, const QVariantMap &whole, int key)
{
    if (!m_rule)
        return true;
    QVariantMap row = whole;
    const RuleVerdict verdict = m_rule(row, key);
    if (!verdict.accepted) {
        refuse(verdict);
        return false;
    }
    // Corrections of the rule are stored with the row.
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        const int i = values.indexOf(it.key());
        if (i >= 0 && it.key() != "PIndex" && whole.value(it.key()) != it.value()) {
            values.setValue(i, it.value());
            values.setGenerated(i, true);
        }
    }
    return true;
}

bool RuleTableModel::storeChecked(const std::function<bool()> &check,
                                  const std::function<bool()> &write)
{
    // The rule's checks and the write are one transaction with the table
    // held, so two programs storing at once cannot both pass a check that
    // only one of them may pass (two points with one number).
    bool stored = false;
    // Cleared for each store, so a refusal of an earlier row is not reported again.
    m_pendingRefusal.reset();
    QString failure;
    try {
        m_db.writeTransaction([&] {
            lockForRuleCheck(m_db, tableName().remove('"'));
            // A refused check leaves the transaction without writing; stored stays false and the
            // refusal waits in m_pendingRefusal.
            if (!check())
                return;
            // A failed write is thrown, so it leaves the transaction through the same catch as the
            // database's own errors.
            if (!write())
                throw DatabaseError(lastError().text());
            stored = true;
        });
    } catch (const DatabaseError &e) {
        failure = e.message();
        setLastError(QSqlError(failure, {}, QSqlError::TransactionError));
    }
    // Handlers run only after the transaction is over, a refusal taking precedence over a failure;
    // std::exchange empties the pending refusal before its handler runs.
    if (m_pendingRefusal && m_onRefused)
        m_onRefused(*std::exchange(m_pendingRefusal, std::nullopt));
    else if (!failure.isEmpty() && m_onFailed)
        m_onFailed(failure); // a collision with another writer, a text too long...
    return stored;
}

bool RuleTableModel::insertRowIntoTable(const QSqlRecord &values)
{
    // whole is what the rule judges, including the key; stored is what is written.
    QSqlRecord stored = values;
    QVariantMap whole;
    for (int i = 0; i < values.count(); ++i)
        whole.insert(values.fieldName(i), values.value(i));
    // The key is the database's to give.
    stored.setGenerated(QStringLiteral("PIndex"), false);
    return storeChecked([&] { return passesRule(stored, whole, 0); },
                        [&] { return QSqlTableModel::insertRowIntoTable(stored); });
}

bool RuleTableModel::updateRowInTable(int row, const QSqlRecord &values)
{
    QSqlRecord stored = values;
    // The rule judges the whole row as the model holds it, not only the changed fields, and the
    // key comes from that row's PIndex.
    const QVariantMap whole = rowValues(row);
    const int key = whole.value("PIndex").toInt();
    return storeChecked(
        [&] {
            // Another program may have deleted the row since it was read; this is refused with an
            // information box instead of updating nothing.
            if (!rowExists(m_db, tableName().remove('"'), key)) {
                refuse(RuleVerdict::refuse(kRowGone, RuleVerdict::Box::Information));
                return false;
            }
            return passesRule(stored, whole, key);
        },
        [&] { return QSqlTableModel::updateRowInTable(row, stored); });
}

void RuleTableModel::sort(int column, Qt::SortOrder order)
{
    // From the user's first sort on, the default order is not used until resetOrder().
    m_userSorted = true;
    QSqlTableModel::sort(column, order);
}

QString RuleTableModel::orderByClause() const
{
    // Without a user sort, a set default order is used, each field through schema::quoted;
    // PSecIndex, PNumPoint gives ORDER BY followed by both quoted names.
    if (m_userSorted || m_defaultOrder.isEmpty())
        return QSqlTableModel::orderByClause();
    QStringList parts;
    for (const QString &field : m_defaultOrder)
        parts << schema::quoted(field);
    return QStringLiteral("ORDER BY ") + parts.join(", ");
}

bool RuleTableModel::post()
{
    // Nothing pending counts as success, so an untouched table never reaches the database.
    if (!isDirty())
        return true;
    return submitAll();
}

} // namespace ostrev::archive
