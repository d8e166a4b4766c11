// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"

#include "account.h"
#include "protocolschema.h"
#include "settingsstore.h"
#include "viewerrole.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlRecord>
#include <QSysInfo>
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

// SQLite's codes for a file whose pages do not hold what they should
// (SQLITE_CORRUPT) or that is no database at all (SQLITE_NOTADB). PostgreSQL
// reports five-character states, so the two never meet.
bool isDamagedFile(const QSqlError &e)
{
    bool numeric = false;
    const int code = e.nativeErrorCode().toInt(&numeric);
    return numeric && ((code & 0xff) == 11 || (code & 0xff) == 26);
}

QString errorText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    if (isDamagedFile(e))
        // Whoever meets it first (a window, an export, a stand saving a
        // run) says what it is and how to go on.
        text = QStringLiteral("the archive is damaged: %1. Check the file with "
                              "PRAGMA integrity_check and recover it as the README says "
                              "under \"A damaged archive\".")
                   .arg(text);
    return text;
}

// The web view's role: SELECT on the runs and their names only. Kept apart
// from the stand and editor roles so that a lab can leave the web view out
// of an archive without touching their rights.
void createViewerRole(Database &db, const QString &pgSchema)
{
    const QString role = QString::fromLatin1(schema::kViewerRole);
    QSqlQuery q = db.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role});
    const bool exists = q.next();
    q.finish();
    if (!exists) {
        // Another archive on the same server may create it at this moment.
        db.exec(QStringLiteral("SAVEPOINT create_viewer"));
        try {
            db.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(schema::quotedIdentifier(role)));
            db.exec(QStringLiteral("RELEASE SAVEPOINT create_viewer"));
        } catch (const DatabaseError &e) {
            db.exec(QStringLiteral("ROLLBACK TO SAVEPOINT create_viewer"));
            if (!db.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role}).next())
                throw DatabaseError(
                    QStringLiteral("the role %1 cannot be created: %2").arg(role, e.message()));
        }
    }
    for (const QString &statement : schema::viewerGrantStatements(pgSchema))
        db.exec(statement);
}

} // namespace

void throwIfReadFailed(const QSqlQuery &query)
{
    if (query.lastError().isValid())
        throw DatabaseError(errorText(query.lastError()));
}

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
    c.standRole = s.readString(keys::kDatabase, "StandRole", c.standRole).trimmed();
    c.editorRole = s.readString(keys::kDatabase, "EditorRole", c.editorRole).trimmed();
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
    s.writeString(keys::kDatabase, "StandRole", standRole);
    s.writeString(keys::kDatabase, "EditorRole", editorRole);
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

ChangeContext ChangeContext::ofThisProcess()
{
    ChangeContext c;
    // The account the process runs as, whatever its environment says.
    c.osUser = os::accountName();
    for (const char *variable : {"USER", "USERNAME", "LOGNAME"})
        if (c.osUser.isEmpty())
            c.osUser = qEnvironmentVariable(variable);
    c.host = QSysInfo::machineHostName();
    if (QCoreApplication::instance())
        c.program = QCoreApplication::applicationName();
    return c;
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
    m_journaled = false;
}

QSqlDatabase archiveConnection(const DatabaseConfig &config, const QString &connectionName,
                               QString *error)
{
    const bool pg = config.backend == schema::Backend::PostgreSQL;
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
                          ? QSqlDatabase::database(connectionName, false)
                          : QSqlDatabase::addDatabase(pg ? "QPSQL" : "QSQLITE", connectionName);
    if (!db.isValid()) {
        *error =
            QStringLiteral("the %1 database driver is not installed").arg(pg ? "QPSQL" : "QSQLITE");
        return db;
    }
    if (pg) {
        db.setHostName(config.host);
        db.setPort(config.port);
        db.setDatabaseName(config.name);
        db.setUserName(config.user);
        db.setConnectOptions("connect_timeout=10");
    } else {
        db.setDatabaseName(config.sqliteFile);
    }
    return db;
}

