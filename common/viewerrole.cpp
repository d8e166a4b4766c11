// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewerrole.h"

#include "journalschema.h"

namespace ostrev::schema
{

QStringList viewerTables()
{
    // kVersionTable comes first, ahead of the five run and naming tables.
    return {kVersionTable, "TTip", "TTest", "TMeasure", "TPositionCH", "TResult"};
}

// Gives exactly two statements: USAGE on the schema, then a single SELECT grant naming every
// viewer table, each name quoted, comma-separated.
QStringList viewerGrantStatements(const QString &pgSchema)
{
    const QString role = quotedIdentifier(kViewerRole);
    QStringList tables;
    for (const QString &t : viewerTables())
        tables << quoted(t);
    return {QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(quotedIdentifier(pgSchema), role),
            QStringLiteral("GRANT SELECT ON %1 TO %2").arg(tables.join(", "), role)};
}

} // namespace ostrev::schema
