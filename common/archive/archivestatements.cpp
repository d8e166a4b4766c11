#include "archivestatements.h"

#include "database.h"
#include "schema.h"

namespace ostrev::archive
{

QList<int> tipKeysNamed(Database &db, const QString &tip, const QString &identificator)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT \"PIndex\" FROM \"TTip\" "
                                         "WHERE \"PTip\" = ? AND \"PIdentificator\" = ?"),
                          {tip, identificator});
    QList<int> keys;
    while (q.next())
        keys << q.value(0).toInt();
    return keys;
}

QVariant maxPointNumber(Database &db, int testKey)
{
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT max(\"PNumPoint\") FROM \"TTestPoint\" WHERE \"PSecIndex\" = ?"),
        {testKey});
    return q.next() ? q.value(0) : QVariant();
}

bool pointNumberTaken(Database &db, int testKey, int pointKey, int number)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT 1 FROM \"TTestPoint\" WHERE \"PSecIndex\" = ? "
                                         "AND \"PIndex\" <> ? AND \"PNumPoint\" = ?"),
                          {testKey, pointKey, number});
    return q.next();
}

bool tipUsedInArchive(Database &db, int tipKey)
{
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
    schema::table(table);
    db.exec(QStringLiteral("DELETE FROM %1 WHERE \"PIndex\" = ?").arg(schema::quoted(table)),
            {key});
}

} // namespace ostrev::archive