bool Database::connect(QString *error)
{
    close();
    QSqlDatabase db = archiveConnection(m_config, m_connectionName, error);
    if (!db.isValid())
        return false;
    if (m_config.backend == schema::Backend::SQLite) {
        // Another program may hold the write lock for a moment.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_config.lockTimeoutMs));
    }
    if (!db.open()) {
        *error = errorText(db.lastError());
        return false;
    }
    m_context = ChangeContext::ofThisProcess();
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
        m_journaled = true;
    } catch (const DatabaseError &e) {
        *error = QStringLiteral("'%1' cannot be read: %2").arg(where, e.message());
        return false;
    }
    return true;
}

void Database::configureSession()
{
    if (m_config.backend == schema::Backend::SQLite) {
        // An archive that still keeps a rollback journal (made by another
        // tool) is switched to WAL, which needs the file to itself for a
        // moment and is refused at once, without waiting, while another
        // program has it open. The archive then works as it is this time.
        try {
            exec("PRAGMA journal_mode=WAL");
        } catch (const DatabaseError &e) {
            qCWarning(lcDb) << "journal mode left as it is:" << e.message();
        }
        exec("PRAGMA foreign_keys=ON");
        exec("PRAGMA synchronous=NORMAL");
    } else {
        // A lock held by another session must not block a save for ever.
        exec("SELECT set_config('lock_timeout', ?, false)",
             {QString::number(m_config.lockTimeoutMs)});
        // Who is working, for the journal's triggers; the server adds the
        // login itself. The program's name also shows in pg_stat_activity.
        exec("SELECT set_config('ostrev.user', ?, false), set_config('ostrev.host', ?, false), "
             "set_config('application_name', ?, false)",
             {m_context.osUser, m_context.host, m_context.program});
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
            createJournal();
            hardenJournal();
            setUpAccessRoles(true);
            createProtocolRegister();
            if (m_config.backend == schema::Backend::PostgreSQL)
                createViewerRole(*this, currentSchema());
            exec(QStringLiteral("INSERT INTO %1 (\"Version\", \"Application\") VALUES (?, ?)")
                     .arg(schema::quoted(schema::kVersionTable)),
                 {schema::kCurrentVersion, QString(schema::kApplicationTag)});
        });
        m_journaled = true;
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
        // 2 -> 3: the change journal with its triggers, and on PostgreSQL
        // the two roles. Only new objects: as quick on a million runs as on
        // an empty archive.
        [](Database &db) {
            db.createJournal();
            db.setUpAccessRoles(false);
        },
        // 3 -> 4: triggers that no statement form slips by, and on
        // PostgreSQL the stand's rights narrowed to the columns it fills.
        // Triggers, functions and rights only.
        [](Database &db) {
            db.hardenJournal();
            db.setUpAccessRoles(false);
        },
        // 4 -> 5: the register of issued protocols. New tables, triggers
        // and rights only; no existing row is touched.
        [](Database &db) { db.createProtocolRegister(); },
    };
    for (int v = fromVersion; v < schema::kCurrentVersion; ++v) {
        if (v < 1 || v - 1 >= static_cast<int>(steps.size()))
            throw DatabaseError(QStringLiteral("no migration from schema version %1").arg(v));
        bool doneElsewhere = false;
        writeTransaction([&] {
            // Several stands started after an update all find the old
            // version: the first to hold the version table takes the step,
            // the others find it taken once they get the table.
            if (m_config.backend == schema::Backend::PostgreSQL)
                exec(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE")
                         .arg(schema::quoted(schema::kVersionTable)));
            if (schemaVersion() > v) {
                doneElsewhere = true;
                return;
            }
            steps[v - 1](*this);
            exec(QStringLiteral("UPDATE %1 SET \"Version\" = ?")
                     .arg(schema::quoted(schema::kVersionTable)),
                 {v + 1});
        });
        if (!doneElsewhere)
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
            throw DatabaseError(errorText(q.lastError()), q.lastError().nativeErrorCode());
        return q;
    }
    if (!q.prepare(sql))
        throw DatabaseError(errorText(q.lastError()), q.lastError().nativeErrorCode());
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    if (!q.exec())
        throw DatabaseError(errorText(q.lastError()), q.lastError().nativeErrorCode());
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
    // A transaction of its own when it is not part of one, so that the
    // journal knows who added the row.
    int key = 0;
    writeTransaction([&] {
        QSqlQuery q = exec(sql, params);
        if (!q.next())
            throw DatabaseError(QStringLiteral("the new row of %1 has no key").arg(tableName));
        key = q.value(0).toInt();
    });
    return key;
}

