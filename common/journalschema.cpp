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
    return {
        QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2, %3")
            .arg(quotedIdentifier(pgSchema), stand, editor),
        // The stand: reads what a run needs, keeps its manual settings, adds
        // runs (reading back their new keys), and can change nothing stored.
        QStringLiteral("GRANT SELECT ON %1 TO %2").arg(list(reading), stand),
        QStringLiteral("GRANT INSERT, UPDATE ON \"THand\" TO %1").arg(stand),
        QStringLiteral("GRANT INSERT ON %1 TO %2").arg(list(kRunTables), stand),
        // The database program: edits the reference data, reads and deletes
        // runs, reads the journal. Neither role may write the journal: only
        // the triggers do.
        QStringLiteral("GRANT SELECT ON %1 TO %2")
            .arg(list(reading + QStringList{kJournalTable}), editor),
        QStringLiteral("GRANT INSERT, UPDATE, DELETE ON %1 TO %2")
            .arg(list(editedReference), editor),
        QStringLiteral("GRANT DELETE ON %1 TO %2").arg(list(kRunTables), editor),
    };
}

QString quotedIdentifier(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace ostrev::schema
