// SPDX-License-Identifier: GPL-3.0-or-later
#include "journalschema.h"

#include <QRegularExpression>

namespace ostrev::schema
{
namespace
{

using T = ColumnType;

const QStringList kReferenceTables = {"TTip", "TTest", "TTestPoint", "THand"};
const QStringList kRunTables = {"TMeasure", "TPositionCH", "TResult"};

// Columns filled by the trigger, in the order of the values below.
const QString kEntryColumns =
    QStringLiteral("\"PTime\", \"POSUser\", \"PDBUser\", \"PHost\", \"PProgram\", \"PTable\", "
                   "\"PKey\", \"PAction\", \"POld\", \"PNew\", \"PReason\"");

QString sqliteRowJson(const Table &table, const char *row)
{
    QStringList pairs;
    for (const Column &c : table.columns)
        pairs << QStringLiteral("'%1', %2.%3").arg(c.name, QLatin1String(row), quoted(c.name));
    return QStringLiteral("json_object(%1)").arg(pairs.join(", "));
}

QString sqliteContext(const char *column)
{
    return QStringLiteral("(SELECT %1 FROM %2 LIMIT 1)")
        .arg(quoted(QLatin1String(column)), quoted(kJournalContextTable));
}

QStringList sqliteTriggers(const Table &table)
{
    const JournaledActions actions = journaledActions(table.name);
    QStringList out;
    auto trigger = [&](const char *action, const QString &when, const QString &key,
                       const QString &oldJson, const QString &newJson) {
        out << QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 FOR EACH ROW%4 BEGIN "
                              "INSERT INTO %5 (%6) VALUES (strftime('%Y-%m-%dT%H:%M:%f', "
                              "'now', 'localtime'), %7, NULL, %8, %9, '%10', %11, '%2', %12, "
                              "%13, %14); END")
                   .arg(quoted(QStringLiteral("TJournal_%1_%2").arg(table.name, action)),
                        QLatin1String(action), quoted(table.name), when, quoted(kJournalTable),
                        kEntryColumns, sqliteContext("POSUser"), sqliteContext("PHost"),
                        sqliteContext("PProgram"))
                   .arg(table.name, key, oldJson, newJson, sqliteContext("PReason"));
    };
    if (actions.insert)
        trigger(kActionInsert, {}, "NEW.\"PIndex\"", "NULL", sqliteRowJson(table, "NEW"));
    if (actions.update) {
        // Only a real change: storing a row as it was leaves no entry.
        QStringList changed;
        for (const Column &c : table.columns)
            changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(quoted(c.name));
        trigger(kActionUpdate, " WHEN " + changed.join(" OR "), "NEW.\"PIndex\"",
                sqliteRowJson(table, "OLD"), sqliteRowJson(table, "NEW"));
    }
    if (actions.remove)
        trigger(kActionDelete, {}, "OLD.\"PIndex\"", sqliteRowJson(table, "OLD"), "NULL");
    return out;
}

// One function for every journaled table. Who: the operating-system user
// and computer our programs tell the session (ostrev.user, ostrev.host);
// what the server knows itself for other tools (the login, the client's
// address, the application name psql and most drivers send).
QString postgresFunction(const QString &pgSchema)
{
    return QStringLiteral("CREATE FUNCTION \"TJournal_write\"() RETURNS trigger LANGUAGE plpgsql "
                          "SECURITY DEFINER SET search_path = %1, pg_temp AS $body$\n"
                          "DECLARE\n"
                          "  old_row text;\n"
                          "  new_row text;\n"
                          "  row_key integer;\n"
                          "BEGIN\n"
                          "  IF TG_LEVEL = 'ROW' THEN\n"
                          "    IF TG_OP <> 'INSERT' THEN old_row := to_json(OLD)::text; row_key := "
                          "OLD.\"PIndex\"; END IF;\n"
                          "    IF TG_OP <> 'DELETE' THEN new_row := to_json(NEW)::text; row_key := "
                          "NEW.\"PIndex\"; END IF;\n"
                          "  END IF;\n"
                          "  INSERT INTO \"TJournal\" (%2) VALUES (now(),\n"
                          "    NULLIF(current_setting('ostrev.user', true), ''), session_user,\n"
                          "    COALESCE(NULLIF(current_setting('ostrev.host', true), ''), "
                          "host(inet_client_addr())),\n"
                          "    NULLIF(current_setting('application_name', true), ''),\n"
                          "    TG_TABLE_NAME, row_key, TG_OP, old_row, new_row,\n"
                          "    NULLIF(current_setting('ostrev.reason', true), ''));\n"
                          "  RETURN NULL;\n"
                          "END\n"
                          "$body$")
        .arg(quotedIdentifier(pgSchema), kEntryColumns);
}

QStringList postgresTriggers(const Table &table)
{
    const JournaledActions actions = journaledActions(table.name);
    QStringList out;
    auto trigger = [&](const char *action, const char *level, const QString &when) {
        out << QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 FOR EACH %4%5 EXECUTE FUNCTION "
                              "\"TJournal_write\"()")
                   .arg(quoted(QStringLiteral("TJournal_%1_%2").arg(table.name, action)),
                        QLatin1String(action), quoted(table.name), QLatin1String(level), when);
    };
    if (actions.insert)
        trigger(kActionInsert, "ROW", {});
    if (actions.update)
        trigger(kActionUpdate, "ROW", " WHEN (OLD.* IS DISTINCT FROM NEW.*)");
    if (actions.remove)
        trigger(kActionDelete, "ROW", {});
    // Emptying a table at once (the table's owner only) is recorded too.
    trigger(kActionTruncate, "STATEMENT", {});
    return out;
}

