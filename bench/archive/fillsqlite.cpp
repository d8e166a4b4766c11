// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"
#include "fill.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sqlite3.h>

namespace ostrev::bench
{
namespace
{

// The connection and statements of one fill; closing them in any order would
// leave the file locked, so one owner does it.
class Writer
{
  public:
    // Writes a generated archive into an SQLite file through its own connection. Writer owns the
    // connection and every statement it prepared, and it turns each failing call into a
    // DatabaseError carrying SQLite's message. fillSqlite switches off the journal, sync and
    // foreign keys, then prepares three INSERTs. For each run it draws one plan choice and writes
    // one TMeasure row, kSeatsPerRun TPositionCH rows and, for each seat, one TResult row per test
    // point, using keys computed from the run number. It commits every 20000 runs and ends by
    // putting the file into WAL mode.
    explicit Writer(const QString &file)
    {
        const QByteArray name = file.toUtf8();
        if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("open");
    }
    // Statements are finalized before the connection is closed, because sqlite3_close returns
    // SQLITE_BUSY and leaves the connection open while any statement remains.
    ~Writer()
    {
        for (sqlite3_stmt *s : m_statements)
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be reused many times. Each
    // statement is recorded so the destructor can finalize it.
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            fail(sql);
        m_statements.push_back(s);
        return s;
    }
    // Only INSERTs are stepped here, so anything other than SQLITE_DONE is treated as an error.
    // The reset readies the statement for the next row; bindings stay in place until they are
    // bound again.
    void step(sqlite3_stmt *s)
    {
        if (sqlite3_step(s) != SQLITE_DONE)
            fail(sqlite3_sql(s));
        sqlite3_reset(s);
    }
    // The message reads "<sql or step name>: <SQLite error text>".
    [[noreturn]] void fail(const char *what)
    {
        throw DatabaseError(
            QStringLiteral("%1: %2").arg(QString::fromUtf8(what), sqlite3_errmsg(m_db)));
    }

