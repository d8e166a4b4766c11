// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runrecord.h"

#include <QString>
#include <array>
#include <functional>

namespace ostrev
{

class TDM;

// What the test run left for one seat at one point.
struct SeatPointValue {
    long double middle = -201; // mean error, %; -201: no value
    long double sko = 0;       // standard deviation, %
};

// Everything besides the data module that building the run tables reads.
struct RunInputs {
    int mode = 0;                       // 1 regulation, 2 verification, 3 manual
    std::array<bool, 4> seatUsed{};     // [1..3]
    std::array<bool, 4> seatReported{}; // [1..3] ticked in the data window
    std::array<QString, 4> serial;      // [1..3]
    int tipRow = -1;                    // row of the meter type in ADOTipStend1
    int testRow = -1;                   // row of the test program in ADOTest1
    std::function<SeatPointValue(int pointNumber, int seat)> results;
};

// The record of the last run: the meter type and test program, and each
// reported seat with its measured points, judged.
archive::RunRecord BuildRunRecord(TDM &dm, const RunInputs &in);

// Builds the record of the last run (kept as the data module's last run) and
// shows it in DBMeasure, DBPositionCH and DBResult, the data sets of the
// protocol. Does nothing in manual mode.
void BuildRunTables(TDM &dm, const RunInputs &in);

// Saves the data module's last run (see insertRun). Returns the new
// TMeasure.PIndex (0 when there is no run to write); throws DatabaseError.
int CopyRunToDatabase(TDM &dm);

using archive::PowerFactorText;
using archive::VerdictText;

} // namespace ostrev
