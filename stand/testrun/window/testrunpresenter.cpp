// SPDX-License-Identifier: GPL-3.0-or-later
#include "testrunpresenter.h"

#include "numbertexts.h"
#include "rounding.h"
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
    // A reading that is not kept updates only the text. The point table and the verdict colour
    // stay unchanged.
    if (!reading.kept)
        return;
    const TColor colour = reading.outOfLimits ? kColorPink : kColorWhite;
    if (reading.tabled) {
        // Each seat s owns columns 3s-2 to 3s, after the name column 0. Seat 1 uses columns 1–3
        // and seat 3 uses columns 7–9. An installation reading uses columns 1–3.
        const int first = seat ? 3 * reading.seat - 2 : 1;
        m_points.setText(first, reading.point, GridText(reading.last));
        m_points.setText(first + 1, reading.point, GridText(reading.mean));
        m_points.setText(first + 2, reading.point, GridText(reading.sko));
        // Only the latest-value column carries the in/out-of-limits colour; the mean and deviation
        // keep theirs.
        m_points.setColour(first, reading.point, colour);
    }
    if (reading.judged)
        m_result.setColour(column, row, colour);
}

void TestRunPresenter::showMode(int mode)
{
    Panels &p = m_panels;
    const bool manual = mode == 3;
    // Any mode other than 1 or 2 gets the manual caption, but only mode 3 counts as manual for the
    // panel flags below.
    p.caption = mode == 2   ? QString::fromUtf16(u"Поверка")
                : mode == 1 ? QString::fromUtf16(u"Режим регулировки")
                            : QString::fromUtf16(u"Ручной режим");
    p.PTime = !manual;
    p.PNavigator = mode == 1;
    p.reportPanel = !manual;
    p.measureParams = manual;
    p.PHand = manual;
    p.PMistake = !manual;
    if (!manual)
        p.countColumn = mode == 2;
}

void TestRunPresenter::shapeResultGrid(ResultGridShape shape)
{
    // The 5 pixels are taken off before dividing, and the result is rounded half to even. With the
    // designed width of 617: (617 - 5) / 3 = 204 pixels per column.
    const int width = static_cast<int>(roundHalfEven((m_resultGridWidth - 5) / 3.0L));
    for (int c = 0; c < 3; ++c)
        m_result.setColumnWidth(c, width);
    if (shape == ResultGridShape::Seats) {
        m_result.setRowHeight(0, 46);
        m_result.setRowHeight(1, 46);
        m_result.setFontSize(24);
    } else {
        // The installation shape uses one 92-pixel row, twice the seat row height. Row 1 keeps
        // whatever height it had.
        m_result.setRowHeight(0, 92);
        m_result.setFontSize(40);
    }
}

void TestRunPresenter::sizePointTable()
{
    m_points.setColumnWidth(0, 100);
    for (int c = 1; c <= 9; ++c)
        m_points.setColumnWidth(c, 75);
    // Row 0 is left at its own height; only the rows below it get 30 pixels.
    for (int r = 1; r < m_points.rows(); ++r)
        m_points.setRowHeight(r, 30);
}

} // namespace ostrev