// ---- schema 4 ------------------------------------------------------------

const QStringList kChildTables = {"TPositionCH", "TResult"};

// "INSERT INTO TJournal (...) SELECT <entry> <tail>": one entry per row the
// tail selects (the tail may be empty: one entry).
QString sqliteEntries(const QString &tableName, const QString &key, const QString &action,
                      const QString &oldJson, const QString &newJson, const QString &tail)
{
    return QStringLiteral("INSERT INTO %1 (%2) SELECT strftime('%Y-%m-%dT%H:%M:%f', 'now', "
                          "'localtime'), %3, NULL, %4, %5, '%6', %7, %8, %9, %10, %11 %12;")
        .arg(quoted(kJournalTable), kEntryColumns, sqliteContext("POSUser"), sqliteContext("PHost"),
             sqliteContext("PProgram"), tableName, key, action, oldJson)
        .arg(newJson, sqliteContext("PReason"), tail);
}

// The rows of `table` (as "r") a new row `row` would collide with: its key
// and its unique columns.
QString sqliteCollision(const Table &table, const char *row)
{
    QString condition = QStringLiteral("r.\"PIndex\" = %1.\"PIndex\"").arg(QLatin1String(row));
    const QStringList unique = uniqueColumns(table.name);
    if (!unique.isEmpty()) {
        QStringList same;
        for (const QString &c : unique)
            same << QStringLiteral("r.%1 = %2.%1").arg(quoted(c), QLatin1String(row));
        condition += QStringLiteral(" OR (%1)").arg(same.join(" AND "));
    }
    return condition;
}

// The condition under which a new row is an entry of its own: always, but
// for a seat or result of a run our programs are inserting right now.
QString sqliteInsertJournaled(const Table &table)
{
    const QString newRuns = quoted(kJournalNewRunTable);
    if (table.name == QLatin1String("TPositionCH"))
        return QStringLiteral(
                   " AND NOT EXISTS (SELECT 1 FROM %1 WHERE \"PRun\" = NEW.\"PSecIndex\")")
            .arg(newRuns);
    if (table.name == QLatin1String("TResult"))
        return QStringLiteral(
                   " AND NOT EXISTS (SELECT 1 FROM %1 AS n JOIN \"TPositionCH\" AS s ON "
                   "s.\"PSecIndex\" = n.\"PRun\" WHERE s.\"PIndex\" = NEW.\"PSecIndex\")")
            .arg(newRuns);
    return {};
}

