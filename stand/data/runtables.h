// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// Fills DBMeasure, DBPositionCH and DBResult from the last run, judging
// each reported seat. Does nothing in manual mode.
void BuildRunTables(TDM &dm, const RunInputs &in);

// Appends the run tables to the archive in one transaction: after any
// failure the archive holds nothing of the run. Returns the new
// TMeasure.PIndex (0 when there was nothing to write); throws DatabaseError.
int CopyRunToDatabase(TDM &dm);

// The verdict of a seat as the operator reads it: "Годен", "Не годен", or
// "нет данных" for a seat that has no measured value.
QString VerdictText(int total);

// "1", "-1", "0.5 L", "0.8 C", "0.5 " (no load letter for other codes).
QString PowerFactorText(double km, int lc);

} // namespace ostrev
