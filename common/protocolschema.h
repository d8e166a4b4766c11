// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journalschema.h"
#include "schema.h"

#include <QString>
#include <QStringList>

// The register of issued protocols: one row per protocol handed out, the
// seats it covers, and the public keys its signatures are checked with.
// Rows are only ever added; the database itself refuses to change or delete
// them, and refuses to delete a run an issued protocol covers.
namespace ostrev::schema
{

inline constexpr auto kProtocolTable = "TProtocol";
inline constexpr auto kProtocolSeatTable = "TProtocolSeat";
inline constexpr auto kSigningKeyTable = "TSigningKey";

// The three tables, for the journal's triggers and the windows that show
// them. Kept apart from tables(): they are not part of the run archive the
// query builder and the exports offer.
const std::vector<Table> &protocolTables();

// CREATE statements of the tables, their guards (no update or delete, no
// deleting a covered run) and the journal's triggers on them. Runs on an
// archive that has the journal of schema 4.
QStringList protocolRegisterStatements(Backend backend, const QString &pgSchema = {});

// PostgreSQL: what the stand and editor roles may do with the register:
// read it and add protocols (never choosing keys), never change or delete.
// The editor also adds signing keys.
QStringList protocolGrantStatements(const AccessRoles &roles);

} // namespace ostrev::schema
