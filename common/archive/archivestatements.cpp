// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestatements.h"

#include "database.h"
#include "schema.h"

#include <QSqlRecord>

namespace ostrev::archive
{

QList<int> tipKeysNamed(Database &db, const QString &tip, const QString &identificator)
{
    // The same name and designation can belong to several rows, and all their keys come back. The
    // list is empty when no row matches.
    QSqlQuery q = db.exec(QStringLiteral("SELECT \"PIndex\" FROM \"TTip\" "
                                         "WHERE \"PTip\" = ? AND \"PIdentificator\" = ?"),
                          {tip, identificator});
    QList<int> keys;
    while (q.next())
        keys << q.value(0).toInt();
    throwIfReadFailed(q);
    return keys;
}

QVariant maxPointNumber(Database &db, int testKey)
{
    // max() always yields one row; with no points its value is NULL. The fallback covers a query
    // that gives no row at all.
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT max(\"PNumPoint\") FROM \"TTestPoint\" WHERE \"PSecIndex\" = ?"),
        {testKey});
    return q.next() ? q.value(0) : QVariant();
}

bool pointNumberTaken(Database &db, int testKey, int pointKey, int number)
{
    // Leaving out `pointKey` lets a point keep its own number when it is edited. For a point that
    // is not stored yet, a key that no row has makes the check cover every point of the test.
    QSqlQuery q = db.exec(QStringLiteral("SELECT 1 FROM \"TTestPoint\" WHERE \"PSecIndex\" = ? "
                                         "AND \"PIndex\" <> ? AND \"PNumPoint\" = ?"),
                          {testKey, pointKey, number});
    return q.next();
}

bool tipUsedInArchive(Database &db, int tipKey)
{
    // LIMIT 1 stops at the first run that refers to the type; only whether such a run exists is
    // needed.
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT 1 FROM \"TMeasure\" WHERE \"PPointerTip\" = ? LIMIT 1"), {tipKey});
    return q.next();
}

bool testUsedInArchive(Database &db, int testKey)
{
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT 1 FROM \"TMeasure\" WHERE \"PPointerTest\" = ? LIMIT 1"), {testKey});
    return q.next();
}

void lockForRuleCheck(Database &db, const QString &table)
{
    if (db.backend() != schema::Backend::PostgreSQL)
        return;
    // A table name cannot be a bound parameter, so it is checked against the schema before it is
    // written into the statement. SHARE ROW EXCLUSIVE conflicts with itself and with row writes,
    // but not with plain reads.
    schema::table(table);
    db.exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(schema::quoted(table)));
}

bool rowExists(Database &db, const QString &table, int key)
{
    schema::table(table);
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT 1 FROM %1 WHERE \"PIndex\" = ?").arg(schema::quoted(table)), {key});
    return q.next();
}

void deleteRow(Database &db, const QString &table, int key)
{
    // The table name comes from our own code, never from input: check it
    // against the schema all the same.
    deleteRows(db, table, {key});
}

void deleteRows(Database &db, const QString &table, const QList<int> &keys, const QString &reason)
{
    schema::table(table);
    // The statement text is built once and run once per key inside the transaction; with an empty
    // list the transaction runs no statement.
    const QString sql =
        QStringLiteral("DELETE FROM %1 WHERE \"PIndex\" = ?").arg(schema::quoted(table));
    db.writeTransaction(
        [&] {
            for (int key : keys)
                db.exec(sql, {key});
        },
        reason);
}

void deleteRowsSelectedBy(Database &db, const QString &table, const QString &keysSql,
                          const QVariantList &params, const QString &reason)
{
    schema::table(table);
    db.writeTransaction(
        [&] {
            // `keysSql` must return a column named PIndex. It is wrapped as a derived table with
            // an alias because PostgreSQL requires a subquery in FROM to have one. Only the key
            // list's own values travel in `params`.
            db.exec(QStringLiteral("DELETE FROM %1 WHERE \"PIndex\" IN (SELECT \"PIndex\" FROM "
                                   "(%2) AS \"k\")")
                        .arg(schema::quoted(table), keysSql),
                    params);
        },
        reason);
}

namespace
{

// "?, ?, ?" for n keys.
QString placeholders(qsizetype n)
{
    QString s;
    s.reserve(n * 3);
    // For example, n = 3 gives "?, ?, ?", and n = 0 gives an empty text.
    for (qsizetype i = 0; i < n; ++i)
        s += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return s;
}

// Runs `statement` (with "%1" where the placeholders go) once per chunk of
// keys and hands every row over.
template <typename RowFn>
void forEachKeyChunk(Database &db, const QString &statement, const QList<int> &keys, RowFn row)
{
    // For example, 1200 keys run as three statements of 500, 500 and 200 keys, while an empty list
    // runs none and hands over no rows. A statement's ORDER BY holds only inside its own chunk,
    // since rows are handed over chunk after chunk.
    for (qsizetype from = 0; from < keys.size(); from += kKeysPerStatement) {
        const QList<int> chunk = keys.mid(from, kKeysPerStatement);
        QVariantList params;
        params.reserve(chunk.size());
        for (int k : chunk)
            params << k;
        QSqlQuery q = db.exec(statement.arg(placeholders(chunk.size())), params);
        while (q.next())
            row(q);
        throwIfReadFailed(q);
    }
}

QVariantMap rowMap(const QSqlQuery &q)
{
    // The map is keyed by field name, so the column order of the statement is lost, and two
    // columns with the same name would keep one value.
    const QSqlRecord r = q.record();
    QVariantMap m;
    for (int i = 0; i < r.count(); ++i)
        m.insert(r.fieldName(i), r.value(i));
    return m;
}

// A seat counts when at least one point of it is stored.
const QString kSeatHasPoints =
    QStringLiteral("EXISTS (SELECT 1 FROM \"TResult\" WHERE \"TResult\".\"PSecIndex\" = "
                   "\"TPositionCH\".\"PIndex\")");

} // namespace

