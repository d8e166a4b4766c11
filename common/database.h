// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journalschema.h"
#include "schema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <stdexcept>

namespace ostrev
{

class SettingsStore;

// A database failure with the text the operator sees.
class DatabaseError : public std::runtime_error
{
  public:
    explicit DatabaseError(const QString &message, const QString &code = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code)
    {
    }
    QString message() const { return m_message; }
    // The database's own code of the failure, when it gave one: the
    // SQLSTATE on PostgreSQL ("23505"), the extended result code on SQLite.
    QString code() const { return m_code; }

  private:
    QString m_message;
    QString m_code;
};

// A query's rows end at a step that fails just as they end after the last
// row; after reading them, this tells the two apart (a damaged page met in
// the middle of a table).
void throwIfReadFailed(const QSqlQuery &query);

// Where the archive lives. The embedded default is one SQLite file in the
// working folder; a lab with several stands points every program at one
// PostgreSQL server. The server password is never part of this: libpq reads
// it from PGPASSWORD or ~/.pgpass.
struct DatabaseConfig {
    schema::Backend backend = schema::Backend::SQLite;
    QString sqliteFile = QStringLiteral("OSTREVDB.sqlite");
    QString host;
    int port = 5432;
    QString name = QStringLiteral("ostrev");
    QString user;
    // How long a write waits for another writer's lock before it fails
    // (SQLite's busy time-out, PostgreSQL's lock_timeout).
    int lockTimeoutMs = 30000;
    // PostgreSQL: the group roles `--init-db` creates and grants (a lab
    // gives each stand a login in the first, each database program user
    // one in the second).
    QString standRole = QString::fromLatin1(schema::kDefaultStandRole);
    QString editorRole = QString::fromLatin1(schema::kDefaultEditorRole);

    static DatabaseConfig fromSettings(const SettingsStore &settings);
    void writeTo(SettingsStore &settings) const;
    QString describe() const;
};

// A connection of the given name set up to reach the archive `config`
// points at (driver, server or file), not opened yet: the caller adds its
// own options. An invalid connection, with `error` set, when the driver is
// missing.
QSqlDatabase archiveConnection(const DatabaseConfig &config, const QString &connectionName,
                               QString *error);

// Who is changing the archive, as the change journal records it. Never a
// password: the server's password stays with libpq.
struct ChangeContext {
    QString osUser;
    QString host;
    QString program;
    // The operating-system user, this computer and the running program.
    static ChangeContext ofThisProcess();
};

class Database
{
  public:
    explicit Database(DatabaseConfig config);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing archive: checks that it is ours and not newer than
    // this program, migrates an older one forward. On failure returns false
    // and leaves the reason in *error; the file is left untouched.
    bool open(QString *error);
    // Creates a fresh archive. Refuses when the file exists or the server
    // database already holds tables.
    bool create(QString *error);
    void close();
    bool isOpen() const;

    const DatabaseConfig &config() const { return m_config; }
    schema::Backend backend() const { return m_config.backend; }
    QSqlDatabase connection() const;
    int schemaVersion();

    // Runs one statement with bound parameters; throws DatabaseError.
    QSqlQuery exec(const QString &sql, const QVariantList &params = {});
    // Inserts a row and returns its new PIndex. Column names are checked
    // against the schema and texts against their column lengths.
    int insert(const QString &table, const QVariantMap &values);
    // Runs work inside one write transaction: everything or nothing. The
    // change journal's entries of the transaction carry `reason` (when
    // given) and who made the change.
    void writeTransaction(const std::function<void()> &work, const QString &reason = {});
    const ChangeContext &changeContext() const { return m_context; }

    // Runs `work` (which writes in a transaction of its own) and tries it
    // again, a bounded number of times within the lock time-out, when it
    // failed for a cause that passes: the connection to the server is gone
    // (it is opened again, waiting for a restarting server), a key the
    // server handed out was taken already, a deadlock or a serialization
    // conflict. Before the first try a lost connection is opened again.
    // When the connection broke while the commit was on its way, the work
    // may be stored after all: `storedAnyway` (when given) is asked before
    // another try, and a true answer ends it. Answers how many tries it
    // took; the last failure is rethrown when they are used up.
    int writeRetrying(const std::function<void()> &work,
                      const std::function<bool()> &storedAnyway = {});
    inline static constexpr int kMaxWriteAttempts = 10;

  private:
    bool connect(QString *error);
    bool checkOwnership(QString *error);
    void configureSession();
    void migrate(int fromVersion);
    QStringList userTables();
    QString currentSchema();
    void createJournal();
    void hardenJournal();
    // The register of issued protocols with its guards and, on PostgreSQL,
    // the roles' rights on it.
    void createProtocolRegister();
    // Opens the connection again when it no longer answers.
    bool ensureConnected(QString *error);
    // PostgreSQL: creates the two roles where missing and grants them their
    // rights. `required`: a role that cannot be created is an error;
    // otherwise (bringing an older archive up to date with a login that may
    // not create roles) it is logged and left out.
    void setUpAccessRoles(bool required);
    // SQLite: fills the journal's context row for this transaction.
    void beginJournalContext(const QString &reason);
    void setJournalReason(const QString &reason);
    void endJournalContext();

    DatabaseConfig m_config;
    QString m_connectionName;
    bool m_inTransaction = false;
    // The archive has the change journal (schema 3 and later): set once it
    // is opened or created, so that creating and migrating do not look for
    // a context table that is not there yet.
    bool m_journaled = false;
    // The last write transaction's COMMIT failed: it may have been stored.
    bool m_commitUncertain = false;
    ChangeContext m_context;
};

// The prefix of the stand program's fatal database message.
inline const QString kLostDataPrefix = QStringLiteral("You have lost data due to ");

} // namespace ostrev
