// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"

#include "settingsstore.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

Q_LOGGING_CATEGORY(lcDb, "ostrev.db")

namespace ostrev
{
namespace
{

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("ostrev-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString errorText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text;
}

} // namespace

// ---- configuration ------------------------------------------------------

DatabaseConfig DatabaseConfig::fromSettings(const SettingsStore &s)
{
    DatabaseConfig c;
    const QString backend = s.readString(keys::kDatabase, "Backend", "sqlite").trimmed().toLower();
    c.backend = backend == "postgresql" ? schema::Backend::PostgreSQL : schema::Backend::SQLite;
    c.sqliteFile = s.readString(keys::kDatabase, "File", c.sqliteFile);
    c.host = s.readString(keys::kDatabase, "Host", c.host);
    c.port = s.readInteger(keys::kDatabase, "Port", c.port);
    c.name = s.readString(keys::kDatabase, "Name", c.name);
    c.user = s.readString(keys::kDatabase, "User", c.user);
    return c;
}

void DatabaseConfig::writeTo(SettingsStore &s) const
{
    s.writeString(keys::kDatabase, "Backend",
                  backend == schema::Backend::PostgreSQL ? "postgresql" : "sqlite");
    s.writeString(keys::kDatabase, "File", sqliteFile);
    s.writeString(keys::kDatabase, "Host", host);
    s.writeInteger(keys::kDatabase, "Port", port);
    s.writeString(keys::kDatabase, "Name", name);
    s.writeString(keys::kDatabase, "User", user);
}

QString DatabaseConfig::describe() const
{
    if (backend == schema::Backend::SQLite)
        return QFileInfo(sqliteFile).absoluteFilePath();
    return QStringLiteral("postgresql://%1%2:%3/%4")
        .arg(user.isEmpty() ? QString() : user + '@', host.isEmpty() ? "localhost" : host)
        .arg(port)
        .arg(name);
}

// ---- connection ---------------------------------------------------------

Database::Database(DatabaseConfig config)
    : m_config(std::move(config)), m_connectionName(nextConnectionName())
{
}

Database::~Database()
{
    close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool Database::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && connection().isOpen();
}

void Database::close()
{
    if (QSqlDatabase::contains(m_connectionName))
        connection().close();
    m_inTransaction = false;
}

bool Database::connect(QString *error)
{
    close();
    const bool pg = m_config.backend == schema::Backend::PostgreSQL;
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                          ? connection()
                          : QSqlDatabase::addDatabase(pg ? "QPSQL" : "QSQLITE", m_connectionName);
    if (!db.isValid()) {
        *error =
            QStringLiteral("the %1 database driver is not installed").arg(pg ? "QPSQL" : "QSQLITE");
        return false;
    }
    if (pg) {
        db.setHostName(m_config.host);
        db.setPort(m_config.port);
        db.setDatabaseName(m_config.name);
        db.setUserName(m_config.user);
        db.setConnectOptions("connect_timeout=10");
    } else {
        db.setDatabaseName(m_config.sqliteFile);
        // Another program may hold the write lock for a moment.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_config.lockTimeoutMs));
    }
    if (!db.open()) {
        *error = errorText(db.lastError());
        return false;
    }
    return true;
}

QStringList Database::userTables()
{
    const QString sql = m_config.backend == schema::Backend::SQLite
                            ? "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                              "LIKE 'sqlite_%'"
                            : "SELECT table_name FROM information_schema.tables WHERE "
                              "table_schema = current_schema()";
    QStringList names;
    QSqlQuery q = exec(sql);
    while (q.next())
        names << q.value(0).toString();
    return names;
}

bool Database::checkOwnership(QString *error)
{
    const QString where = m_config.describe();
    try {
        const QStringList names = userTables();
        if (!names.contains(schema::kVersionTable)) {
            *error =
                QStringLiteral("'%1' is not an OSTREV archive (no schema version).").arg(where);
            return false;
        }
        QSqlQuery q = exec(QStringLiteral("SELECT \"Version\", \"Application\" FROM %1")
                               .arg(schema::quoted(schema::kVersionTable)));
        if (!q.next() || q.value(1).toString() != schema::kApplicationTag) {
            *error = QStringLiteral("'%1' is not an OSTREV archive.").arg(where);
            return false;
        }
        const int version = q.value(0).toInt();
        q.finish();
        if (version > schema::kCurrentVersion) {
            *error = QStringLiteral("'%1' was written by a newer version of the programs "
                                    "(schema %2, this program knows up to %3).")
                         .arg(where)
                         .arg(version)
                         .arg(schema::kCurrentVersion);
            return false;
        }
        if (version < schema::kCurrentVersion)
            migrate(version);
    } catch (const DatabaseError &e) {
        *error = QStringLiteral("'%1' cannot be read: %2").arg(where, e.message());
        return false;
    }
    return true;
}

void Database::configureSession()
{
    if (m_config.backend == schema::Backend::SQLite) {
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA foreign_keys=ON");
        exec("PRAGMA synchronous=NORMAL");
    } else {
        // A lock held by another session must not block a save for ever.
        exec("SELECT set_config('lock_timeout', ?, false)",
             {QString::number(m_config.lockTimeoutMs)});
    }
}

bool Database::open(QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (m_config.backend == schema::Backend::SQLite && !QFileInfo::exists(m_config.sqliteFile)) {
        // QSQLITE would create an empty file; a missing archive is an error.
        *error = QStringLiteral("Could not find file '%1'.")
                     .arg(QFileInfo(m_config.sqliteFile).absoluteFilePath());
        return false;
    }
    if (!connect(error))
        return false;
    if (!checkOwnership(error)) {
        close();
        return false;
    }
    try {
        configureSession();
    } catch (const DatabaseError &e) {
        *error = e.message();
        close();
        return false;
    }
    qCDebug(lcDb) << "opened" << m_config.describe();
    return true;
}

bool Database::create(QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (m_config.backend == schema::Backend::SQLite && QFileInfo::exists(m_config.sqliteFile)) {
        *error = QStringLiteral("'%1' already exists; it is left as it is.")
                     .arg(QFileInfo(m_config.sqliteFile).absoluteFilePath());
        return false;
    }
    if (!connect(error))
        return false;
    try {
        if (!userTables().isEmpty()) {
            *error = QStringLiteral("'%1' already holds tables; it is left as it is.")
                         .arg(m_config.describe());
            close();
            return false;
        }
        configureSession();
        writeTransaction([this] {
            for (const QString &statement : schema::createStatements(m_config.backend))
                exec(statement);
            exec(QStringLiteral("INSERT INTO %1 (\"Version\", \"Application\") VALUES (?, ?)")
                     .arg(schema::quoted(schema::kVersionTable)),
                 {schema::kCurrentVersion, QString(schema::kApplicationTag)});
        });
    } catch (const DatabaseError &e) {
        *error = e.message();
        close();
        return false;
    }
    return true;
}

int Database::schemaVersion()
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT \"Version\" FROM %1").arg(schema::quoted(schema::kVersionTable)));
    return q.next() ? q.value(0).toInt() : 0;
}

