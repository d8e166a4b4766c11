// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "database.h"

#include <QTemporaryDir>
#include <memory>

namespace ostrev::test
{

// The backend a database test runs against: OSTREV_TEST_BACKEND=sqlite
// (default) or postgresql. For PostgreSQL the server comes from
// OSTREV_TEST_PGHOST, OSTREV_TEST_PGPORT, OSTREV_TEST_PGUSER.
schema::Backend backendUnderTest();
bool postgresAvailable();

// A fresh, empty place for an archive: a file name in a temporary folder, or
// a newly created PostgreSQL database. Dropped again when destroyed.
class ScratchDatabase
{
  public:
    ScratchDatabase();
    ~ScratchDatabase();
    DatabaseConfig config() const { return m_config; }
    // A created (and optionally demo-filled) archive, opened.
    std::unique_ptr<Database> createOpen(bool demo = false);
    // An archive as an older release left it, not opened: the tables (for
    // version 1 without the search indexes), the change journal of schema 3
    // from version 3 on, `version` in the version table, then the
    // statements `rows`.
    void createOlder(int version, const QStringList &rows = {});

  private:
    QTemporaryDir m_dir;
    DatabaseConfig m_config;
    QString m_pgName;
};

} // namespace ostrev::test

// Skips a PostgreSQL run when no server was given.
#define OSTREV_REQUIRE_BACKEND()                                                                   \
    do {                                                                                           \
        if (ostrev::test::backendUnderTest() == ostrev::schema::Backend::PostgreSQL &&             \
            !ostrev::test::postgresAvailable())                                                    \
            QSKIP("no PostgreSQL server given (OSTREV_TEST_PGPORT)");                              \
    } while (0)
