// SPDX-License-Identifier: GPL-3.0-or-later
// Where the bench tools find the archive: "--sqlite FILE" or
// "--pg host=.. port=.. user=.. dbname=..", the libpq style that people
// already type for psql.
#pragma once

#include "database.h"

#include <QStringList>
#include <optional>

namespace ostrev::bench
{

// Reads the words of a PostgreSQL connection ("host=x port=5432 ...", one or
// several arguments) into a configuration. Unknown keys and a password are
// refused: the password comes from PGPASSWORD or ~/.pgpass only. On failure
// returns nothing and leaves the reason in *error.
std::optional<DatabaseConfig> postgresTarget(const QStringList &words, QString *error);

DatabaseConfig sqliteTarget(const QString &file);

} // namespace ostrev::bench
