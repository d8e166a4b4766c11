// SPDX-License-Identifier: GPL-3.0-or-later
// What a generated archive holds: the reference data (meter types, test
// programs and their points), stored through Database like the editors do,
// and the shape of the runs that the bulk writers of each backend fill in.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

namespace ostrev
{
class Database;
}

namespace ostrev::bench
{

// Every generated test program has this many points, so a result's key follows
// from its seat's key and point number: (seat - 1) * kPointsPerTest + point.
inline constexpr int kPointsPerTest = 20;
inline constexpr int kSeatsPerRun = 3;

// Share of seats judged "не годен" (one point outside its limits) and of seats
// with verdict 0 ("нет данных", as older archives hold).
inline constexpr double kBadSeatShare = 0.035;
inline constexpr double kNoDataSeatShare = 0.005;

// One point of a test program with what a stored result copies from it.
struct PlanPoint {
    int number = 0; // 1..kPointsPerTest, also TResult.PPointNumber
    int percentU = 100;
    bool ua = true, ub = true, uc = true;
    double percentI = 100;
    bool ia = true, ib = true, ic = true;
    double km = 1;
    int lc = 0;
    int timeS = 5;
    double max = 1, min = -1;
    int count = 3;
    QString kmText; // TResult.PKM, as the stand writes it
    int angle = 0;  // TResult.PAngle
};

struct PlanTest {
    int key = 0;
    std::vector<PlanPoint> points;
};

struct PlanType {
    int key = 0;
    double errorSpread = 0.1; // standard deviation of a meter's error, %
};

// A (type, test) pair a run may use; pairs repeat in proportion to how often
// the lab would verify that type with that program.
struct PlanChoice {
    int type = 0;
    int test = 0;
};

struct ArchivePlan {
    std::vector<PlanType> types;
    std::vector<PlanTest> tests;
    std::vector<PlanChoice> choices;
    QDate firstDay;
    int days = 0;

    const PlanType &type(int key) const;
    const PlanTest &test(int key) const;
    // When run number `run` (1..runs) was saved: runs are spread evenly over
    // the days, each day's runs over its working hours 08:00-18:00, so that
    // key order is date order as in an archive that grew run by run.
    QDateTime runDate(long long run, long long runs) const;
};

// Stores the meter types and test programs (one transaction) and returns the
// plan with their keys. The runs span ten years up to `lastDay`.
ArchivePlan addReferenceData(Database &db, QDate lastDay);

} // namespace ostrev::bench
