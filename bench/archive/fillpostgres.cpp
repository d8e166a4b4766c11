// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"
#include "fill.h"

#include <QLoggingCategory>
#include <algorithm>

namespace ostrev::bench
{
namespace
{

// A standard normal deviate from two uniform ones (Box-Muller); the server's
// random() follows setseed(), so the same seed gives the same archive.
const QString kNormal = QStringLiteral("(sqrt(-2 * ln(1 - random())) * cos(2 * pi() * random()))");

void createWorkTables(Database &db, const ArchivePlan &plan)
{
    db.exec("CREATE TEMP TABLE gen_choice (k integer PRIMARY KEY, tip integer, test integer)");
    db.exec("CREATE TEMP TABLE gen_tip (tip integer PRIMARY KEY, spread double precision)");
    db.exec("CREATE TEMP TABLE gen_point (test integer, n integer, u integer, ua boolean, "
            "ub boolean, uc boolean, i double precision, ia boolean, ib boolean, ic boolean, "
            "km varchar(6), mmax double precision, mmin double precision, cnt integer, "
            "times integer, angle integer)");
    db.writeTransaction([&] {
        for (size_t k = 0; k < plan.choices.size(); ++k)
            db.exec("INSERT INTO gen_choice VALUES (?, ?, ?)",
                    {static_cast<int>(k), plan.choices[k].type, plan.choices[k].test});
        for (const PlanType &t : plan.types)
            db.exec("INSERT INTO gen_tip VALUES (?, ?)", {t.key, t.errorSpread});
        for (const PlanTest &t : plan.tests)
            for (const PlanPoint &p : t.points)
                db.exec("INSERT INTO gen_point VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                        "?, ?)",
                        {t.key, p.number, p.percentU, p.ua, p.ub, p.uc, p.percentI, p.ia, p.ib,
                         p.ic, p.kmText, p.max, p.min, p.count, p.timeS, p.angle});
    });
    db.exec("ANALYZE gen_choice");
    db.exec("ANALYZE gen_tip");
    db.exec("ANALYZE gen_point");
}

// Runs first..last: the runs, their seats, the seats' results. Each INSERT
// sorts by key so that the tables lie on disk in key order, as in an archive
// that grew one run at a time.
void fillChunk(Database &db, const ArchivePlan &plan, const FillOptions &o, long long first,
               long long last)
{
    const QVariant a = first, b = last;
    db.exec(QStringLiteral(
                "INSERT INTO \"TMeasure\" (\"PIndex\", \"PDate\", \"PPointerTip\", "
                "\"PPointerTest\") "
                "SELECT r.g, ?::date + floor(r.pos)::integer + interval '8 hours' "
                "+ round((r.pos - floor(r.pos)) * 36000) * interval '1 second', s.tip, s.test "
                "FROM (SELECT g, (g - 1)::float8 * ?::float8 / ?::float8 AS pos, "
                "floor(random() * ?::integer)::integer AS k "
                "FROM generate_series(?::bigint, ?::bigint) g) r "
                "JOIN gen_choice s ON s.k = r.k ORDER BY r.g"),
            {plan.firstDay, plan.days, o.runs, static_cast<int>(plan.choices.size()), a, b});
    // Meters of one delivery come with consecutive serial numbers.
    db.exec(QStringLiteral(
                "INSERT INTO \"TPositionCH\" (\"PIndex\", \"PSecIndex\", \"PPositionCh\", "
                "\"PNumber\", \"PTotal\") "
                "SELECT (x.g - 1) * %1 + x.place, x.g, x.place, "
                "lpad((x.base + x.place)::text, 15, '0'), "
                "CASE WHEN x.u < ?::float8 THEN 0 WHEN x.u < ?::float8 THEN 2 ELSE 1 END "
                "FROM (SELECT r.g, r.base, s.place, random() AS u FROM "
                "(SELECT g, 10000000000000 + floor(random() * 979999999999990)::bigint AS base "
                "FROM generate_series(?::bigint, ?::bigint) g) r "
                "CROSS JOIN generate_series(1, %1) AS s(place)) x ORDER BY 1")
                .arg(kSeatsPerRun),
            {kNoDataSeatShare, kNoDataSeatShare + kBadSeatShare, a, b});
    // The bad point of a "не годен" seat is badPointOf(seat key).
    db.exec(QStringLiteral(
                "INSERT INTO \"TResult\" (\"PIndex\", \"PSecIndex\", \"PPointNumber\", "
                "\"PPersentU\", \"PPhaseUA\", \"PPhaseUB\", \"PPhaseUC\", \"PPersentI\", "
                "\"PPhaseIA\", \"PPhaseIB\", \"PPhaseIC\", \"PKM\", \"PMeasure\", "
                "\"PSKOMeasure\", \"PMeasureMax\", \"PMeasureMin\", \"PCountMeasure\", "
                "\"PTimeS\", \"PAngle\") "
                "SELECT (x.seat - 1) * %1 + p.n, x.seat, p.n, p.u, p.ua, p.ub, p.uc, p.i, "
                "p.ia, p.ib, p.ic, p.km, "
                "round(CASE WHEN x.total = 2 AND p.n = 1 + (x.seat * 7) % %1 THEN "
                "  CASE WHEN random() < 0.5 "
                "  THEN p.mmax + 0.001 + abs(%2) * x.spread * 2 "
                "  ELSE p.mmin - 0.001 - abs(%2) * x.spread * 2 END "
                "ELSE least(greatest(x.bias + x.spread * %2, 0.9 * p.mmin), 0.9 * p.mmax) "
                "END::numeric, 3)::float8, "
                "CASE WHEN p.cnt > 1 "
                "THEN round((abs(%2) * x.spread * 0.25 + 0.001)::numeric, 3)::float8 "
                "ELSE 0 END, "
                "p.mmax, p.mmin, p.cnt, p.times, p.angle "
                "FROM (SELECT c.\"PIndex\" AS seat, c.\"PTotal\" AS total, "
                "m.\"PPointerTest\" AS test, t.spread, t.spread * 0.8 * %2 AS bias "
                "FROM \"TPositionCH\" c JOIN \"TMeasure\" m ON m.\"PIndex\" = c.\"PSecIndex\" "
                "JOIN gen_tip t ON t.tip = m.\"PPointerTip\" "
                "WHERE c.\"PSecIndex\" BETWEEN ?::bigint AND ?::bigint) x "
                "JOIN gen_point p ON p.test = x.test ORDER BY 1")
                .arg(kPointsPerTest)
                .arg(kNormal),
            {a, b});
}

} // namespace

