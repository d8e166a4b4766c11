// SPDX-License-Identifier: GPL-3.0-or-later
#include "testrunpresenter.h"

#include "numbertexts.h"
#include "stringgrid.h"

namespace ostrev
{

void TestRunPresenter::show(const TReading &reading)
{
    const bool seat = reading.kind == TReading::Kind::Seat;
    // The seats fill the result grid's second row under their captions; the
    // installation's value stands alone in the middle of its only row.
    const int column = seat ? reading.seat - 1 : 1;
    const int row = seat ? 1 : 0;
    m_result.setText(column, row, reading.text);
    if (!reading.kept)
        return;
    const TColor colour = reading.outOfLimits ? kColorPink : kColorWhite;
    if (reading.tabled) {
        const int first = seat ? 3 * reading.seat - 2 : 1;
        m_points.setText(first, reading.point, GridText(reading.last));
        m_points.setText(first + 1, reading.point, GridText(reading.mean));
        m_points.setText(first + 2, reading.point, GridText(reading.sko));
        m_points.setColour(first, reading.point, colour);
    }
    if (reading.judged)
        m_result.setColour(column, row, colour);
}

} // namespace ostrev
