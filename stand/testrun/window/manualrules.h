// SPDX-License-Identifier: GPL-3.0-or-later
// The couplings between the manual panel's edits and its display rules, as
// plain functions of the values the operator sees. The window reads and
// writes its controls and asks these what follows.
#pragma once

#include "measurestatistics.h"

#include <QString>
#include <optional>

namespace ostrev
{

// Load character codes of the "LC" combo: "*", "L", "C".
QString LoadCharacterText(int lc);

// What a typed power factor (with the load character chosen) makes of the
// load character and the angle. Exactly 1 and -1 take "*" and 0 or 180
// degrees; any other factor in -1..1 takes "L" when "*" was chosen, and the
// angle of the factor on the side of its load character. Nothing for an
// empty factor or one beyond -1..1.
struct PowerFactorAngle {
    int lc = 0;
    int angle = 0; // whole degrees, as the angle edit holds them
};
std::optional<PowerFactorAngle> AngleOfPowerFactor(std::optional<double> km, int lc);

// What a typed angle makes of the power factor and the load character.
// 0 and 180 degrees give 1 and -1 with "*"; up to 90 and from 180 to 270
// (exclusive) give "L"; above 90 to 180 and from 270 to 360 (exclusive) give
// "C". Nothing for an empty angle or one outside 0..360 (360 included).
struct AnglePowerFactor {
    double km = 1;
    int lc = 0;
};
std::optional<AnglePowerFactor> PowerFactorOfAngle(std::optional<double> angle);

// Current of the source in amperes from the nominal current and its percent.
double ManualAmperes(double nominalCurrent, double percent);
// Warning colour of a current: white, pink above the meter's maximum current,
// red above the 10 A the source can give. Red wins.
TColor CurrentWarningColour(double amperes, double meterMaximum);

// Largest measuring time the manual error measurement accepts on a telemetry
// output: the hand-operated input counts at most 1000, the low-frequency one
// 1800.
int MeasuringTimeMaximum(int outTelem);

// The value an edit keeps when the operator leaves it: empty counts as 0,
// and the result stays within the edit's limits.
double SettledValue(std::optional<double> typed, double minimum, double maximum);

// A number as typed by the operator: digits with at most one point and a
// leading minus; nothing for an empty or incomplete text ("-", ".").
std::optional<double> TypedNumber(const QString &text);

// Display texts of the edits: fixed places ("0.0" is 1), or -1 for the
// shortest text with at most 7 places.
QString NumberDisplayText(double value, int places);

} // namespace ostrev