QList<TreeRun> treeRuns(Database &db, int offset, int limit)
{
    // `limit` and `offset` are bound in that order after %1 puts the seat-with-points test inside
    // the EXISTS. The inner join to TTip leaves out runs without a type.
    QSqlQuery q = db.exec(
        QStringLiteral(
            "SELECT \"TMeasure\".\"PIndex\", \"TMeasure\".\"PDate\", \"TTip\".\"PTip\" "
            "FROM \"TMeasure\" JOIN \"TTip\" ON \"TMeasure\".\"PPointerTip\" = \"TTip\".\"PIndex\" "
            "WHERE EXISTS (SELECT 1 FROM \"TPositionCH\" WHERE \"TPositionCH\".\"PSecIndex\" = "
            "\"TMeasure\".\"PIndex\" AND %1) "
            "ORDER BY \"TMeasure\".\"PDate\", \"TMeasure\".\"PIndex\" LIMIT ? OFFSET ?")
            .arg(kSeatHasPoints),
        {limit, offset});
    QList<TreeRun> runs;
    while (q.next())
        runs.append({q.value(0).toInt(), q.value(1), q.value(2).toString()});
    throwIfReadFailed(q);
    return runs;
}

QList<TreeSeat> treeSeatsOf(Database &db, const QList<int> &runKeys)
{
    QList<TreeSeat> seats;
    // The keys are split into chunks, so the stated order holds within each chunk of run keys, not
    // across the whole list.
    forEachKeyChunk(
        db,
        QStringLiteral("SELECT \"PIndex\", \"PSecIndex\", \"PNumber\" FROM "
                       "\"TPositionCH\" WHERE \"PSecIndex\" IN (%1) AND ") +
            kSeatHasPoints + QStringLiteral(" ORDER BY \"PSecIndex\", \"PIndex\""),
        runKeys, [&](const QSqlQuery &q) {
            seats.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
        });
    return seats;
}

QList<QVariantMap> reportRuns(Database &db, const QList<int> &runKeys)
{
    QList<QVariantMap> rows;
    // kRunListFrom joins both TTip and TTest, so a run missing either key gives no row. The
    // statement has no ORDER BY, so rows come in the backend's order.
    forEachKeyChunk(
        db,
        QStringLiteral(
            "SELECT \"TMeasure\".\"PIndex\", \"TMeasure\".\"PDate\", \"TMeasure\".\"PPointerTip\", "
            "\"TMeasure\".\"PPointerTest\", \"TTip\".\"PTip\", \"TTip\".\"PIdentificator\", "
            "\"TTip\".\"PMaker\", \"TTip\".\"PClassT\", \"TTip\".\"PUnom\", \"TTip\".\"PInom\", "
            "\"TTip\".\"PReductRate\", \"TTip\".\"PIdentReductRate\", \"TTip\".\"PPhase\", "
            "\"TTip\".\"PEnergy\", \"TTip\".\"PImax\", \"TTest\".\"PNameTable\" FROM ") +
            kRunListFrom + QStringLiteral(" WHERE \"TMeasure\".\"PIndex\" IN (%1)"),
        runKeys, [&](const QSqlQuery &q) { rows.append(rowMap(q)); });
    return rows;
}

QList<QVariantMap> reportSeats(Database &db, const QList<int> &seatKeys)
{
    QList<QVariantMap> rows;
    // SELECT * puts every column of the seat into its map.
    forEachKeyChunk(db,
                    QStringLiteral("SELECT * FROM \"TPositionCH\" WHERE \"PIndex\" IN (%1) "
                                   "ORDER BY \"PSecIndex\", \"PIndex\""),
                    seatKeys, [&](const QSqlQuery &q) { rows.append(rowMap(q)); });
    return rows;
}

QList<QVariantMap> reportResults(Database &db, const QList<int> &seatKeys)
{
    QList<QVariantMap> rows;
    // Points are ordered by seat, then by point number, and by key where numbers tie, within each
    // chunk of seat keys.
    forEachKeyChunk(db,
                    QStringLiteral("SELECT * FROM \"TResult\" WHERE \"PSecIndex\" IN (%1) "
                                   "ORDER BY \"PSecIndex\", \"PPointNumber\", \"PIndex\""),
                    seatKeys, [&](const QSqlQuery &q) { rows.append(rowMap(q)); });
    return rows;
}

} // namespace ostrev::archive