QStringList sqliteHardenedTriggers(const Table &table)
{
    const QString name = quoted(table.name);
    const QString pending = quoted(kJournalPendingTable);
    auto triggerName = [&](const char *what) {
        return quoted(QStringLiteral("TJournal_%1_%2").arg(table.name, QLatin1String(what)));
    };
    const QString forget =
        QStringLiteral("DELETE FROM %1 WHERE \"PTable\" = '%2';").arg(pending, table.name);
    const QString newJson = sqliteRowJson(table, "NEW");
    const QString oldJson = sqliteRowJson(table, "OLD");
    const QString gone = QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 AS r WHERE r.\"PIndex\" = "
                                        "p.\"PKey\")")
                             .arg(name);
    const QString pendingRows =
        QStringLiteral("FROM %1 AS p WHERE p.\"PTable\" = '%2'").arg(pending, table.name);
    QStringList out;
    for (const char *what : {"BEFORE_INSERT", "BEFORE_UPDATE", "INSERT", "UPDATE", "DELETE"})
        out << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(triggerName(what));

    // Before a row goes in or changes: keep the rows it would push out.
    auto keep = [&](const char *what, const char *event, const QString &extra) {
        out << QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW BEGIN %4 INSERT "
                              "INTO %5 (\"PTable\", \"PKey\", \"POld\") SELECT '%6', r.\"PIndex\", "
                              "%7 FROM %3 AS r WHERE %8(%9); END")
                   .arg(triggerName(what), QLatin1String(event), name, forget, pending, table.name,
                        sqliteRowJson(table, "r"), extra, sqliteCollision(table, "NEW"));
    };
    keep("BEFORE_INSERT", "INSERT", {});
    keep("BEFORE_UPDATE", "UPDATE", QStringLiteral("r.\"PIndex\" <> OLD.\"PIndex\" AND "));

    // A row in: the rows it pushed out (the one under the same key is a
    // change of that row, another one a deletion), then the row itself.
    // An INSERT OR IGNORE or an upsert leaves its kept rows where they were:
    // they are still in the table and no entry is written for them.
    QStringList insertBody;
    insertBody << sqliteEntries(
        table.name, "p.\"PKey\"",
        "CASE WHEN p.\"PKey\" = NEW.\"PIndex\" THEN 'UPDATE' ELSE 'DELETE' END", "p.\"POld\"",
        "CASE WHEN p.\"PKey\" = NEW.\"PIndex\" THEN " + newJson + " END",
        pendingRows + QStringLiteral(" AND ((p.\"PKey\" = NEW.\"PIndex\" AND p.\"POld\" IS NOT "
                                     "%1) OR %2)")
                          .arg(newJson, gone));
    insertBody << sqliteEntries(table.name, "NEW.\"PIndex\"", "'INSERT'", "NULL", newJson,
                                QStringLiteral("WHERE NOT EXISTS (SELECT 1 %1 AND p.\"PKey\" = "
                                               "NEW.\"PIndex\")%2")
                                    .arg(pendingRows, sqliteInsertJournaled(table)));
    if (table.name == QLatin1String("TMeasure"))
        insertBody << QStringLiteral("INSERT OR IGNORE INTO %1 (\"PRun\") SELECT NEW.\"PIndex\" "
                                     "WHERE EXISTS (SELECT 1 FROM %2);")
                          .arg(quoted(kJournalNewRunTable), quoted(kJournalContextTable));
    insertBody << forget;
    out << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW BEGIN %3 END")
               .arg(triggerName("INSERT"), name, insertBody.join(' '));

    // A row changed: the rows its new key or unique values pushed out, then
    // the change itself when there is one (storing a row as it was leaves no
    // entry).
    QStringList changed;
    for (const Column &c : table.columns)
        changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(quoted(c.name));
    QStringList updateBody;
    updateBody << sqliteEntries(table.name, "p.\"PKey\"", "'DELETE'", "p.\"POld\"", "NULL",
                                pendingRows +
                                    QStringLiteral(" AND p.\"PKey\" <> OLD.\"PIndex\" AND "
                                                   "(p.\"PKey\" = NEW.\"PIndex\" OR %1)")
                                        .arg(gone));
    updateBody << sqliteEntries(table.name, "NEW.\"PIndex\"", "'UPDATE'", oldJson, newJson,
                                "WHERE " + changed.join(" OR "));
    updateBody << forget;
    out << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 FOR EACH ROW BEGIN %3 END")
               .arg(triggerName("UPDATE"), name, updateBody.join(' '));

    // A row deleted. With recursive triggers on, a REPLACE fires this for the
    // row it removes: that entry is the one, the kept copy is dropped.
    out << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 FOR EACH ROW BEGIN %3 DELETE "
                          "FROM %4 WHERE \"PTable\" = '%5' AND \"PKey\" = OLD.\"PIndex\"; END")
               .arg(triggerName("DELETE"), name,
                    sqliteEntries(table.name, "OLD.\"PIndex\"", "'DELETE'", oldJson, "NULL", {}),
                    pending, table.name);
    return out;
}

