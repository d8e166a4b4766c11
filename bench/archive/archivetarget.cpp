// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivetarget.h"

namespace ostrev::bench
{

// Each argument is split on spaces, so one quoted argument or several give the same result. Keys
// are case-insensitive and values keep their case. A repeated key overwrites the earlier one, and
// fields never named keep DatabaseConfig's defaults. error must be non-null whenever a word can
// fail.
std::optional<DatabaseConfig> postgresTarget(const QStringList &words, QString *error)
{
    DatabaseConfig c;
    c.backend = schema::Backend::PostgreSQL;
    for (const QString &arg : words) {
        for (const QString &word : arg.split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype eq = word.indexOf(u'=');
            const QString key = word.left(eq).trimmed().toLower();
            const QString value = eq < 0 ? QString() : word.mid(eq + 1).trimmed();
            // A word without '=', or with nothing after it such as "host=", stops parsing at once.
            if (eq < 0 || value.isEmpty()) {
                *error = QStringLiteral("'%1' is not key=value").arg(word);
                return std::nullopt;
            }
            if (key == "host") {
                c.host = value;
            } else if (key == "port") {
                bool ok = false;
                c.port = value.toInt(&ok);
                // Only 1 to 65535 is accepted. Text such as "5432x" fails toInt.
                if (!ok || c.port <= 0 || c.port > 65535) {
                    *error = QStringLiteral("port '%1' is not a port number").arg(value);
                    return std::nullopt;
                }
            } else if (key == "user") {
                c.user = value;
            } else if (key == "dbname") {
                c.name = value;
            } else if (key == "password") {
                // Never echo the value back: it may be a real password.
                *error = QStringLiteral("no password on the command line; use PGPASSWORD or "
                                        "~/.pgpass");
                return std::nullopt;
            } else {
                *error = QStringLiteral("unknown connection key '%1' (host, port, user, dbname)")
                             .arg(key);
                return std::nullopt;
            }
        }
    }
    return c;
}

// Sets only the backend and the file. The file is not opened or checked here.
DatabaseConfig sqliteTarget(const QString &file)
{
    DatabaseConfig c;
    c.backend = schema::Backend::SQLite;
    c.sqliteFile = file;
    return c;
}

} // namespace ostrev::bench
