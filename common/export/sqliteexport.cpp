// SPDX-License-Identifier: GPL-3.0-or-later
#include "exportdetail.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace ostrev::exporter
{
using namespace detail;

namespace
{

// A connection of its own to the target file, removed again afterwards.
class TargetConnection
{
  public:
    // Registers a connection under a name no other TargetConnection uses and opens the file.
    // SQLite creates a file that does not exist yet. If opening fails, the driver's message is
    // thrown as a Failure.
    explicit TargetConnection(const QString &path)
    {
        // Atomic, so connections made on several threads at once still get distinct names: the
        // first is ostrev-export-0, the next ostrev-export-1.
        static QAtomicInt counter;
        m_name = QStringLiteral("ostrev-export-%1").arg(counter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            throw Failure{db.lastError().text()};
    }
    // The inner block lets the local QSqlDatabase go before removeDatabase runs, because Qt
    // expects no handle to the connection to be alive by then.
    ~TargetConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // Runs one statement on this connection and turns any error into a Failure, so callers need no
    // checks of their own. The query is returned so its rows can still be read.
    QSqlQuery exec(const QString &sql) const
    {
        QSqlQuery q(db());
        if (!q.exec(sql))
            throw Failure{q.lastError().text()};
        return q;
    }

  private:
    QString m_name;
};

// Quotes a name as an SQL identifier and doubles any quote inside it: a"b becomes "a""b".
QString identifier(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Lists the user's tables and views in name order. The ESCAPE clause makes the underscore literal,
// so only names that really start with sqlite_ are left out, not every name with sqlite and one
// more character.
QStringList tablesIn(const TargetConnection &target)
{
    // Reading the catalogue also proves the file is an SQLite database.
    QSqlQuery q =
        target.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
                                   "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QString sqlType(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Integer:
        return QStringLiteral("INTEGER");
    case ValueKind::Real:
        return QStringLiteral("REAL");
    case ValueKind::DateTime:
        return QStringLiteral("DATETIME");
    case ValueKind::Boolean:
        return QStringLiteral("BOOLEAN");
    case ValueKind::Text:
        break;
    }
    return QStringLiteral("TEXT");
}

// Makes the column names unique, ignoring case, by adding a number. Name, name and NAME become
// Name, name2 and NAME3, because name2 is already taken when NAME is tried with 2. It then creates
// the table and inserts every row of the source through one prepared statement.
qint64 copyRowsInto(const TargetConnection &target, const QString &table, TableSource &source,
                    const Progress &progress)
{
    const QList<ExportColumn> &columns = source.columns();
    QStringList names;
    for (const ExportColumn &c : columns) {
        QString name = c.name;
        for (int n = 2; names.contains(name, Qt::CaseInsensitive); ++n)
            name = c.name + QString::number(n);
        names << name;
    }
    QStringList definitions;
    QStringList marks;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        definitions << identifier(names[c]) + QLatin1Char(' ') + sqlType(columns[c].kind);
        marks << QStringLiteral("?");
    }
    // There is no IF NOT EXISTS: a table of that name that is already there makes this throw
    // instead of mixing rows into it.
    target.exec(QStringLiteral("CREATE TABLE %1 (%2)")
                    .arg(identifier(table), definitions.join(QStringLiteral(", "))));
    QSqlQuery insert(target.db());
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 VALUES (%2)")
                            .arg(identifier(table), marks.join(QStringLiteral(", ")))))
        throw Failure{insert.lastError().text()};
    Ticker ticker(progress, source.rowCount());
    QVariantList row;
    source.rewind();
    while (source.next(row)) {
        // Values are bound by position, so each row must hold one value per column, in the order
        // of the source's columns.
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QVariant &v = row[c];
            // Date-times go in as yyyy-MM-dd hh:mm:ss text, a form that convertValue and the fast
            // text path read back as dates. Booleans go in as 1 or 0.
            if (v.typeId() == QMetaType::QDateTime)
                insert.bindValue(int(c),
                                 v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            else if (v.typeId() == QMetaType::Bool)
                insert.bindValue(int(c), v.toBool() ? 1 : 0);
            else
                insert.bindValue(int(c), v);
        }
        if (!insert.exec())
            throw Failure{insert.lastError().text()};
        ticker.row();
    }
    return ticker.done();
}

// The rows into a new table, committed unless cancelled; a failure of the
// database file (a full disk) names the file the export is for.
qint64 copyRows(const TargetConnection &target, const QString &table, TableSource &source,
                const Progress &progress, const QString &finalPath)
{
    // COMMIT needs the transaction the caller opened with BEGIN or BEGIN IMMEDIATE. Only Failure
    // is caught, and it is reworded to name the final path rather than the part file being
    // written. Cancelled and other exceptions pass through unchanged.
    try {
        const qint64 rows = copyRowsInto(target, table, source, progress);
        // A last progress call that reports every row done lets the caller cancel before anything
        // is committed.
        if (progress && !progress(rows, rows))
            throw Cancelled{};
        target.exec(QStringLiteral("COMMIT"));
        return rows;
    } catch (const Failure &f) {
        throw Failure{QStringLiteral("Не удается записать таблицу в %1: %2")
                          .arg(QDir::toNativeSeparators(finalPath), f.message)};
    }
}

} // namespace

namespace detail
{

QStringList databaseTables(const QString &path)
{
    // A missing file gives no tables rather than being opened, since opening would create an empty
    // database there.
    if (!QFile::exists(path))
        return {};
    TargetConnection target(path);
    return tablesIn(target);
}

qint64 addDatabaseTable(const QString &path, const QString &table, TableSource &source,
                        const Progress &progress)
{
    if (!QFile::exists(path)) {
        // A new database file is built aside and put in place whole.
        if (auto bad = checkTableName(NameTarget::DatabaseTable, table, {}))
            throw Failure{*bad};
        // If copying throws, the PendingFile goes out of scope uncommitted and removes the part
        // file together with its journal.
        PendingFile file(path, QStringLiteral(".sqlite"));
        qint64 rows = 0;
        {
            // The connection closes at the end of this block, before commit renames the file, so
            // no open handle or pending write remains on it.
            TargetConnection target(file.path());
            target.exec(QStringLiteral("BEGIN"));
            rows = copyRows(target, table, source, progress, path);
        }
        file.commit();
        return rows;
    }
    // An export killed while it wrote into this file left SQLite's journal
    // beside it; opening the file rolls that back before anything else.
    TargetConnection target(path);
    // The check and the copy are one transaction, so a table of the
    // same name made meanwhile by someone else is not overwritten.
    target.exec(QStringLiteral("BEGIN IMMEDIATE"));
    // Any exception, Cancelled included, rolls back the new table and ends the lock that BEGIN
    // IMMEDIATE took. The rollback goes through a bare QSqlQuery, so a rollback that fails cannot
    // replace the exception being rethrown.
    try {
        if (auto bad = checkTableName(NameTarget::DatabaseTable, table, tablesIn(target)))
            throw Failure{*bad};
        return copyRows(target, table, source, progress, path);
    } catch (...) {
        QSqlQuery(target.db()).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

} // namespace detail
} // namespace ostrev::exporter
