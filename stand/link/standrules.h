// SPDX-License-Identifier: GPL-3.0-or-later
// Two rules about the stand that the link and the test run both apply: which
// seat a reply speaks of, and when the fictive input can be used.
#pragma once

#include <QStringView>

namespace ostrev
{

// A reply names its seat with one of the marks "C1", "C2", "C3". Should a
// reply carry more than one (line noise), the two readers settle it
// differently, and each keeps the way it has always had:
//   - an error reply (the link) goes to the lowest seat named (LowestSeat);
//   - a measured value (the run's statistics) goes to the highest seat named
//     (HighestSeat).
// Making them agree would move an error or a value of such a reply to
// another seat than before.
enum class SeatMarks { LowestSeat, HighestSeat };

// The seat 1..3 of a reply, 0 when it names none.
int SeatOfReply(QStringView text, SeatMarks precedence);

// The fictive input stands in for the missing phase of an active meter on a
// three-wire stand; the stand's wiring alone decides whether it can be used at
// all...
bool FictiveWiringAllows(bool reactive, bool fourWire);
// ...and it is used only when exactly one of the phase currents A and C is on.
bool FictiveInputUsable(bool reactive, bool fourWire, bool currentA, bool currentC);

} // namespace ostrev
