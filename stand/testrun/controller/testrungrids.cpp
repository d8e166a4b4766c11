// SPDX-License-Identifier: GPL-3.0-or-later
// The run's grids and charts: their rows, columns and captions, and clearing
// them between points and runs.
#include "testruncontroller.h"

#include "numbertexts.h"
#include "runenvironment.h"
#include "standlink.h"
#include "tdm.h"

namespace ostrev
{
namespace
{

// Turns the UTF-16 literals of the Cyrillic captions into QString without going through an 8-bit
// encoding.
QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

} // namespace

// ---- grids ------------------------------------------------------------------------

void TestRunController::CollapseResultGrid()
{
    GridTest.setSize(0, 0);
    GridTest.setFixed(0, 0);
}

void TestRunController::LayoutSeatGrid()
{
    // Seat layout: three columns by two rows. Row 0 is fixed and holds the captions numbered 1 to
    // 3, and row 1 holds each seat's value, emptied here.
    GridTest.setSize(3, 2);
    GridTest.setFixed(0, 1);
    for (int c = 0; c < 3; ++c) {
        GridTest.setText(c, 0, u16(u"Сч №") + QString::number(c + 1));
        GridTest.clearCell(c, 1);
    }
    Q_EMIT resultGridShaped(ResultGridShape::Seats);
}

void TestRunController::LayoutValueGrid()
{
    // Value layout: one row of three columns with nothing fixed, so row 0 is the value row itself.
    GridTest.setSize(3, 1);
    GridTest.setFixed(0, 0);
    for (int c = 0; c < 3; ++c)
        GridTest.clearCell(c, 0);
    Q_EMIT resultGridShaped(ResultGridShape::Value);
}

void TestRunController::ClearResultRow()
{
    // The last row is row 1 in the seat layout and row 0 in the value layout, so one call serves
    // both. On a collapsed grid there are no columns and the loop does nothing.
    const int last = GridTest.rows() - 1;
    for (int c = 0; c < GridTest.columns(); ++c)
        GridTest.clearCell(c, last);
}

void TestRunController::BuildPointTable()
{
    MemTable &buf = m_dm.ADOTestBuf;
    // One extra row for the header row 0. In verification with warm-up on, the grid gets exactly
    // as many rows as buffered points.
    int rows = buf.count() + 1;
    if (Mode() == 2 && m_env.warmupOn())
        rows = buf.count();
    GridView.setSize(10, rows);
    GridView.setFixed(1, 1);
    // Columns 1..9 take three columns per seat (result, mean, deviation); column 0 holds the point
    // captions.
    const QStringList header = {u16(u"Результ 1"), u16(u"Среднее 1"), u16(u"СКО 1"),
                                u16(u"Результ 2"), u16(u"Среднее 2"), u16(u"СКО 2"),
                                u16(u"Результ 3"), u16(u"Среднее 3"), u16(u"СКО 3")};
    for (int c = 1; c <= 9; ++c)
        GridView.setText(c, 0, header[c - 1]);
    for (int row = 0; row < buf.count(); ++row) {
        const int n = buf.value(row, "PNumPoint").toInt();
        const int lc = buf.value(row, "PLC").toInt();
        // PLC 1 appends "L" and PLC 2 appends "C"; any other value appends nothing.
        const QString letter = lc == 1 ? "L" : lc == 2 ? "C" : "";
        // Rows are addressed by the point's PNumPoint, not by its place in the buffer.
        GridView.setText(0, n,
                         QStringLiteral("%1 %2/%3/%4%5")
                             .arg(n)
                             .arg(GeneralText(buf.value(row, "PPersentU").toDouble()))
                             .arg(GeneralText(buf.value(row, "PPersentI").toDouble()))
                             .arg(GeneralText(buf.value(row, "PKM").toDouble()))
                             .arg(letter));
    }
    // Rewinds the buffer so the current point is the first row. The window sizes the grid before
    // the data cells are emptied.
    buf.setCurrentRow(0);
    Q_EMIT pointTableBuilt();
    ClearPointTable();
}

void TestRunController::ClearPointTable()
{
    // Starts at 1 so the header row and the caption column stay.
    for (int r = 1; r < GridView.rows(); ++r)
        for (int c = 1; c < GridView.columns(); ++c)
            GridView.clearCell(c, r);
}

void TestRunController::ResetAllResults()
{
    // Clears the values but keeps the number of sized elements. The report action goes off until a
    // new run produces results.
    Statistics.ClearResults();
    m_dm.ClearRunTables();
    m_actions.AReport = false;
    Q_EMIT allResultsReset();
    notify();
}

void TestRunController::ResetPointResults()
{
    // Only the current point's element, its points-table row and row 1 of the result grid are
    // emptied; other points keep their results.
    const int n = CurrentPoint();
    Statistics.ClearPointResult(n);
    for (int c = 1; c <= 9; ++c)
        GridView.clearCell(c, n);
    for (int c = 0; c <= 2; ++c)
        GridTest.clearCell(c, 1);
}

void TestRunController::ClearCharts()
{
    // Resets the counts of every series, so the limit lines start again at x 0.
    m_chartCounts.fill(0);
    for (int s = 1; s <= 3; ++s)
        m_dm.RXchan(s).clear();
    Q_EMIT chartCleared();
}

// ---- TMeasureHost -------------------------------------------------------------------

void TestRunController::SetMeasureState(int state)
{
    // Narrowed to 8 bits; HandleEnergy passes 6 here.
    m_link.setMeasureState(static_cast<quint8>(state));
}

void TestRunController::AppendSeatRow(int seat, const TSeatRow &row)
{
    // The long double values become double so they fit a QVariantMap.
    QVariantMap values{{"Index", row.Index},
                       {"Result", static_cast<double>(row.Result)},
                       {"Middle", static_cast<double>(row.Middle)},
                       {"SKO", static_cast<double>(row.SKO)}};
    // Only per-seat readings carry limits, so rows of single values have no "max" or "min" keys.
    if (row.Max)
        values.insert("max", static_cast<double>(*row.Max));
    if (row.Min)
        values.insert("min", static_cast<double>(*row.Min));
    m_dm.RXchan(seat).append(values);
}

void TestRunController::AddChartPoint(int series, long double x, long double y, TColor colour)
{
    // Only series 1..11 are counted; element 0 of the array is never used. Other series are still
    // emitted, and their count stays 0.
    if (series >= 1 && series <= 11)
        m_chartCounts[series] += 1;
    Q_EMIT chartPointAdded(series, static_cast<double>(x), static_cast<double>(y), colour);
}

int TestRunController::ChartPointCount(int series) const
{
    return series >= 1 && series <= 11 ? m_chartCounts[series] : 0;
}

} // namespace ostrev
