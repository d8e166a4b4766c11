// SPDX-License-Identifier: GPL-3.0-or-later
#include "webarchive.h"

#include "errorhighlight.h"
#include "settingsstore.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace ostrev::web
{
namespace
{

// Qt keeps connections in one process-wide registry by name, so each WebArchive needs its own. The
// atomic counter gives distinct names even when threads build archives at once: ostrev-web-0,
// ostrev-web-1, and so on.
QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("ostrev-web-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Takes the first non-empty of the database's own message, the driver's message and the combined
// text. For example, an empty database text with a driver message yields the driver message alone.
QString errorText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    return text.isEmpty() ? e.text().trimmed() : text;
}

// The highest character: a prefix followed by it bounds every text that
// starts with the prefix, so the serial-number index serves the search.
const QString kAfterEverything = QString::fromUtf8("\xF4\x8F\xBF\xBF");

// The five run columns at indices 0 to 4, in the order readSearch and run() read them; the search
// queries append position, number and total as indices 5 to 7.
const char *const kRunColumns =
    "\"TMeasure\".\"PIndex\", \"TMeasure\".\"PDate\", \"TTip\".\"PTip\", "
    "\"TTip\".\"PIdentificator\", \"TTest\".\"PNameTable\"";
// A run whose type or test is gone is left out, as the archive window does.
const char *const kRunJoins =
    "JOIN \"TTip\" ON \"TTip\".\"PIndex\" = \"TMeasure\".\"PPointerTip\" "
    "JOIN \"TTest\" ON \"TTest\".\"PIndex\" = \"TMeasure\".\"PPointerTest\"";

} // namespace

WebArchiveConfig WebArchiveConfig::fromSettings(const SettingsStore &settings)
{
    // The connection settings are the shared ones, and only the user name may be replaced here.
    WebArchiveConfig c;
    c.database = DatabaseConfig::fromSettings(settings);
    // The web view's own login; without one it uses the programs' login,
    // which then should be a member of the viewer role alone.
    const QString viewer = settings.readString(keys::kDatabase, "ViewerUser").trimmed();
    if (!viewer.isEmpty())
        c.database.user = viewer;
    return c;
}

// What the SQLite progress handler checks: the end of the running request.
struct WebArchive::Watch {
    // The maximum time point means no deadline, so statements run unchecked until setDeadline is
    // called.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool expired = false;
    // SQLite calls this from inside a running statement, every 1000 steps as registered in open().
    // The expired flag stays set after a stop, so exec() can tell a deadline stop from any other
    // failure.
    static int check(void *self)
    {
        auto *w = static_cast<Watch *>(self);
        if (std::chrono::steady_clock::now() < w->deadline)
            return 0;
        w->expired = true;
        return 1; // stops the statement with SQLITE_INTERRUPT
    }
};

// The Watch lives on the heap so the address handed to SQLite stays fixed for the life of the
// connection.
WebArchive::WebArchive(WebArchiveConfig config)
    : m_config(std::move(config)), m_connectionName(nextConnectionName()),
      m_watch(std::make_unique<Watch>())
{
}

WebArchive::~WebArchive()
{
    // close() is called on a temporary handle that is gone before removeDatabase, so no handle to
    // the connection is still alive when it is removed.
    if (QSqlDatabase::contains(m_connectionName)) {
        connection().close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlDatabase WebArchive::connection() const
{
    // false: fetching the handle never tries to open the connection.
    return QSqlDatabase::database(m_connectionName, false);
}

bool WebArchive::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && connection().isOpen();
}

bool WebArchive::open(QString *error)
{
    // The steps run in a fixed order: check the file, create the connection, set options, open,
    // set up the session, then probe the schema. Any failure returns false with *error set, except
    // that an invalid connection returns at once.
    const DatabaseConfig &c = m_config.database;
    const bool pg = c.backend == schema::Backend::PostgreSQL;
    // A missing SQLite file is reported with its absolute path rather than as a driver message.
    if (!pg && !QFileInfo::exists(c.sqliteFile)) {
        *error = QStringLiteral("Could not find file '%1'.")
                     .arg(QFileInfo(c.sqliteFile).absoluteFilePath());
        return false;
    }
    QSqlDatabase db = archiveConnection(c, m_connectionName, error);
    if (!db.isValid())
        return false;
    if (!pg) {
        // Read-only at the file: no statement of this connection can write,
        // whatever it says. A WAL archive is read beside the stand's writes.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(m_config.timeLimit.count()));
    }
    if (!db.open()) {
        *error = errorText(db.lastError());
        return false;
    }
    try {
        if (pg) {
            // The viewer role may only read; the session says so as well, so
            // that a login with more rights still cannot write through here.
            exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
            // The limit is bound as text in milliseconds, for example "5000". The false argument
            // makes both settings last for the session rather than one transaction.
            exec(QStringLiteral("SELECT set_config('statement_timeout', ?, false), "
                                "set_config('application_name', 'ostrev-web', false)"),
                 {QString::number(m_config.timeLimit.count())});
        } else {
            const QVariant handle = db.driver()->handle();
            // The handle's type name is checked before the cast, so a handle of another kind is
            // never reinterpreted. Without a match, SQLite statements run without the deadline
            // watch.
            if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
                sqlite3 *sqlite = *static_cast<sqlite3 *const *>(handle.constData());
                sqlite3_progress_handler(sqlite, 1000, &Watch::check, m_watch.get());
            }
        }
        // Reading the version table proves the connection can read the schema. A failure throws
        // DatabaseError, and TimeLimitExceeded derives from it, so both land in the catch below.
        schemaVersion();
    } catch (const DatabaseError &e) {
        *error = QStringLiteral("'%1' cannot be read: %2").arg(c.describe(), e.message());
        db.close();
        return false;
    }
    return true;
}

void WebArchive::setDeadline(std::chrono::steady_clock::time_point deadline)
{
    // Clearing expired matters: a deadline missed by the last request would otherwise turn the
    // next request's first failure into a time-out.
    m_watch->deadline = deadline;
    m_watch->expired = false;
}

QSqlQuery WebArchive::exec(const QString &sql, const QVariantList &params)
{
    QSqlQuery q(connection());
    // Every caller reads rows once in order, so forward-only lets the driver skip caching them.
    // Parameters are bound by position and must match the order of the ? marks; a failed prepare
    // leaves ok false and is reported from lastError like a failed exec.
    q.setForwardOnly(true);
    bool ok = false;
    if (params.isEmpty()) {
        ok = q.exec(sql);
    } else if (q.prepare(sql)) {
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params[i]);
        ok = q.exec();
    }
    if (!ok) {
        // 57014: the server's statement time-out cancelled it.
        if (m_watch->expired || q.lastError().nativeErrorCode() == QLatin1String("57014"))
            throw TimeLimitExceeded();
        throw DatabaseError(errorText(q.lastError()));
    }
    return q;
}