QStringList sqliteHardening()
{
    QStringList out;
    out << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"PTable\" TEXT NOT NULL, \"PKey\" "
                          "INTEGER, \"POld\" TEXT)")
               .arg(quoted(kJournalPendingTable));
    out << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"PRun\" INTEGER PRIMARY KEY)")
               .arg(quoted(kJournalNewRunTable));
    // Whoever ends a write transaction of ours empties the context row:
    // the runs of that transaction are stored from then on.
    out << QStringLiteral("DROP TRIGGER IF EXISTS \"TJournal_context_end\"");
    out << QStringLiteral("CREATE TRIGGER \"TJournal_context_end\" AFTER DELETE ON %1 BEGIN "
                          "DELETE FROM %2; DELETE FROM %3; END")
               .arg(quoted(kJournalContextTable), quoted(kJournalNewRunTable),
                    quoted(kJournalPendingTable));
    for (const Table &t : tables())
        out << sqliteHardenedTriggers(t);
    return out;
}

// Whether the parent of a new seat (a run) or of a new result (a seat) is
// part of a run inserted in the running transaction: its TMeasure row was
// written by this transaction (xmin). A row inserted under a savepoint
// carries the savepoint's id, so a run is inserted outside savepoints.
QString postgresRunIsNew(const QString &pgSchema)
{
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION \"TJournal_run_is_new\"(child_table text, parent "
               "integer) RETURNS boolean LANGUAGE sql STABLE SET search_path = %1, pg_temp AS "
               "$body$\n"
               "  SELECT EXISTS (SELECT 1 FROM \"TMeasure\" AS m WHERE m.xmin = "
               "pg_current_xact_id()::xid AND m.\"PIndex\" = CASE WHEN child_table = "
               "'TPositionCH' THEN parent ELSE (SELECT s.\"PSecIndex\" FROM \"TPositionCH\" AS s "
               "WHERE s.\"PIndex\" = parent) END)\n"
               "$body$")
        .arg(quotedIdentifier(pgSchema));
}

// The journal's trigger function of schema 4: as before, but a seat or a
// result of a run inserted in the same transaction belongs to the run's
// entry.
QString postgresHardenedFunction(const QString &pgSchema)
{
    QString f = postgresFunction(pgSchema);
    f.replace(QStringLiteral("CREATE FUNCTION"), QStringLiteral("CREATE OR REPLACE FUNCTION"));
    f.replace(QStringLiteral("BEGIN\n  IF TG_LEVEL = 'ROW' THEN\n"),
              QStringLiteral("BEGIN\n"
                             "  IF TG_OP = 'INSERT' AND TG_TABLE_NAME IN ('TPositionCH', "
                             "'TResult') THEN\n"
                             "    IF \"TJournal_run_is_new\"(TG_TABLE_NAME, NEW.\"PSecIndex\") "
                             "THEN RETURN NULL; END IF;\n"
                             "  END IF;\n"
                             "  IF TG_LEVEL = 'ROW' THEN\n"));
    return f;
}

// Whether the login at work owns the table (or is a superuser): the owner
// may drop any trigger, so the rules below bind everybody else.
const char *kPostgresIsOwner = "pg_has_role(current_user, (SELECT c.relowner FROM pg_class AS c "
                               "WHERE c.oid = TG_RELID), 'USAGE')";

