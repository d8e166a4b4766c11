// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "schema.h"

#include <QString>
#include <QStringList>
#include <optional>

// The change journal: one row per change of the reference data or the
// archive, written by triggers in the database itself, so that a change made
// by any program (ours, psql, a spreadsheet's ODBC link) is recorded in the
// same transaction as the change, or the change does not happen.
namespace ostrev::schema
{

inline constexpr auto kJournalTable = "TJournal";
// SQLite only: who is writing. The programs fill its one row at the start of
// each write transaction and empty it before the commit, so it is never seen
// filled outside a transaction (SQLite has one writer at a time). Triggers
// cannot read a connection's temporary tables, and a function registered on
// our connection would make every other tool's write fail.
inline constexpr auto kJournalContextTable = "TJournalContext";

// The actions as the journal stores them.
inline constexpr auto kActionInsert = "INSERT";
inline constexpr auto kActionUpdate = "UPDATE";
inline constexpr auto kActionDelete = "DELETE";
inline constexpr auto kActionTruncate = "TRUNCATE"; // PostgreSQL only

// The journal's columns, for the windows and exports that show it.
const Table &journalTable();

// Which changes of a table the triggers of schema 3 journaled. A saved run
// is one entry (its TMeasure row); the seats and results stored with it are
// part of that entry, while changing or deleting them later is journaled row
// by row. Since schema 4 a seat or result added to a run stored before is an
// entry of its own too (journalHardeningStatements).
struct JournaledActions {
    bool insert = false;
    bool update = false;
    bool remove = false;
};
JournaledActions journaledActions(const QString &table);

// SQLite only, since schema 4: the rows a REPLACE or an UPDATE OR REPLACE is
// about to remove, kept for a moment between a row's BEFORE and AFTER
// triggers (SQLite removes them without firing delete triggers unless the
// connection asked for recursive triggers, which other tools do not).
inline constexpr auto kJournalPendingTable = "TJournalPending";
// SQLite only, since schema 4: the runs our programs inserted in the running
// write transaction, whose seats and results belong to the run's entry.
// Emptied together with the context row, so never seen filled outside it.
inline constexpr auto kJournalNewRunTable = "TJournalNewRun";

// The journal as schema 3 made it: the table, its index and the triggers
// (on PostgreSQL the trigger function). Kept as it was, for the step from 2.
// On PostgreSQL the journal's trigger function runs with its owner's rights
// (so logins that may not touch the journal still have their changes
// recorded) and with its search path fixed to `pgSchema`.
QStringList journalStatements(Backend backend, const QString &pgSchema = {});

// Schema 4, on top of journalStatements(): replaces the triggers so that
// no statement form slips by. SQLite: REPLACE, INSERT OR REPLACE and
// UPDATE OR REPLACE journal the rows they remove; a seat or result added to
// a stored run is an entry of its own. PostgreSQL: the same for added seats
// and results (a run inserted in the same transaction is known by its
// row's xmin); logins that do not own the tables may add seats and results
// only to a run of their own transaction, and delete archive rows only with
// a reason in the transaction (ostrev.reason). Only drops and creates
// triggers and functions: quick on any archive, and safe to run again.
QStringList journalHardeningStatements(Backend backend, const QString &pgSchema = {});

// The journal's triggers on one table added after schema 4 (the register
// of issued protocols), for the actions journaledActions() names. The
// table must not be one of tables(): those have theirs already.
QStringList journalTriggerStatements(Backend backend, const Table &table);

// PostgreSQL: the group roles a lab grants to its logins.
struct AccessRoles {
    QString stand;  // reads the reference data, keeps its manual settings row, adds runs
    QString editor; // the database program: reference data, reading and deleting runs
};
inline constexpr auto kDefaultStandRole = "ostrev_stand";
inline constexpr auto kDefaultEditorRole = "ostrev_editor";
// A role name the programs accept: a plain identifier, so it needs no
// quoting anywhere a lab types it (psql, ~/.pgpass, pg_hba.conf).
std::optional<QString> checkRoleName(const QString &name);
// GRANT statements giving both roles exactly their rights on the tables. The
// stand may insert every column of a run's rows but the key, so that no
// login can take the keys the server is about to hand to other stands.
// Safe to run again (it first revokes what an older schema granted).
QStringList roleGrantStatements(const AccessRoles &roles, const QString &pgSchema);

// An identifier with embedded quotes doubled, for names that come from the
// settings or the server (role and schema names).
QString quotedIdentifier(const QString &name);

} // namespace ostrev::schema
