// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurestatistics.h"

#include "conversions.h"
#include "numbertexts.h"
#include "runrecord.h"
#include "standrules.h"

#include <algorithm>
#include <cmath>

namespace ostrev
{
namespace
{

// The same numbers that TMeasureHost::Mode returns.
constexpr int kModeRegulation = 1;
constexpr int kModeVerification = 2;
constexpr int kModeManual = 3;

// Indexed by seat minus one.
constexpr TColor kSeatColours[kSeats] = {kColorSeat1, kColorSeat2, kColorSeat3};

} // namespace

void TPointResult::Clear()
{
    // kNoValue marks seats that have no reading yet; the accumulators start at zero.
    Result.fill(kNoValue);
    Middle.fill(kNoValue);
    SKO.fill(kNoValue);
    Sum.fill(0);
    SumSq.fill(0);
    Count.fill(0);
}

void TPointResult::Add(int seat, long double v)
{
    // Seat 1..3 maps to index 0..2 without a range check; callers pass only seats they have
    // checked.
    const int i = seat - 1;
    Result[i] = v;
    Sum[i] = Sum[i] + v;
    SumSq[i] = SumSq[i] + v * v;
    Count[i] = Count[i] + 1;
    // The mean and variance come from the running sums as E[v²] − mean². For example, the values 1
    // and 3 give Sum 4, SumSq 10 and Count 2, so the mean is 2, the variance is 10/2 − 4 = 1, and
    // SKO is 1.
    Middle[i] = Sum[i] / Count[i];
    const long double var = SumSq[i] / Count[i] - Middle[i] * Middle[i];
    // Cancellation can leave a tiny negative variance; it is taken as 0.
    SKO[i] = var > 0 ? std::sqrt(var) : 0;
}

bool OutOfLimits(long double r, long double dop, long double dopMin)
{
    // The same rule as the stored verdict, so the screen and the archive agree.
    return archive::readingOutOfLimits(r, dop, dopMin);
}

TColor VerdictColour(long double r, long double dop, long double dopMin)
{
    return OutOfLimits(r, dop, dopMin) ? kColorPink : kColorWhite;
}

void TMeasureStatistics::SizeResults(int elements)
{
    // A negative count gives an empty vector. Each new element starts cleared by its constructor.
    PointResults.assign(static_cast<std::size_t>(std::max(elements, 0)), TPointResult{});
}

void TMeasureStatistics::ClearResults()
{
    for (TPointResult &r : PointResults)
        r.Clear();
}

void TMeasureStatistics::ClearPointResult(int point)
{
    // A point outside the sized elements is ignored.
    if (validElement(point))
        PointResults[static_cast<std::size_t>(point)].Clear();
}

std::optional<QString> TMeasureStatistics::StrictValueText(const QString &text)
{
    // For example, " 12.5" gives "12.5", "1,5" gives nullopt, and blanks alone give an empty
    // string, which callers reject separately.
    QString value;
    for (QChar c : text) {
        if (c == u' ')
            continue;
        if (c != u'-' && c != u'.' && !(c >= u'0' && c <= u'9'))
            return std::nullopt;
        value += c;
    }
    return value;
}

QString TMeasureStatistics::EnergyValueText(const QString &text)
{
    // For example, "x.25" keeps ".25", and dropping the leading dot leaves "25". Only one leading
    // dot is removed.
    QString value;
    for (QChar c : text)
        if (c == u'-' || c == u'.' || (c >= u'0' && c <= u'9'))
            value += c;
    if (value.startsWith(u'.'))
        value.remove(0, 1);
    return value;
}

int TMeasureStatistics::resultElement() const
{
    // Manual mode gathers every value in element 0; the other modes use the point number as the
    // index.
    return m_host.Mode() == kModeManual ? 0 : m_host.CurrentPoint();
}

bool TMeasureStatistics::validElement(int p) const
{
    return p >= 0 && static_cast<std::size_t>(p) < PointResults.size();
}

void TMeasureStatistics::HandleSingleValue(const QString &text)
{
    const std::optional<QString> value = StrictValueText(text);
    // A rejected reply, an empty value, or an unused seat 1 shows nothing. A single value always
    // counts as seat 1.
    if (!value || value->isEmpty() || !m_host.SeatUsed(1))
        return;
    TReading reading;
    reading.kind = TReading::Kind::Single;
    reading.text = *value;
    const int p = resultElement();
    reading.point = p;
    // A point outside the sized results (nothing loaded yet) has nowhere to
    // keep the value.
    if (!validElement(p)) {
        m_host.ShowReading(reading);
        return;
    }
    TPointResult &pr = PointResults[static_cast<std::size_t>(p)];
    // The stripped text is converted once, and the statistics are built from that number.
    pr.Add(1, TextToFloat(*value));
    reading.kept = true;
    const int count = pr.Count[0];
    const long double r = reading.last = pr.Result[0];
    const long double m = reading.mean = pr.Middle[0];
    const long double sko = reading.sko = pr.SKO[0];

    const int mode = m_host.Mode();
    // Manual: the row goes to seat 1's list, and chart series 1..3 get the result, mean and SKO at
    // x = count.
    if (mode == kModeManual) {
        TSeatRow row;
        row.Index = count;
        row.Result = Round3(r);
        row.Middle = Round3(m);
        row.SKO = Round3(sko);
        m_host.AppendSeatRow(1, row);
        m_host.AddChartPoint(1, count, row.Result, kColorSeat1);
        m_host.AddChartPoint(2, count, row.Middle, kColorSeat1);
        m_host.AddChartPoint(3, count, row.SKO, kColorSeat1);
    } else if (mode == kModeRegulation) {
        // The installation's own value is judged only where the operator
        // measures the error on the telemetry input.
        reading.tabled = true;
        reading.judged = true;
        // Marked judged either way, but outside limits only with error-on-telemetry.
        reading.outOfLimits =
            m_host.ErrorOnTelemetryInput() && OutOfLimits(r, m_host.Dop(), m_host.DopMin());
    }
    // Verification values reach here shown, but not tabled or judged.
    m_host.ShowReading(reading);
}

void TMeasureStatistics::HandleSeatValue(const QString &text)
{
    // Seat values count only while the stop action is enabled.
    if (!m_host.RunActive())
        return;
    // SeatOfReply gives 0 for a reply without a seat mark. The value starts after the first two
    // characters.
    const int s = SeatOfReply(text, SeatMarks::HighestSeat);
    if (s == 0)
        return;
    const std::optional<QString> value = StrictValueText(text.mid(2));
    if (!value || value->isEmpty())
        return;
    // The seat is checked only after the text parses; a malformed reply from an unused seat is
    // dropped either way.
    if (!m_host.SeatUsed(s))
        return;
    TReading reading;
    reading.kind = TReading::Kind::Seat;
    reading.seat = s;
    reading.text = *value;
    const int p = resultElement();
    reading.point = p;
    if (!validElement(p)) {
        m_host.ShowReading(reading);
        return;
    }
    TPointResult &pr = PointResults[static_cast<std::size_t>(p)];
    pr.Add(s, TextToFloat(*value));
    reading.kept = true;
    const int count = pr.Count[s - 1];
    const long double r = reading.last = pr.Result[s - 1];
    const long double m = reading.mean = pr.Middle[s - 1];
    const long double sko = reading.sko = pr.SKO[s - 1];
    const long double dop = m_host.Dop();
    const long double dopMin = m_host.DopMin();

    const int mode = m_host.Mode();
    if (mode == kModeManual) {
        TSeatRow row;
        row.Index = count;
        row.Result = Round3(r);
        row.Middle = Round3(m);
        row.SKO = Round3(sko);
        row.Max = dop;
        row.Min = dopMin;
        m_host.AppendSeatRow(s, row);

        // Each seat has three series from 3s−2 to 3s, so seat 2 uses 4, 5 and 6 for result, mean
        // and SKO.
        const int first = 3 * s - 2;
        m_host.AddChartPoint(first, count, row.Result, kSeatColours[s - 1]);
        m_host.AddChartPoint(first + 1, count, row.Middle, kSeatColours[s - 1]);
        m_host.AddChartPoint(first + 2, count, row.SKO, kSeatColours[s - 1]);

        // The limit lines sit at the largest count among the result series 1, 4 and 7, which
        // already includes this reading. For example, counts 5, 3 and 0 place them at x 5.
        const int n = std::max(
            {m_host.ChartPointCount(1), m_host.ChartPointCount(4), m_host.ChartPointCount(7)});
        m_host.AddChartPoint(10, n, dop, kColorLimits);
        m_host.AddChartPoint(11, n, dopMin, kColorLimits);

        reading.judged = true;
        reading.outOfLimits = OutOfLimits(r, dop, dopMin);
        m_host.ShowReading(reading);
        return;
    }
    // A mode other than 1, 2 or 3 shows the value without a table row or a verdict.
    if (mode != kModeRegulation && mode != kModeVerification) {
        m_host.ShowReading(reading);
        return;
    }
    // Set for regulation and verification; the owner clears it at a start.
    ResultsReady = true;
    reading.tabled = true;
    reading.judged = true;
    reading.outOfLimits = OutOfLimits(r, dop, dopMin);
    m_host.ShowReading(reading);
    // Checked after ShowReading, so the value is shown before the point may change.
    if (mode == kModeVerification)
        PointDone();
}

void TMeasureStatistics::HandleEnergy(const QString &text)
{
    // An 'E' sets measure state 6 even when the reply carries no value.
    if (text.contains(u'E'))
        m_host.SetMeasureState(6);
    const QString value = EnergyValueText(text);
    if (value.isEmpty())
        return;
    TReading reading;
    reading.kind = TReading::Kind::Energy;
    reading.text = value;
    m_host.ShowReading(reading);
}

void TMeasureStatistics::PointDone()
{
    if (m_host.Mode() != kModeVerification)
        return;
    const int p = m_host.CurrentPoint();
    int n = 0;
    long double sum = 0;
    // Counts the used seats without errors and adds up their measurement counts.
    for (int s = 1; s <= kSeats; ++s) {
        if (!m_host.SeatUsed(s) || m_host.SeatError(s))
            continue;
        ++n;
        // When the point has no element, the seat still counts but adds nothing, so the average
        // stays 0.
        if (validElement(p))
            sum += PointResults[static_cast<std::size_t>(p)].Count[s - 1];
    }
    // The division is in long double, so averages are not truncated. For example, counts 3 and 4
    // against 4 required give 3.5 and the run waits. With no usable seats, the run moves on at
    // once.
    if (n != 0 && sum / n < m_host.CurrentCountMeasure())
        return;
    // Moves to the next point while one is enabled; otherwise the run ends.
    if (m_host.NextEnabled())
        m_host.ExecuteNext();
    else
        m_host.FinishTest();
}

} // namespace ostrev