// The guards run with the rights of the login at work (not the owner's),
// so that they know who it is.
QStringList postgresGuards(const QString &pgSchema)
{
    const QString path = quotedIdentifier(pgSchema);
    return {
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION \"TJournal_guard_insert\"() RETURNS trigger LANGUAGE "
            "plpgsql SET search_path = %1, pg_temp AS $body$\n"
            "BEGIN\n"
            "  IF NOT %2 AND NOT \"TJournal_run_is_new\"(TG_TABLE_NAME, NEW.\"PSecIndex\") "
            "THEN\n"
            "    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = "
            "format('permission denied: rows of %s may only be added to a run inserted in the "
            "same transaction', TG_TABLE_NAME);\n"
            "  END IF;\n"
            "  RETURN NEW;\n"
            "END\n"
            "$body$")
            .arg(path, QLatin1String(kPostgresIsOwner)),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION \"TJournal_guard_delete\"() RETURNS trigger LANGUAGE "
            "plpgsql SET search_path = %1, pg_temp AS $body$\n"
            "BEGIN\n"
            "  IF NOT %2 AND NULLIF(btrim(current_setting('ostrev.reason', true)), '') IS NULL "
            "THEN\n"
            "    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = "
            "format('permission denied: rows of %s are deleted only with a reason (set "
            "ostrev.reason in the same transaction)', TG_TABLE_NAME);\n"
            "  END IF;\n"
            "  RETURN NULL;\n"
            "END\n"
            "$body$")
            .arg(path, QLatin1String(kPostgresIsOwner)),
    };
}

QStringList postgresHardening(const QString &pgSchema)
{
    QStringList out;
    out << postgresRunIsNew(pgSchema) << postgresHardenedFunction(pgSchema)
        << postgresGuards(pgSchema);
    auto trigger = [&](const QString &table, const char *what, const QString &definition) {
        const QString name =
            quoted(QStringLiteral("TJournal_%1_%2").arg(table, QLatin1String(what)));
        out << QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(name, quoted(table));
        out << QStringLiteral("CREATE TRIGGER %1 %2").arg(name, definition.arg(quoted(table)));
    };
    for (const QString &table : kChildTables) {
        trigger(table, "INSERT",
                "AFTER INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION \"TJournal_write\"()");
        trigger(table, "GUARD",
                "BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION \"TJournal_guard_insert\"()");
    }
    for (const QString &table : kRunTables)
        trigger(table, "REASON",
                "BEFORE DELETE ON %1 FOR EACH STATEMENT EXECUTE FUNCTION "
                "\"TJournal_guard_delete\"()");
    return out;
}

} // namespace

const Table &journalTable()
{
    static const Table table{QString::fromLatin1(kJournalTable),
                             {{"PIndex", T::AutoNumber},
                              {"PTime", T::DateTime},
                              {"POSUser", T::Text},
                              {"PDBUser", T::Text},
                              {"PHost", T::Text},
                              {"PProgram", T::Text},
                              {"PTable", T::Text},
                              {"PKey", T::Long},
                              {"PAction", T::Text},
                              {"POld", T::Text},
                              {"PNew", T::Text},
                              {"PReason", T::Text}},
                             {}};
    return table;
}

JournaledActions journaledActions(const QString &table)
{
    if (kReferenceTables.contains(table))
        return {true, true, true};
    if (table == QLatin1String("TMeasure"))
        return {true, true, true};
    if (kRunTables.contains(table))
        return {false, true, true};
    // The register of issued protocols is only ever added to (its guards
    // refuse the rest); a signing key is retired by setting its date.
    if (table == QLatin1String("TProtocol") || table == QLatin1String("TProtocolSeat"))
        return {true, false, false};
    if (table == QLatin1String("TSigningKey"))
        return {true, true, false};
    return {};
}

