// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk writers: N runs of 3 seats x 20 points after the reference data,
// each backend the fastest way it offers. Both follow the same rules (keys,
// verdicts, error spread) so that the two archives are alike.
#pragma once

#include "archiveplan.h"

#include <QElapsedTimer>
#include <cstdint>

namespace ostrev
{
class Database;
}

namespace ostrev::bench
{

struct FillOptions {
    long long runs = 0;
    std::uint64_t seed = 1;
};

// The point of a seat judged "не годен" that lies outside its limits: fixed by
// the seat's key, so that the verdict and the results agree without a second
// pass over either.
inline int badPointOf(long long seatKey)
{
    return static_cast<int>(1 + (seatKey * 7) % kPointsPerTest);
}

// One line on stderr every few seconds: runs written, elapsed, time left.
class Progress
{
  public:
    explicit Progress(long long total);
    void update(long long done);
    double seconds() const { return m_clock.elapsed() / 1000.0; }

  private:
    long long m_total;
    QElapsedTimer m_clock;
    qint64 m_lastLine = -1;
};

// SQLite: its own connection to the file (which must hold the schema and the
// reference data and have no other connection open), one statement per row,
// without journal and sync while it writes; the file is left in WAL mode.
void fillSqlite(const QString &file, const ArchivePlan &plan, const FillOptions &options,
                Progress &progress);

// PostgreSQL: INSERT ... SELECT over generate_series in chunks on db's own
// session; then the identity sequences continue after the generated keys and
// the planner statistics are fresh.
void fillPostgres(Database &db, const ArchivePlan &plan, const FillOptions &options,
                  Progress &progress);

} // namespace ostrev::bench
