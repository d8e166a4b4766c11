// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The archive's tables and columns. Report templates, the query builder and
// people who open the file rely on these exact names.
namespace ostrev::schema
{

enum class ColumnType { AutoNumber, Long, Short, Byte, Double, YesNo, DateTime, Text };

struct Column {
    QString name;
    ColumnType type;
    int length = 0; // Text(n) only
};

struct ForeignKey {
    QString column;
    QString parentTable;
    bool cascade; // deleting the parent deletes the children; otherwise refused
};

struct Table {
    QString name;
    std::vector<Column> columns;
    std::vector<ForeignKey> parents;
    const Column *column(const QString &name) const;
};

const std::vector<Table> &tables();
const Table &table(const QString &name);

// 1: the first released schema. 2: indexes for the archive queries (serial
// numbers, run dates). 3: the change journal (journalschema.h) and, on
// PostgreSQL, the stand and editor roles. 4: the journal hardened: every
// statement form leaves its entries, and on PostgreSQL the stand may neither
// choose keys nor add to a stored run, the editor deletes only with a reason.
// 5: the register of issued protocols (protocolschema.h).
inline constexpr int kCurrentVersion = 5;
inline constexpr auto kVersionTable = "OSTREVSchema";
inline constexpr auto kApplicationTag = "OSTREV archive";

enum class Backend { SQLite, PostgreSQL };

// CREATE statements for a fresh database, in dependency order (tables, then
// indexes, then the version marker table).
QStringList createStatements(Backend backend);

// The indexes the archive's queries search by: a serial number (exactly or
// by its start) and a run's date. Part of a fresh archive, and what the
// migration from version 1 adds.
QStringList searchIndexStatements(Backend backend);

// The columns of a table's one unique constraint besides its key (the pair
// of a meter type's name and designation), empty for the others.
QStringList uniqueColumns(const QString &table);

// "TTip" -> "\"TTip\"": every name is quoted so PostgreSQL keeps its case.
QString quoted(const QString &identifier);

// Checks a text against the length of its column; returns the operator's
// message when it does not fit.
std::optional<QString> checkTextFits(const QString &table, const QString &column,
                                     const QString &value);

} // namespace ostrev::schema