QStringList journalStatements(Backend backend, const QString &pgSchema)
{
    const bool pg = backend == Backend::PostgreSQL;
    // Texts without a length: an entry must never fail because a computer's
    // name or a reason is longer than somebody expected.
    QStringList out;
    out << QStringLiteral("CREATE TABLE \"TJournal\" (\"PIndex\" %1, \"PTime\" %2 NOT NULL, "
                          "\"POSUser\" TEXT, \"PDBUser\" TEXT, \"PHost\" TEXT, \"PProgram\" TEXT, "
                          "\"PTable\" TEXT NOT NULL, \"PKey\" INTEGER, \"PAction\" TEXT NOT NULL, "
                          "\"POld\" TEXT, \"PNew\" TEXT, \"PReason\" TEXT)")
               .arg(pg ? "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"
                       : "INTEGER PRIMARY KEY AUTOINCREMENT",
                    pg ? "TIMESTAMPTZ" : "DATETIME");
    out << QStringLiteral("CREATE INDEX \"idx_TJournal_PTime\" ON \"TJournal\" (\"PTime\")");
    if (pg) {
        out << postgresFunction(pgSchema);
        // Nobody but the owner may call it other than as a trigger.
        out << QStringLiteral("REVOKE ALL ON FUNCTION \"TJournal_write\"() FROM PUBLIC");
    } else {
        out << QStringLiteral("CREATE TABLE \"TJournalContext\" (\"POSUser\" TEXT, \"PHost\" TEXT, "
                              "\"PProgram\" TEXT, \"PReason\" TEXT)");
    }
    for (const Table &t : tables())
        out << (pg ? postgresTriggers(t) : sqliteTriggers(t));
    return out;
}

QStringList journalTriggerStatements(Backend backend, const Table &table)
{
    return backend == Backend::PostgreSQL ? postgresTriggers(table) : sqliteTriggers(table);
}

QStringList journalHardeningStatements(Backend backend, const QString &pgSchema)
{
    return backend == Backend::PostgreSQL ? postgresHardening(pgSchema) : sqliteHardening();
}

std::optional<QString> checkRoleName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (plain.match(name).hasMatch())
        return std::nullopt;
    return QStringLiteral("'%1' is not usable as a role name: use lower-case Latin letters, digits "
                          "and '_' (at most 63), starting with a letter or '_'.")
        .arg(name);
}

QStringList roleGrantStatements(const AccessRoles &roles, const QString &pgSchema)
{
    const QString stand = quotedIdentifier(roles.stand);
    const QString editor = quotedIdentifier(roles.editor);
    auto list = [](const QStringList &names) {
        QStringList q;
        for (const QString &n : names)
            q << quoted(n);
        return q.join(", ");
    };
    const QStringList reading = QStringList{kVersionTable} + kReferenceTables + kRunTables;
    const QStringList editedReference = {"TTip", "TTest", "TTestPoint"};
    QStringList out = {
        QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2, %3")
            .arg(quotedIdentifier(pgSchema), stand, editor),
        // The stand: reads what a run needs, keeps its manual settings, adds
        // runs (reading back their new keys), and can change nothing stored.
        QStringLiteral("GRANT SELECT ON %1 TO %2").arg(list(reading), stand),
        QStringLiteral("GRANT INSERT, UPDATE ON \"THand\" TO %1").arg(stand),
    };
    // Column by column, all but the key: the server hands out the keys.
    // Revoking the whole table's right first also takes back what schema 3
    // granted (and the column rights a former run of this gave).
    out << QStringLiteral("REVOKE INSERT ON %1 FROM %2").arg(list(kRunTables), stand);
    for (const QString &t : kRunTables) {
        QStringList columns;
        for (const Column &c : table(t).columns)
            if (c.type != ColumnType::AutoNumber)
                columns << quoted(c.name);
        out << QStringLiteral("GRANT INSERT (%1) ON %2 TO %3")
                   .arg(columns.join(", "), quoted(t), stand);
    }
    out << QStringList{
        // The database program: edits the reference data, reads and deletes
        // runs, reads the journal. Neither role may write the journal: only
        // the triggers do.
        QStringLiteral("GRANT SELECT ON %1 TO %2")
            .arg(list(reading + QStringList{kJournalTable}), editor),
        QStringLiteral("GRANT INSERT, UPDATE, DELETE ON %1 TO %2")
            .arg(list(editedReference), editor),
        QStringLiteral("GRANT DELETE ON %1 TO %2").arg(list(kRunTables), editor),
    };
    return out;
}

QString quotedIdentifier(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace ostrev::schema