  private:
    sqlite3 *m_db = nullptr;
    std::vector<sqlite3_stmt *> m_statements;
};

// Rounds to three decimals: 0.12345 becomes 123.45, which rounds to 123 and gives 0.123.
double round3(double x)
{
    return std::round(x * 1000) / 1000;
}

} // namespace

void fillSqlite(const QString &file, const ArchivePlan &plan, const FillOptions &options,
                Progress &progress)
{
    Writer w(file);
    // Nothing else sees the file until it is complete (the caller renames
    // it), so a crash needs no recovery: no journal, no sync, a large cache.
    w.exec("PRAGMA journal_mode=OFF");
    w.exec("PRAGMA synchronous=OFF");
    // A negative cache_size counts in KiB, so -262144 asks for a 256 MiB page cache.
    w.exec("PRAGMA cache_size=-262144");
    // With checks off, SQLite does not verify each seat and result against its parent row.
    w.exec("PRAGMA foreign_keys=OFF");

    sqlite3_stmt *measure = w.prepare("INSERT INTO \"TMeasure\" (\"PIndex\", \"PDate\", "
                                      "\"PPointerTip\", \"PPointerTest\") VALUES (?, ?, ?, ?)");
    sqlite3_stmt *seat =
        w.prepare("INSERT INTO \"TPositionCH\" (\"PIndex\", \"PSecIndex\", \"PPositionCh\", "
                  "\"PNumber\", \"PTotal\") VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt *result = w.prepare(
        "INSERT INTO \"TResult\" (\"PIndex\", \"PSecIndex\", \"PPointNumber\", \"PPersentU\", "
        "\"PPhaseUA\", \"PPhaseUB\", \"PPhaseUC\", \"PPersentI\", \"PPhaseIA\", \"PPhaseIB\", "
        "\"PPhaseIC\", \"PKM\", \"PMeasure\", \"PSKOMeasure\", \"PMeasureMax\", \"PMeasureMin\", "
        "\"PCountMeasure\", \"PTimeS\", \"PAngle\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?)");

    // The power-factor texts stay alive for the whole fill, so they are bound
    // without a copy.
    std::vector<std::vector<QByteArray>> kmTexts;
    // Each choice's test, error spread and power-factor texts are resolved once, so the row loop
    // only indexes these vectors by the drawn choice s.
    std::vector<const PlanTest *> tests;
    std::vector<double> spreads;
    for (const PlanChoice &choice : plan.choices) {
        const PlanTest &t = plan.test(choice.test);
        tests.push_back(&t);
        spreads.push_back(plan.type(choice.type).errorSpread);
        std::vector<QByteArray> texts;
        for (const PlanPoint &p : t.points)
            texts.push_back(p.kmText.toUtf8());
        kmTexts.push_back(std::move(texts));
    }

    // All values come from this one generator in a fixed order of draws, so the same seed gives
    // the same archive. Adding or reordering a draw changes every value after it.
    std::mt19937_64 random(options.seed);
    std::uniform_int_distribution<size_t> pickChoice(0, plan.choices.size() - 1);
    std::uniform_real_distribution<double> uniform(0, 1);
    // base + place stays within 15 digits, and %015lld pads shorter numbers. For example, base
    // 10000000000000 and place 1 give "010000000000001".
    std::uniform_int_distribution<long long> serialBase(10'000'000'000'000LL,
                                                        989'999'999'999'990LL);
    std::normal_distribution<double> normal(0, 1);

    constexpr long long kCommitEvery = 20000;
    w.exec("BEGIN");
    for (long long run = 1; run <= options.runs; ++run) {
        const size_t s = pickChoice(random);
        const PlanTest &test = *tests[s];
        const double spread = spreads[s];
        // date is bound with SQLITE_STATIC, so it must outlive the step of measure; it does,
        // because it lives to the end of this run's loop body.
        const QByteArray date =
            plan.runDate(run, options.runs).toString(Qt::ISODateWithMs).toUtf8();
        sqlite3_bind_int64(measure, 1, run);
        sqlite3_bind_text(measure, 2, date.constData(), static_cast<int>(date.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int(measure, 3, plan.choices[s].type);
        sqlite3_bind_int(measure, 4, plan.choices[s].test);
        w.step(measure);

        // Meters of one delivery come with consecutive serial numbers.
        const long long base = serialBase(random);
        for (int place = 1; place <= kSeatsPerRun; ++place) {
            // Seat keys run on without gaps across runs: run 2, place 1 gives kSeatsPerRun + 1.
            const long long seatKey = (run - 1) * kSeatsPerRun + place;
            const double u = uniform(random);
            // One uniform draw picks the verdict. Below kNoDataSeatShare the seat gets 0; in the
            // next band, of width kBadSeatShare, it gets 2; otherwise it gets 1.
            const int total = u < kNoDataSeatShare                   ? 0
                              : u < kNoDataSeatShare + kBadSeatShare ? 2
                                                                     : 1;
            char serial[24];
            std::snprintf(serial, sizeof serial, "%015lld", base + place);
            sqlite3_bind_int64(seat, 1, seatKey);
            sqlite3_bind_int64(seat, 2, run);
            sqlite3_bind_int(seat, 3, place);
            // serial is a local array bound with SQLITE_STATIC; it stays valid because the seat is
            // stepped before the array goes out of scope.
            sqlite3_bind_text(seat, 4, serial, 15, SQLITE_STATIC);
            sqlite3_bind_int(seat, 5, total);
            w.step(seat);

            // Only seats with verdict 2 have a bad point. 0 matches no point, since point numbers
            // start at 1, as the kmTexts index below also relies on.
            const int bad = total == 2 ? badPointOf(seatKey) : 0;
            // One bias is drawn per seat and added to all of its points, so a seat's errors lean
            // the same way.
            const double bias = spread * 0.8 * normal(random);
            for (const PlanPoint &p : test.points) {
                double error;
                if (p.number == bad) {
                    // The bad point lies at least 0.001 beyond its limit, on a side chosen by a
                    // fair draw.
                    const double beyond = 0.001 + std::fabs(normal(random)) * spread * 2;
                    error = uniform(random) < 0.5 ? p.max + beyond : p.min - beyond;
                } else {
                    // Good points are clamped to 90 % of their limits: with min -1 and max 1, an
                    // error of 1.3 is stored as 0.9.
                    error = std::clamp(bias + spread * normal(random), 0.9 * p.min, 0.9 * p.max);
                }
                // A spread (PSKOMeasure) is drawn only for points measured more than once; other
                // points store 0.
                const double sko =
                    p.count > 1 ? std::fabs(normal(random)) * spread * 0.25 + 0.001 : 0.0;
                // Indexed by point number minus one, which assumes the points of t.points run 1,
                // 2, ... in order.
                const QByteArray &km = kmTexts[s][static_cast<size_t>(p.number - 1)];
                // Result keys also run on without gaps: seat 1, point 1 gives 1, and seat 2, point
                // 1 gives kPointsPerTest + 1.
                sqlite3_bind_int64(result, 1, (seatKey - 1) * kPointsPerTest + p.number);
                sqlite3_bind_int64(result, 2, seatKey);
                sqlite3_bind_int(result, 3, p.number);
                sqlite3_bind_int(result, 4, p.percentU);
                sqlite3_bind_int(result, 5, p.ua);
                sqlite3_bind_int(result, 6, p.ub);
                sqlite3_bind_int(result, 7, p.uc);
                sqlite3_bind_double(result, 8, p.percentI);
                sqlite3_bind_int(result, 9, p.ia);
                sqlite3_bind_int(result, 10, p.ib);
                sqlite3_bind_int(result, 11, p.ic);
                sqlite3_bind_text(result, 12, km.constData(), static_cast<int>(km.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_double(result, 13, round3(error));
                sqlite3_bind_double(result, 14, round3(sko));
                sqlite3_bind_double(result, 15, p.max);
                sqlite3_bind_double(result, 16, p.min);
                sqlite3_bind_int(result, 17, p.count);
                sqlite3_bind_int(result, 18, p.timeS);
                sqlite3_bind_int(result, 19, p.angle);
                w.step(result);
            }
        }
        // A new transaction is begun only if runs remain, so after the last commit none is open
        // when journal_mode is switched to WAL below; SQLite cannot change journal mode inside a
        // transaction.
        if (run % kCommitEvery == 0 || run == options.runs) {
            w.exec("COMMIT");
            progress.update(run);
            if (run != options.runs)
                w.exec("BEGIN");
        }
    }
    // The programs expect a WAL archive; switching writes it into the header.
    w.exec("PRAGMA journal_mode=WAL");
}

} // namespace ostrev::bench
