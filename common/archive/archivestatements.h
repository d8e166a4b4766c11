// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace ostrev
{
class Database;

// Every statement the programs run on the reference data and the archive
// lives here once. Values always travel as bound parameters.
namespace archive
{

// Keys of the meter types with this name and designation.
QList<int> tipKeysNamed(Database &db, const QString &tip, const QString &identificator);
// The highest point number of a test program; invalid when it has none.
QVariant maxPointNumber(Database &db, int testKey);
// Whether another point of the test (not `pointKey`) carries `number`.
bool pointNumberTaken(Database &db, int testKey, int pointKey, int number);
// Whether some archived run refers to the meter type.
bool tipUsedInArchive(Database &db, int tipKey);
// Whether some archived run refers to the test program.
bool testUsedInArchive(Database &db, int testKey);
// Inside a write transaction: keeps other writers out of a table between a
// rule's check and the write it allows. SQLite's write transaction already
// holds the whole file; PostgreSQL needs the table locked.
void lockForRuleCheck(Database &db, const QString &table);
// Whether a row with this key is still there (another program may have
// deleted it).
bool rowExists(Database &db, const QString &table, int key);
// Deletes one row by key; the database's links take its children along.
void deleteRow(Database &db, const QString &table, int key);
// Deletes these rows of a table in one transaction: all of them or, when one
// fails, none. The change journal gets an entry for every row deleted,
// children taken along included, each with `reason`.
void deleteRows(Database &db, const QString &table, const QList<int> &keys,
                const QString &reason = {});
// Deletes every row of `table` whose key the query `keysSql` (with `params`)
// returns, in one statement.
void deleteRowsSelectedBy(Database &db, const QString &table, const QString &keysSql,
                          const QVariantList &params, const QString &reason = {});

// The archive reports' tree: runs that have at least one seat with a stored
// point, with the type's name, oldest first (by date, then key, so runs
// with the same moment stay apart and keep a fixed order). A page at a time.
struct TreeRun {
    int key = 0;
    QVariant date;
    QString tip;
};
QList<TreeRun> treeRuns(Database &db, int offset, int limit);
// The seats with stored points of these runs, by run key, each run's seats
// in stored order. Keys travel as bound parameters, a chunk at a time.
struct TreeSeat {
    int key = 0;
    int run = 0;
    QString number;
};
QList<TreeSeat> treeSeatsOf(Database &db, const QList<int> &runKeys);

// The rows a protocol of archived runs reads, for key lists of any length:
// the runs with their type and test program, the seats, and the seats'
// points ordered by point number. Rows as field name -> value.
QList<QVariantMap> reportRuns(Database &db, const QList<int> &runKeys);
QList<QVariantMap> reportSeats(Database &db, const QList<int> &seatKeys);
QList<QVariantMap> reportResults(Database &db, const QList<int> &seatKeys);
// How many keys one statement binds (well below every backend's limit on
// parameters); a longer list runs in several statements.
inline constexpr int kKeysPerStatement = 500;

// The run list of the archive: a run with its type and test program.
inline const QString kRunListColumns =
    QStringLiteral("\"TMeasure\".\"PIndex\", \"TMeasure\".\"PDate\", \"TMeasure\".\"PPointerTip\", "
                   "\"TMeasure\".\"PPointerTest\", \"TTip\".\"PTip\", \"TTip\".\"PIdentificator\", "
                   "\"TTest\".\"PNameTable\"");
inline const QString kRunListFrom = QStringLiteral(
    "\"TMeasure\" JOIN \"TTip\" ON \"TMeasure\".\"PPointerTip\" = \"TTip\".\"PIndex\" "
    "JOIN \"TTest\" ON \"TMeasure\".\"PPointerTest\" = \"TTest\".\"PIndex\"");

// How many runs the list holds. A run's type and test program always exist
// (the database's links refuse anything else), so only runs missing either
// key drop out of the join; both indexes find those at once.
inline const QString kRunListCount = QStringLiteral(
    "SELECT (SELECT count(*) FROM \"TMeasure\") - (SELECT count(*) FROM \"TMeasure\" "
    "WHERE \"PPointerTip\" IS NULL OR \"PPointerTest\" IS NULL)");

// Meter types that some run refers to, for the query builder's list.
inline const QString kTipsInArchiveFrom = QStringLiteral(
    "\"TTip\" WHERE EXISTS (SELECT 1 FROM \"TMeasure\" WHERE \"TMeasure\".\"PPointerTip\" = "
    "\"TTip\".\"PIndex\")");

} // namespace archive
} // namespace ostrev
