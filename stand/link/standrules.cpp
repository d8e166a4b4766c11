// SPDX-License-Identifier: GPL-3.0-or-later
#include "standrules.h"

namespace ostrev
{

// Marks are found by substring, and precedence decides among several: a text holding both "C1" and
// "C3" gives 1 for LowestSeat and 3 for HighestSeat.
int SeatOfReply(QStringView text, SeatMarks precedence)
{
    const bool marks[] = {text.contains(u"C1"), text.contains(u"C2"), text.contains(u"C3")};
    if (precedence == SeatMarks::LowestSeat) {
        for (int seat = 1; seat <= 3; ++seat)
            if (marks[seat - 1])
                return seat;
    } else {
        for (int seat = 3; seat >= 1; --seat)
            if (marks[seat - 1])
                return seat;
    }
    // 0 means no seat was named, so callers must not index seats with it.
    return 0;
}

bool FictiveWiringAllows(bool reactive, bool fourWire)
{
    return !reactive && !fourWire;
}

bool FictiveInputUsable(bool reactive, bool fourWire, bool currentA, bool currentC)
{
    // The currents must differ: A on with C off passes, but both on or both off fails.
    return FictiveWiringAllows(reactive, fourWire) && currentA != currentC;
}

} // namespace ostrev