void Database::migrate(int fromVersion)
{
    // Each step brings the schema from version n to n + 1, each in its own
    // transaction together with the version bump.
    using Step = std::function<void(Database &)>;
    static const std::vector<Step> steps = {
        // 1 -> 2: indexes for looking runs up by serial number and date.
        [](Database &db) {
            for (const QString &statement : schema::searchIndexStatements(db.backend()))
                db.exec(statement);
        },
    };
    for (int v = fromVersion; v < schema::kCurrentVersion; ++v) {
        if (v < 1 || v - 1 >= static_cast<int>(steps.size()))
            throw DatabaseError(QStringLiteral("no migration from schema version %1").arg(v));
        writeTransaction([&] {
            steps[v - 1](*this);
            exec(QStringLiteral("UPDATE %1 SET \"Version\" = ?")
                     .arg(schema::quoted(schema::kVersionTable)),
                 {v + 1});
        });
        qCInfo(lcDb) << "migrated schema from version" << v << "to" << v + 1;
    }
}

// ---- statements ---------------------------------------------------------

QSqlQuery Database::exec(const QString &sql, const QVariantList &params)
{
    QSqlQuery q(connection());
    if (params.isEmpty()) {
        // Not every statement can be prepared on the server (BEGIN, DDL).
        if (!q.exec(sql))
            throw DatabaseError(errorText(q.lastError()));
        return q;
    }
    if (!q.prepare(sql))
        throw DatabaseError(errorText(q.lastError()));
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    if (!q.exec())
        throw DatabaseError(errorText(q.lastError()));
    return q;
}

int Database::insert(const QString &tableName, const QVariantMap &values)
{
    const schema::Table &table = schema::table(tableName);
    QStringList columns;
    QStringList marks;
    QVariantList params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const schema::Column *column = table.column(it.key());
        if (!column)
            throw DatabaseError(QStringLiteral("unknown column %1.%2").arg(tableName, it.key()));
        if (column->type == schema::ColumnType::Text) {
            if (auto problem = schema::checkTextFits(tableName, it.key(), it.value().toString()))
                throw DatabaseError(*problem);
        }
        columns << schema::quoted(it.key());
        marks << QStringLiteral("?");
        params << it.value();
    }
    const QString sql =
        columns.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING \"PIndex\"")
                  .arg(schema::quoted(tableName))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING \"PIndex\"")
                  .arg(schema::quoted(tableName), columns.join(", "), marks.join(", "));
    QSqlQuery q = exec(sql, params);
    if (!q.next())
        throw DatabaseError(QStringLiteral("the new row of %1 has no key").arg(tableName));
    return q.value(0).toInt();
}

void Database::writeTransaction(const std::function<void()> &work)
{
    if (m_inTransaction) { // nested: part of the outer transaction
        work();
        return;
    }
    // SQLite: take the write lock up front, so a second writer waits for it
    // (busy time-out) instead of failing half-way with "database is locked".
    exec(m_config.backend == schema::Backend::SQLite ? "BEGIN IMMEDIATE" : "BEGIN");
    m_inTransaction = true;
    try {
        work();
        exec("COMMIT");
        m_inTransaction = false;
    } catch (...) {
        m_inTransaction = false;
        try {
            exec("ROLLBACK");
        } catch (const DatabaseError &e) {
            // SQLite ends the transaction itself on some failures (a full
            // disk, an I/O error): nothing is left to roll back then.
            if (!e.message().contains(QStringLiteral("no transaction is active")))
                qCWarning(lcDb) << "rollback failed:" << e.message();
        }
        throw;
    }
}

} // namespace ostrev
