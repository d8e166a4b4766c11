// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdatabase.h"

#include "demodata.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <stdexcept>

namespace ostrev::test
{
namespace
{

QString pgHost()
{
    // An unset OSTREV_TEST_PGHOST falls back to the loopback address.
    return qEnvironmentVariable("OSTREV_TEST_PGHOST", "127.0.0.1");
}
int pgPort()
{
    // qEnvironmentVariableIntValue yields 0 when the variable is unset or not a number, and
    // postgresAvailable reads that 0 as no server.
    return qEnvironmentVariableIntValue("OSTREV_TEST_PGPORT");
}
QString pgUser()
{
    return qEnvironmentVariable("OSTREV_TEST_PGUSER", "postgres");
}

// Runs one statement on the server's "postgres" database, since CREATE and DROP DATABASE cannot
// target the database they are connected to. The named connection is made on the first call and
// stays registered and open for later calls. Failing to open or to execute throws
// std::runtime_error with the driver's message.
void adminExec(const QString &sql)
{
    const QString name = QStringLiteral("ostrev-test-admin");
    {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(pgHost());
        db.setPort(pgPort());
        db.setUserName(pgUser());
        db.setDatabaseName("postgres");
        if (!db.isOpen() && !db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
    }
}

} // namespace

schema::Backend backendUnderTest()
{
    // Any value other than exactly "postgresql", an unset variable included, selects SQLite.
    return qEnvironmentVariable("OSTREV_TEST_BACKEND") == "postgresql" ? schema::Backend::PostgreSQL
                                                                       : schema::Backend::SQLite;
}

bool postgresAvailable()
{
    return pgPort() > 0;
}

ScratchDatabase::ScratchDatabase()
{
    m_config.backend = backendUnderTest();
    if (m_config.backend == schema::Backend::SQLite) {
        // The file lives in m_dir, which is constructed before m_config and removed with the
        // object, so m_pgName stays empty and the destructor has nothing to drop.
        m_config.sqliteFile = m_dir.filePath("OSTREVDB.sqlite");
        return;
    }
    // Shared by every instance; combined with the process id it keeps names apart across processes
    // and objects, e.g. ostrev_test_4242_0, then ostrev_test_4242_1.
    static QAtomicInt counter;
    m_pgName = QStringLiteral("ostrev_test_%1_%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(counter.fetchAndAddRelaxed(1));
    // A database left behind under a reused name is dropped first so CREATE cannot fail on it.
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_pgName));
    adminExec(QStringLiteral("CREATE DATABASE %1").arg(m_pgName));
    m_config.host = pgHost();
    m_config.port = pgPort();
    m_config.user = pgUser();
    m_config.name = m_pgName;
}

ScratchDatabase::~ScratchDatabase()
{
    if (m_pgName.isEmpty())
        return;
    // Errors are only logged, because an exception leaving a destructor would end the test
    // process; WITH (FORCE) lets the drop succeed while connections remain open.
    try {
        adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgName));
    } catch (const std::exception &e) {
        qWarning("could not drop %s: %s", qPrintable(m_pgName), e.what());
    }
}

void ScratchDatabase::createOlder(int version, const QStringList &rows)
{
    const bool pg = m_config.backend == schema::Backend::PostgreSQL;
    const QString name = QStringLiteral("ostrev-test-older");
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(pg ? "QPSQL" : "QSQLITE", name);
        raw.setDatabaseName(pg ? m_config.name : m_config.sqliteFile);
        raw.setHostName(m_config.host);
        raw.setPort(m_config.port);
        raw.setUserName(m_config.user);
        if (!raw.open())
            throw std::runtime_error(raw.lastError().text().toStdString());
        // Starts from the current full schema and strips or adds parts to reach `version`; e.g.
        // version 1 loses every search-index statement and gets no journal.
        QStringList statements = schema::createStatements(m_config.backend);
        if (version < 2)
            for (const QString &index : schema::searchIndexStatements(m_config.backend))
                statements.removeAll(index);
        // Schema 3 added the journal as it made it then; the roles are left
        // to the step that brings it forward.
        if (version >= 3)
            statements << schema::journalStatements(m_config.backend,
                                                    pg ? QStringLiteral("public") : QString());
        statements << QStringLiteral("INSERT INTO \"OSTREVSchema\" (\"Version\", \"Application\") "
                                     "VALUES (%1, 'OSTREV archive')")
                          .arg(version);
        QSqlQuery q(raw);
        // Schema and version statements run first, then the caller's rows; the first failure
        // throws with the failing statement prepended.
        for (const QString &statement : statements + rows)
            if (!q.exec(statement))
                throw std::runtime_error((statement + ": " + q.lastError().text()).toStdString());
    }
    // Runs only after the inner block has destroyed the handle and its query, as removeDatabase
    // expects no copies of the connection to remain.
    QSqlDatabase::removeDatabase(name);
}

std::unique_ptr<Database> ScratchDatabase::createOpen(bool demo)
{
    auto db = std::make_unique<Database>(m_config);
    QString error;
    if (!db->create(&error))
        throw std::runtime_error(error.toStdString());
    if (demo)
        addDemoData(*db);
    return db;
}

} // namespace ostrev::test
