// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "validationrules.h"

#include <QSqlTableModel>
#include <functional>
#include <optional>

namespace ostrev
{
class Database;

namespace archive
{

// An editable table of reference data (meter types, test programs, points)
// whose rows pass their rule before they are stored, whichever window
// stores them. A refused row stays in edit with what was typed; the refusal
// goes to the handler, which shows it.
class RuleTableModel : public QSqlTableModel
{
    Q_OBJECT
  public:
    // The rule may correct the row it is given; the key is 0 for a new row.
    using Rule = std::function<RuleVerdict(QVariantMap &row, int key)>;
    using RefusalHandler = std::function<void(const RuleVerdict &)>;

    RuleTableModel(Database &db, const QString &table, QObject *parent = nullptr);

    void setRule(Rule rule) { m_rule = std::move(rule); }
    void setRefusalHandler(RefusalHandler handler) { m_onRefused = std::move(handler); }
    // A store the database refused (another writer, a text too long).
    void setFailureHandler(std::function<void(const QString &)> handler)
    {
        m_onFailed = std::move(handler);
    }
    // Values a new row starts with (a detail's parent key).
    void setInsertDefaults(const QVariantMap &values) { m_defaults = values; }

    // Stores every pending edit. False when a rule refused a row or the
    // database failed (lastError() then says why); the edits stay.
    bool post();
    // Drops the pending edits.
    void cancel() { revertAll(); }
    bool hasPendingEdits() const { return isDirty(); }
    // Whether any value of the row waits to be stored.
    bool isRowDirty(int row) const;
    // A new row nobody typed into yet.
    bool isUntouchedNewRow(int row) const;

    // The order a fresh table is read in ("PSecIndex", "PNumPoint"); a sort
    // by a title replaces it.
    void setDefaultOrder(const QStringList &fields) { m_defaultOrder = fields; }
    void sort(int column, Qt::SortOrder order) override;
    // Back to the default order (a refresh re-applies it).
    void resetOrder() { m_userSorted = false; }

    Database &database() { return m_db; }
    QVariantMap rowValues(int row) const;

  protected:
    QString orderByClause() const override;
    bool insertRowIntoTable(const QSqlRecord &values) override;
    bool updateRowInTable(int row, const QSqlRecord &values) override;

  private:
    bool passesRule(QSqlRecord &values, const QVariantMap &whole, int key);
    void refuse(const RuleVerdict &verdict);
    bool storeChecked(const std::function<bool()> &check, const std::function<bool()> &write);

    Database &m_db;
    Rule m_rule;
    RefusalHandler m_onRefused;
    std::function<void(const QString &)> m_onFailed;
    std::optional<RuleVerdict> m_pendingRefusal;
    QVariantMap m_defaults;
    QStringList m_defaultOrder;
    bool m_userSorted = false;
};

} // namespace archive
} // namespace ostrev
