/*
 * Describes the archive's fixed tables once and turns that description into SQL for SQLite or
 * PostgreSQL. buildTables lists each table's columns, with types and text lengths, and its foreign
 * keys to parent tables. tables() builds that list on its first call and keeps it, and table() and
 * Table::column look names up in it. createStatements walks the list and emits the CREATE TABLE
 * statements, with column types from sqlType, then one index per foreign key, then the version
 * marker table. checkTextFits uses the same lookup to catch text longer than its column allows.
 */
#include "schema.h"

#include <QCoreApplication>
#include <stdexcept>

namespace ostrev::schema {
namespace {

using T = ColumnType;

// Parents come before their children (TTest before TTestPoint, TMeasure before TPositionCH before
// TResult) because createStatements emits tables in this order, and PostgreSQL refuses a
// REFERENCES to a table that does not exist yet.
std::vector<Table> buildTables()
{
    std::vector<Table> all;
    all.push_back({"TTip",
                   {{"PIndex", T::AutoNumber},
                    {"PTip", T::Text, 20},
                    {"PIdentificator", T::Text, 20},
                    {"PMaker", T::Text, 50},
                    {"PClassT", T::Double},
                    {"PUnom", T::Double},
                    {"PInom", T::Double},
                    {"PReductRate", T::Double},
                    {"PIdentReductRate", T::Byte},
                    {"PPhase", T::Byte},
                    {"PEnergy", T::Byte},
                    {"PCenaDel", T::Double},
                    {"PImax", T::Double},
                    {"PInstrument", T::Short},
                    {"PDiapason", T::Short}},
                   {}});
    all.push_back({"TTest",
                   {{"PIndex", T::AutoNumber},
                    {"PNameTable", T::Text, 20},
                    {"PDescription", T::Text, 50}},
                   {}});
    all.push_back({"TTestPoint",
                   {{"PIndex", T::AutoNumber},
                    {"PSecIndex", T::Long},
                    {"PNumPoint", T::Long},
                    {"PPersentU", T::Long},
                    {"PPhaseUA", T::YesNo},
                    {"PPhaseUB", T::YesNo},
                    {"PPhaseUC", T::YesNo},
                    {"PPersentI", T::Double},
                    {"PPhaseIA", T::YesNo},
                    {"PPhaseIB", T::YesNo},
                    {"PPhaseIC", T::YesNo},
                    {"PKM", T::Double},
                    {"PLC", T::Byte},
                    {"PFrequency", T::Long},
                    {"PTimeS", T::Long},
                    {"PMeasureMax", T::Double},
                    {"PMeasureMin", T::Double},
                    {"PCountMeasure", T::Long}},
                   {{"PSecIndex", "TTest", true}}});
    // Its two parents are not cascading, so a meter type or test still named by a measurement
    // cannot be deleted. The cascade chain TMeasure, TPositionCH, TResult means deleting a
    // measurement also removes its positions and their results.
    all.push_back({"TMeasure",
                   {{"PIndex", T::AutoNumber},
                    {"PDate", T::DateTime},
                    {"PPointerTip", T::Long},
                    {"PPointerTest", T::Long}},
                   {{"PPointerTip", "TTip", false}, {"PPointerTest", "TTest", false}}});
    all.push_back({"TPositionCH",
                   {{"PIndex", T::AutoNumber},
                    {"PSecIndex", T::Long},
                    {"PPositionCh", T::Long},
                    {"PNumber", T::Text, 15},
                    {"PTotal", T::Byte}},
                   {{"PSecIndex", "TMeasure", true}}});
    all.push_back({"TResult",
                   {{"PIndex", T::AutoNumber},
                    {"PSecIndex", T::Long},
                    {"PPointNumber", T::Long},
                    {"PPersentU", T::Long},
                    {"PPhaseUA", T::YesNo},
                    {"PPhaseUB", T::YesNo},
                    {"PPhaseUC", T::YesNo},
                    {"PPersentI", T::Double},
                    {"PPhaseIA", T::YesNo},
                    {"PPhaseIB", T::YesNo},
                    {"PPhaseIC", T::YesNo},
                    {"PKM", T::Text, 6},
                    {"PMeasure", T::Double},
                    {"PSKOMeasure", T::Double},
                    {"PMeasureMax", T::Double},
                    {"PMeasureMin", T::Double},
                    {"PCountMeasure", T::Long},
                    {"PTimeS", T::Long},
                    {"PAngle", T::Long}},
                   {{"PSecIndex", "TPositionCH", true}}});
    // Has no foreign keys, so it neither references nor is referenced by the other tables.
    all.push_back({"THand",
                   {{"PIndex", T::AutoNumber},
                    {"PVoltage", T::Double},
                    {"PTok", T::Double},
                    {"PPerU", T::Double},
                    {"PPhaseUA", T::YesNo},
                    {"PPhaseUB", T::YesNo},
                    {"PPhaseUC", T::YesNo},
                    {"PPerI", T::Double},
                    {"PPhaseIA", T::YesNo},
                    {"PPhaseIB", T::YesNo},
                    {"PPhaseIC", T::YesNo},
                    {"PKM", T::Double},
                    {"PLC", T::Byte},
                    {"PAngle", T::Long},
                    {"PTimeS", T::Short},
                    {"PDop", T::Double},
                    {"PDopMin", T::Double},
                    {"PFreq", T::Double},
                    {"PFregIn", T::YesNo},
                    {"PFictive", T::YesNo},
                    {"PPerUProgon", T::Double},
                    {"PPerIProgon", T::Double},
                    {"PTimeMProgon", T::Short},
                    {"PTimeSProgon", T::Short},
                    {"PProgon", T::YesNo},
                    {"PkEnergy", T::Double},
                    {"PReductRate", T::Double}},
                   {}});
    return all;
}

// Column definitions name the column in their CHECK clause, so the result is only valid next to
// that column's own name.
QString sqlType(const Column &c, Backend backend)
{
    const bool pg = backend == Backend::PostgreSQL;
    switch (c.type) {
    case T::AutoNumber:
        // The key clause lives in the type itself, so each table's PIndex becomes its primary key,
        // and every foreign key references that column.
        return pg ? "INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                  : "INTEGER PRIMARY KEY AUTOINCREMENT";
    case T::Long:
        return "INTEGER";
    case T::Short:
        // Short and Byte share SMALLINT and differ only in the range check. For example, the Byte
        // column PPhase gives SMALLINT CHECK ("PPhase" BETWEEN 0 AND 255).
        return QString("SMALLINT CHECK (%1 BETWEEN -32768 AND 32767)").arg(quoted(c.name));
    case T::Byte:
        return QString("SMALLINT CHECK (%1 BETWEEN 0 AND 255)").arg(quoted(c.name));
    case T::Double:
        return pg ? "DOUBLE PRECISION" : "REAL";
    case T::YesNo:
        return "BOOLEAN";
    case T::DateTime:
        return pg ? "TIMESTAMP" : "DATETIME";
    case T::Text:
        // SQLite does not enforce VARCHAR lengths; the check does.
        return pg ? QString("VARCHAR(%1)").arg(c.length)
                  : QString("VARCHAR(%1) CHECK (length(%2) <= %1)").arg(c.length).arg(quoted(c.name));
    }
    // Reached only for a type value that no case above names.
    return {};
}

} // namespace

// Linear search that returns the first column with that name, or nullptr. The pointer points into
// this table's vector; for tables from tables(), the static list keeps it valid for the program's
// lifetime.
const Column *Table::column(const QString &wanted) const
{
    for (const Column &c : columns)
        if (c.name == wanted)
            return &c;
    return nullptr;
}

const std::vector<Table> &tables()
{
    // Built on the first call only; a function-local static is initialised once, even with
    // concurrent first calls.
    static const std::vector<Table> all = buildTables();
    return all;
}

const Table &table(const QString &name)
{
    for (const Table &t : tables())
        if (t.name == name)
            return t;
    // An unknown table name throws instead of returning nothing, so callers such as checkTextFits
    // throw as well.
    throw std::invalid_argument("unknown table " + name.toStdString());
}

QString quoted(const QString &identifier)
{
    return '"' + identifier + '"';
}

QStringList createStatements(Backend backend)
{
    QStringList out;
    for (const Table &t : tables()) {
        QStringList parts;
        for (const Column &c : t.columns)
            parts << quoted(c.name) + ' ' + sqlType(c, backend);
        for (const ForeignKey &fk : t.parents)
            parts << QString("FOREIGN KEY (%1) REFERENCES %2 (\"PIndex\") ON DELETE %3")
                         .arg(quoted(fk.column), quoted(fk.parentTable),
                              fk.cascade ? "CASCADE" : "RESTRICT");
        // The one extra unique constraint is hard-coded here by table name rather than stored in
        // the table list.
        if (t.name == "TTip")
            parts << "UNIQUE (\"PTip\", \"PIdentificator\")";
        out << QString("CREATE TABLE %1 (%2)").arg(quoted(t.name), parts.join(", "));
    }
    // Indexes come after all tables. For example, TTestPoint's key gives CREATE INDEX
    // "idx_TTestPoint_PSecIndex" ON "TTestPoint" ("PSecIndex").
    for (const Table &t : tables())
        for (const ForeignKey &fk : t.parents)
            out << QString("CREATE INDEX %1 ON %2 (%3)")
                       .arg(quoted("idx_" + t.name + "_" + fk.column), quoted(t.name),
                            quoted(fk.column));
    // Created with no rows; it is the last statement of a fresh schema.
    out << QString("CREATE TABLE %1 (\"Version\" INTEGER NOT NULL, \"Application\" VARCHAR(40) "
                   "NOT NULL)")
               .arg(quoted(kVersionTable));
    return out;
}

std::optional<QString> checkTextFits(const QString &tableName, const QString &columnName,
                                     const QString &value)
{
    const Column *c = table(tableName).column(columnName);
    // Returns no message when the column is unknown, is not text, or is short enough. The limit is
    // inclusive and counted in QString units: for PTip (length 20), 20 characters pass and 21 give
    // the message.
    if (!c || c->type != ColumnType::Text || value.size() <= c->length)
        return std::nullopt;
    return QCoreApplication::translate("schema",
                                       "Текст \"%1\" длиннее допустимого для поля %2.%3 (%4 "
                                       "символов, допустимо не более %5).")
        .arg(value, tableName, columnName)
        .arg(value.size())
        .arg(c->length);
}

} // namespace ostrev::schema