QString WebArchive::numberColumn() const
{
    // Byte order on the server too: a prefix bounds a range there, and the
    // serial-number index is built in that order.
    return m_config.database.backend == schema::Backend::PostgreSQL
               ? QStringLiteral("\"TPositionCH\".\"PNumber\" COLLATE \"C\"")
               : QStringLiteral("\"TPositionCH\".\"PNumber\"");
}

int WebArchive::schemaVersion()
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT \"Version\" FROM %1").arg(schema::quoted(schema::kVersionTable)));
    // An empty version table reads as version 0 rather than throwing.
    return q.next() ? q.value(0).toInt() : 0;
}

QList<TipChoice> WebArchive::tips()
{
    QSqlQuery q =
        exec(QStringLiteral("SELECT \"PIndex\", \"PTip\", \"PIdentificator\" FROM "
                            "\"TTip\" ORDER BY \"PTip\", \"PIdentificator\", \"PIndex\""));
    QList<TipChoice> out;
    while (q.next())
        out << TipChoice{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
    return out;
}

// The queries ask for limit + 1 rows, and the extra row only sets truncated. With limit 50, 51
// matches list 50 rows and set truncated; exactly 50 matches list 50 and leave it false.
SearchResult WebArchive::readSearch(QSqlQuery &q, int limit)
{
    SearchResult out;
    while (q.next()) {
        if (out.rows.size() == limit) {
            out.truncated = true;
            break;
        }
        SearchRow r;
        r.run = q.value(0).toInt();
        r.date = q.value(1).toDateTime();
        r.tip = q.value(2).toString();
        r.identificator = q.value(3).toString();
        r.test = q.value(4).toString();
        r.position = q.value(5).toInt();
        r.number = q.value(6).toString();
        r.total = q.value(7).toInt();
        out.rows << r;
    }
    return out;
}

SearchResult WebArchive::searchByNumber(const QString &prefix, int limit)
{
    const QString number = numberColumn();
    // Ordered by the number first, so the index gives the order and the
    // search stops after a page even when a short prefix matches half the
    // archive.
    const QString sql =
        QStringLiteral("SELECT %1, \"TPositionCH\".\"PPositionCh\", \"TPositionCH\".\"PNumber\", "
                       "\"TPositionCH\".\"PTotal\" FROM \"TPositionCH\" JOIN \"TMeasure\" ON "
                       "\"TMeasure\".\"PIndex\" = \"TPositionCH\".\"PSecIndex\" %2 "
                       "WHERE %3 >= ? AND %3 < ? ORDER BY %3, \"TMeasure\".\"PDate\" DESC, "
                       "\"TMeasure\".\"PIndex\" DESC, \"TPositionCH\".\"PPositionCh\" LIMIT ?")
            .arg(QLatin1String(kRunColumns), QLatin1String(kRunJoins), number);
    // The range runs from prefix up to prefix followed by the highest character, so "123" matches
    // "123" and "12345" but not "124". The range form lets the index on the number column answer
    // the search.
    QSqlQuery q = exec(sql, {prefix, prefix + kAfterEverything, limit + 1});
    return readSearch(q, limit);
}

SearchResult WebArchive::searchByTip(int tipKey, const QDate &from, const QDate &to, int limit)
{
    QString where = QStringLiteral("\"TMeasure\".\"PPointerTip\" = ?");
    // The parameters grow in step with the where clause, so the ? marks and values line up: type
    // key, optional from, optional to, then the row limit last.
    QVariantList params{tipKey};
    // Days as the query builder takes them: from the start of the first day
    // to the end of the last.
    if (from.isValid()) {
        where += QStringLiteral(" AND \"TMeasure\".\"PDate\" >= ?");
        params << QDateTime(from, QTime(0, 0));
    }
    if (to.isValid()) {
        where += QStringLiteral(" AND \"TMeasure\".\"PDate\" < ?");
        // The upper bound is the start of the following day with a strict <, so a run late in the
        // last chosen day is still found.
        params << QDateTime(to.addDays(1), QTime(0, 0));
    }
    params << limit + 1;
    const QString sql =
        QStringLiteral("SELECT %1, \"TPositionCH\".\"PPositionCh\", \"TPositionCH\".\"PNumber\", "
                       "\"TPositionCH\".\"PTotal\" FROM \"TMeasure\" %2 JOIN \"TPositionCH\" ON "
                       "\"TPositionCH\".\"PSecIndex\" = \"TMeasure\".\"PIndex\" WHERE %3 ORDER BY "
                       "\"TMeasure\".\"PDate\" DESC, \"TMeasure\".\"PIndex\" DESC, "
                       "\"TPositionCH\".\"PPositionCh\" LIMIT ?")
            .arg(QLatin1String(kRunColumns), QLatin1String(kRunJoins), where);
    QSqlQuery q = exec(sql, params);
    return readSearch(q, limit);
}

// Three statements: the run with its joined type and test, then its seats, then every result of
// those seats. Only the first can return nothing; a run with no seats still comes back.
std::optional<RunDetail> WebArchive::run(int key)
{
    RunDetail run;
    {
        QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM \"TMeasure\" %2 WHERE "
                                          "\"TMeasure\".\"PIndex\" = ?")
                               .arg(QLatin1String(kRunColumns), QLatin1String(kRunJoins)),
                           {key});
        // The joins drop a run whose type or test row is gone, so such a run reads as absent.
        if (!q.next())
            return std::nullopt;
        run.key = q.value(0).toInt();
        run.date = q.value(1).toDateTime();
        run.tip = q.value(2).toString();
        run.identificator = q.value(3).toString();
        run.test = q.value(4).toString();
    }
    {
        QSqlQuery q = exec(QStringLiteral("SELECT \"PIndex\", \"PPositionCh\", \"PNumber\", "
                                          "\"PTotal\" FROM \"TPositionCH\" WHERE \"PSecIndex\" = ? "
                                          "ORDER BY \"PPositionCh\", \"PIndex\""),
                           {key});
        while (q.next())
            run.seats << SeatRow{q.value(0).toInt(),
                                 q.value(1).toInt(),
                                 q.value(2).toString(),
                                 q.value(3).toInt(),
                                 {}};
    }
    // Results are reached through the seats of this run and ordered by seat, then point number,
    // then their own key.
    QSqlQuery q = exec(
        QStringLiteral(
            "SELECT \"TResult\".\"PSecIndex\", \"PPointNumber\", \"TResult\".\"PPersentU\", "
            "\"PPhaseUA\", \"PPhaseUB\", \"PPhaseUC\", \"PPersentI\", \"PPhaseIA\", \"PPhaseIB\", "
            "\"PPhaseIC\", \"PKM\", \"PMeasure\", \"PSKOMeasure\", \"PMeasureMax\", "
            "\"PMeasureMin\", \"PTimeS\", \"PCountMeasure\" FROM \"TResult\" JOIN \"TPositionCH\" "
            "ON \"TPositionCH\".\"PIndex\" = \"TResult\".\"PSecIndex\" WHERE "
            "\"TPositionCH\".\"PSecIndex\" = ? ORDER BY \"TResult\".\"PSecIndex\", "
            "\"PPointNumber\", \"TResult\".\"PIndex\""),
        {key});
    while (q.next()) {
        ResultRow r;
        r.pointNumber = q.value(1).toInt();
        r.persentU = q.value(2);
        for (int i = 0; i < 3; ++i) {
            r.phaseU[i] = q.value(3 + i).toBool();
            r.phaseI[i] = q.value(7 + i).toBool();
        }
        r.persentI = q.value(6);
        r.km = q.value(10).toString();
        r.measure = q.value(11);
        r.sko = q.value(12);
        r.measureMax = q.value(13);
        r.measureMin = q.value(14);
        r.timeS = q.value(15);
        r.countMeasure = q.value(16);
        // The flag is computed once here, so the HTML page and the JSON both show the same
        // judgement.
        r.beyondLimit = archive::errorBeyondLimit(r.measure, r.measureMax);
        const int seat = q.value(0).toInt();
        // Each result is matched to its seat by key with a linear scan. Every result comes through
        // a join on the seats of this run, so each one finds its seat.
        for (SeatRow &s : run.seats)
            if (s.key == seat)
                s.results << r;
    }
    return run;
}

} // namespace ostrev::web