void Database::writeTransaction(const std::function<void()> &work, const QString &reason)
{
    if (m_inTransaction) { // nested: part of the outer transaction
        if (!reason.isEmpty())
            setJournalReason(reason);
        work();
        return;
    }
    // SQLite: take the write lock up front, so a second writer waits for it
    // (busy time-out) instead of failing half-way with "database is locked".
    m_commitUncertain = false;
    exec(m_config.backend == schema::Backend::SQLite ? "BEGIN IMMEDIATE" : "BEGIN");
    m_inTransaction = true;
    try {
        beginJournalContext(reason);
        work();
        endJournalContext();
        m_commitUncertain = true;
        exec("COMMIT");
        m_commitUncertain = false;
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

namespace
{

// Failures that another try of the same work may get past while the
// connection still answers: a key the server handed out that somebody took
// (by inserting keys of his own), a deadlock, a serialization conflict.
bool passes(const DatabaseError &e)
{
    static const QStringList codes = {QStringLiteral("23505"), QStringLiteral("40P01"),
                                      QStringLiteral("40001")};
    return codes.contains(e.code());
}

} // namespace

bool Database::ensureConnected(QString *error)
{
    if (isOpen()) {
        try {
            exec(QStringLiteral("SELECT 1"));
            return true;
        } catch (const DatabaseError &e) {
            qCWarning(lcDb) << "the connection no longer answers:" << e.message();
        }
    }
    return open(error);
}

int Database::writeRetrying(const std::function<void()> &work,
                            const std::function<bool()> &storedAnyway)
{
    QElapsedTimer clock;
    clock.start();
    int pause = 250;
    auto waitUntilConnected = [&](const DatabaseError *failure) {
        QString error;
        while (!ensureConnected(&error)) {
            if (clock.elapsed() + pause > m_config.lockTimeoutMs) {
                if (failure)
                    throw *failure;
                throw DatabaseError(error);
            }
            qCWarning(lcDb) << "the database cannot be reached, trying again:" << error;
            QThread::msleep(pause);
            pause = qMin(pause * 2, 2000);
        }
    };
    waitUntilConnected(nullptr);
    for (int attempt = 1;; ++attempt) {
        try {
            work();
            return attempt;
        } catch (const DatabaseError &e) {
            if (m_inTransaction)
                throw; // part of an outer transaction: that one decides
            const bool uncertain = m_commitUncertain;
            bool connected = false;
            try {
                exec(QStringLiteral("SELECT 1"));
                connected = true;
            } catch (const DatabaseError &) {
            }
            if ((connected && !passes(e)) || attempt >= kMaxWriteAttempts ||
                clock.elapsed() >= m_config.lockTimeoutMs)
                throw;
            qCWarning(lcDb) << "write failed, trying again:" << e.message();
            if (!connected)
                waitUntilConnected(&e);
            if (uncertain && storedAnyway && storedAnyway())
                return attempt;
        }
    }
}

// ---- change journal -----------------------------------------------------

QString Database::currentSchema()
{
    QSqlQuery q = exec(QStringLiteral("SELECT current_schema()"));
    if (!q.next() || q.value(0).toString().isEmpty())
        throw DatabaseError(QStringLiteral("the server names no current schema"));
    return q.value(0).toString();
}

void Database::createJournal()
{
    const QString pgSchema =
        m_config.backend == schema::Backend::PostgreSQL ? currentSchema() : QString();
    for (const QString &statement : schema::journalStatements(m_config.backend, pgSchema))
        exec(statement);
}

void Database::hardenJournal()
{
    const bool pg = m_config.backend == schema::Backend::PostgreSQL;
    // Dropping the triggers of an older schema "if they exist": no notices
    // about the ones that do not.
    if (pg && m_inTransaction)
        exec(QStringLiteral("SET LOCAL client_min_messages = warning"));
    const QString pgSchema = pg ? currentSchema() : QString();
    for (const QString &statement : schema::journalHardeningStatements(m_config.backend, pgSchema))
        exec(statement);
}

void Database::setUpAccessRoles(bool required)
{
    if (m_config.backend != schema::Backend::PostgreSQL)
        return;
    const schema::AccessRoles roles{m_config.standRole, m_config.editorRole};
    for (const QString &role : {roles.stand, roles.editor})
        if (auto problem = schema::checkRoleName(role))
            throw DatabaseError(*problem);
    for (const QString &role : {roles.stand, roles.editor}) {
        QSqlQuery q = exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role});
        if (q.next())
            continue;
        q.finish();
        // Roles belong to the whole server: another archive on it may have
        // created them a moment ago, which is as good. The savepoint keeps
        // that collision from spoiling this transaction.
        exec(QStringLiteral("SAVEPOINT create_role"));
        try {
            exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(schema::quotedIdentifier(role)));
            exec(QStringLiteral("RELEASE SAVEPOINT create_role"));
        } catch (const DatabaseError &e) {
            exec(QStringLiteral("ROLLBACK TO SAVEPOINT create_role"));
            QSqlQuery again =
                exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role});
            if (again.next())
                continue;
            if (required)
                throw DatabaseError(
                    QStringLiteral("the role %1 cannot be created: %2").arg(role, e.message()));
            qCWarning(lcDb) << "role" << role
                            << "not created, its rights not granted:" << e.message();
            return;
        }
    }
    for (const QString &statement : schema::roleGrantStatements(roles, currentSchema()))
        exec(statement);
}

