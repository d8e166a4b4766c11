// SPDX-License-Identifier: GPL-3.0-or-later
// A verification run as the archive keeps it (TMeasure, its seats in
// TPositionCH and their points in TResult), the one place that writes it,
// and the rules that judge its values.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace ostrev
{
class Database;
}

namespace ostrev::archive
{

// One measured point of a seat (a TResult row). The point's settings are
// copied from the test program as it holds them, so a value the program
// leaves empty stays empty in the archive.
struct RunPoint {
    int pointNumber = 0;
    QVariant percentU;
    QVariant phaseUA, phaseUB, phaseUC;
    QVariant percentI;
    QVariant phaseIA, phaseIB, phaseIC;
    QString km;         // PowerFactorText of the point's power factor and load
    double measure = 0; // mean error, %, rounded to the stored three decimals
    double sko = 0;     // standard deviation, %, rounded likewise
    QVariant timeS;
    int angle = 0;
    double measureMax = 0;
    double measureMin = 0;
    QVariant countMeasure;
};

// One meter of the run (a TPositionCH row) with its verdict.
struct RunSeat {
    int position = 0; // 1..3
    QString number;   // serial number
    int total = 0;    // codes::kTotal*
    QList<RunPoint> points;
};

// The TResult values of a point by column name, without the link to its
// seat: the archive and the stand's run tables fill their rows from here.
QVariantMap resultValues(const RunPoint &point);

// A whole run (a TMeasure row and everything under it).
struct RunRecord {
    QDateTime date;
    QVariant typeKey; // TTip.PIndex
    QVariant testKey; // TTest.PIndex
    QList<RunSeat> seats;
};

// Writes the run, its seats and their points in one transaction (part of
// the caller's when one is open): after any failure the archive holds
// nothing of the run. Returns the new TMeasure.PIndex; throws DatabaseError.
// Every run reaches the archive through here.
int insertRun(Database &db, const RunRecord &run);

// Two verdicts judge a point, and they look at different values on purpose.
//
// While the run goes on, the operator watches every reading as it arrives:
// the cell turns pink when the reading just taken lies outside the limits,
// so that a meter drifting away is seen at once, even while its mean is
// still good. That is readingOutOfLimits, on the last reading.
//
// The archive keeps the mean rounded to three decimals, and a reader of the
// archive must find the verdict agreeing with what is stored: a mean of
// 1.0004 against a limit of 1.0 is stored as 1.0 and is good. That is
// storedOutOfLimits, on the stored value; a seat is bad when one of its
// stored points is (seatTotal).
//
// Both compare at double precision, the precision the limits are stored in:
// a reading parsed into a longer type ("0.3" just above the double 0.3)
// must not fall outside a limit it equals.
bool readingOutOfLimits(long double lastReading, long double max, long double min);
bool storedOutOfLimits(double storedMean, double max, double min);
// The stored form of a mean or standard deviation: three decimals.
double storedValue(long double value);
// The verdict of a seat: no data when no point was measured (a meter that
// was never measured is no pass), bad when a stored point is outside its
// limits, good otherwise.
int seatTotal(bool measured, bool failed);

// The verdict of a seat as the operator reads it: "Годен", "Не годен", or
// "нет данных" for a seat that has no measured value.
QString VerdictText(int total);

// TResult.PKM: "1", "-1", "0.5 L", "0.8 C", "0.5 " (no load letter for other
// codes).
QString PowerFactorText(double km, int lc);

} // namespace ostrev::archive
