// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pagedquerymodel.h"
#include "schema.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace ostrev
{
class Database;

namespace archive
{

// The change journal as the database program lists it: newest first, read
// a page at a time, narrowed by a filter whose values are always bound.
struct JournalFilter {
    QDateTime from;  // entries at or after; invalid: from the first
    QDateTime until; // entries before; invalid: up to the last
    QString user;    // the operating-system user or the database login
    QString table;
    QString action;

    // The condition (empty when nothing narrows the list) and its values.
    QString where() const;
    QVariantList params(schema::Backend backend) const;
};

QList<PagedQueryModel::Column> journalColumns();
inline const QString kJournalFrom = QStringLiteral("\"TJournal\"");
inline const QString kJournalKey = QStringLiteral("\"TJournal\".\"PIndex\"");
inline const QStringList kJournalOrder = {QStringLiteral("\"TJournal\".\"PIndex\" DESC")};

// Who appears in the journal (operating-system users and logins), sorted.
QStringList journalUsers(Database &db);

// The tables and actions with the names the operators know them by.
using NamedCodes = QList<QPair<QString, QVariant>>;
const NamedCodes &journalTableNames();
const NamedCodes &journalActionNames();

// An entry's row before and after the change, field by field, in the
// table's column order. A field present on one side only has no value on
// the other; a yes/no field is a bool whichever database wrote it.
struct FieldChange {
    QString field;
    QVariant before;
    QVariant after;
    bool changed = false;
};
QList<FieldChange> compareRowValues(const QString &table, const QString &oldJson,
                                    const QString &newJson);

} // namespace archive
} // namespace ostrev