void Database::createProtocolRegister()
{
    const bool pg = m_config.backend == schema::Backend::PostgreSQL;
    for (const QString &statement :
         schema::protocolRegisterStatements(m_config.backend, pg ? currentSchema() : QString()))
        exec(statement);
    if (!pg)
        return;
    // The roles an older archive's step could not create get no rights.
    const schema::AccessRoles roles{m_config.standRole, m_config.editorRole};
    for (const QString &role : {roles.stand, roles.editor}) {
        if (schema::checkRoleName(role))
            return;
        QSqlQuery q = exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role});
        if (!q.next()) {
            qCWarning(lcDb) << "role" << role << "missing: no rights on the protocol register";
            return;
        }
    }
    for (const QString &statement : schema::protocolGrantStatements(roles))
        exec(statement);
}

void Database::beginJournalContext(const QString &reason)
{
    if (!m_journaled)
        return;
    if (m_config.backend == schema::Backend::PostgreSQL) {
        // The session already tells who is working; the reason belongs to
        // this transaction alone.
        if (!reason.isEmpty())
            setJournalReason(reason);
        return;
    }
    exec(QStringLiteral("DELETE FROM \"TJournalContext\""));
    exec(QStringLiteral("INSERT INTO \"TJournalContext\" (\"POSUser\", \"PHost\", \"PProgram\", "
                        "\"PReason\") VALUES (?, ?, ?, ?)"),
         {m_context.osUser, m_context.host, m_context.program,
          reason.isEmpty() ? QVariant() : QVariant(reason)});
}

void Database::setJournalReason(const QString &reason)
{
    if (!m_journaled)
        return;
    if (m_config.backend == schema::Backend::PostgreSQL)
        exec(QStringLiteral("SELECT set_config('ostrev.reason', ?, true)"), {reason});
    else
        exec(QStringLiteral("UPDATE \"TJournalContext\" SET \"PReason\" = ?"), {reason});
}

void Database::endJournalContext()
{
    // Emptied before the commit: outside a transaction of ours the row is
    // never there, so another tool's change is not put down to us.
    if (m_journaled && m_config.backend == schema::Backend::SQLite)
        exec(QStringLiteral("DELETE FROM \"TJournalContext\""));
}

} // namespace ostrev