void fillPostgres(Database &db, const ArchivePlan &plan, const FillOptions &options,
                  Progress &progress)
{
    db.exec("SET synchronous_commit = off");
    db.exec("SET work_mem = '256MB'");
    db.exec("SET maintenance_work_mem = '512MB'");
    // The keys are consistent by construction; checking each result's seat
    // row would double the time. Only a superuser may switch the checks off.
    bool checksOff = true;
    try {
        db.exec("SET session_replication_role = replica");
    } catch (const DatabaseError &) {
        checksOff = false;
        qWarning("not a superuser: every row's foreign key is checked (slower)");
    }
    // setseed takes a value in [-1, 1].
    db.exec("SELECT setseed(?::float8)",
            {static_cast<double>(options.seed % 2000001) / 1000000.0 - 1.0});
    createWorkTables(db, plan);

    constexpr long long kChunk = 20000;
    for (long long first = 1; first <= options.runs; first += kChunk) {
        const long long last = std::min(options.runs, first + kChunk - 1);
        db.writeTransaction([&] { fillChunk(db, plan, options, first, last); });
        progress.update(last);
    }
    if (checksOff)
        db.exec("SET session_replication_role = DEFAULT");

    // The keys were given explicitly; the next run the stand saves must get a
    // fresh one.
    for (const char *table : {"TMeasure", "TPositionCH", "TResult"})
        db.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'PIndex'), "
                               "(SELECT max(\"PIndex\") FROM %1))")
                    .arg(schema::quoted(table)));
    db.exec("DROP TABLE gen_choice, gen_tip, gen_point");
    // A lab's server has vacuumed and analysed an old archive long ago; so
    // should the benchmark's.
    db.exec("VACUUM ANALYZE");
}

} // namespace ostrev::bench
