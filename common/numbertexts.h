// SPDX-License-Identifier: GPL-3.0-or-later
// Number texts and roundings of the test run: what goes into stand commands,
// result tables and grids.
#pragma once

#include <QString>

namespace ostrev
{

// Nearest whole number, an exact half going to the even neighbour. Independent
// of the floating-point rounding mode in force.
long double RoundHalfEven(long double x);

// Stand number of 7 significant digits ("D7"): FloatToText.
QString D7(long double x);

// General text ("G"): at most 15 significant digits, no trailing zeros, "."
// as separator; exponent form ("1.5E-6", "1E16") only below 0.00001 in
// magnitude or with more than 15 digits before the point.
QString GeneralText(long double x);

// Fixed text with `decimals` places from at most `maxSignificant`
// significant digits (the places beyond them are shown as zeros). Halves go
// to even, judged on the number's decimal text of 15 significant digits:
// 0.0125 is a half whatever binary neighbour the arithmetic produced. Zero
// results carry no sign.
QString FixedDecimalText(long double x, int decimals, int maxSignificant);

// x rounded to 3 decimals, halves to even on the decimal text (as above).
long double Round3(long double x);

// The text of a statistic in the result grids: 3 decimals, at most 7
// significant digits. More than 7 digits before the point give the general
// exponent form with 7 digits ("1.234568E8").
QString GridText(long double x);

} // namespace ostrev
