// SPDX-License-Identifier: GPL-3.0-or-later
// Measured values from the stand's replies: running statistics per point and
// seat, limit verdicts, the point completion check of a verification.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace ostrev
{

// 24-bit colour with red in the low byte, as the grids and charts take it.
using TColor = quint32;
inline constexpr TColor kColorWhite = 0xFFFFFF;
inline constexpr TColor kColorPink = 0xD7D7FF; // a value outside its limits
inline constexpr TColor kColorSeat1 = 0x0000FF;
inline constexpr TColor kColorSeat2 = 0xFF0000;
inline constexpr TColor kColorSeat3 = 0x008000;
inline constexpr TColor kColorLimits = 0x000000;

inline constexpr int kSeats = 3;
// A seat without any value yet.
inline constexpr long double kNoValue = -201;

// Statistics of one test point. Every array holds the seats 1..3 at the
// indexes 0..2. Kept in long double: the 80-bit extended type on x86, so
// sums of squares keep the precision the stand's software always had.
struct TPointResult {
    std::array<long double, kSeats> Result;
    std::array<long double, kSeats> Middle;
    std::array<long double, kSeats> SKO;
    std::array<long double, kSeats> Sum;
    std::array<long double, kSeats> SumSq;
    std::array<qint32, kSeats> Count;

    TPointResult() { Clear(); }
    void Clear();
    // Adds value v for seat 1..3: last value, sum, sum of squares, count,
    // mean, population standard deviation (0 when rounding makes the
    // variance negative).
    void Add(int seat, long double v);
};

// Out of limits when the last reading is above `dop` or below `dopMin`; the
// limits are within. The verdict shown while a run goes on (see
// archive::readingOutOfLimits beside the stored one).
bool OutOfLimits(long double r, long double dop, long double dopMin);
TColor VerdictColour(long double r, long double dop, long double dopMin);

// One row of a seat's result list (RXchan1..3).
struct TSeatRow {
    int Index = 0;
    long double Result = 0;
    long double Middle = 0;
    long double SKO = 0;
    std::optional<long double> Max; // per-seat measurements carry the limits
    std::optional<long double> Min;
};

// One value the stand reported and what the statistics made of it. The
// value's text is shown as the stand sent it; the statistics are kept in
// long double from the one conversion of that text.
struct TReading {
    enum class Kind {
        Single, // power, telemetry input or calibrator: one value of the installation
        Seat,   // a value of one meter's seat
        Energy  // an energy output reading, shown only
    };
    Kind kind = Kind::Single;
    int seat = 1;  // 1..3
    int point = 0; // the element of the results: the point's number, 0 in manual mode
    QString text;
    bool kept = false;   // statistics taken: the point has results to keep it in
    bool tabled = false; // regulation or verification: shown in the points table
    bool judged = false; // a verdict applies to the value
    bool outOfLimits = false;
    long double last = 0;
    long double mean = 0;
    long double sko = 0;
};

// Everything the reply handling reads from or does to the rest of the
// program: the main window's run state and the test run window's grids,
// chart and actions. Seats are 1..3.
class TMeasureHost
{
  public:
    virtual ~TMeasureHost() = default;

    virtual int Mode() const = 0;       // 1 regulation, 2 verification, 3 manual
    virtual bool RunActive() const = 0; // the stop action is enabled
    virtual bool SeatUsed(int seat) const = 0;
    virtual bool SeatError(int seat) const = 0;
    virtual int CurrentPoint() const = 0;        // PNumPoint of the current point
    virtual int CurrentCountMeasure() const = 0; // PCountMeasure of the current point
    virtual long double Dop() const = 0;         // limits of the running point, %
    virtual long double DopMin() const = 0;
    virtual bool ErrorOnTelemetryInput() const = 0; // error mode on "Ручной (канал 1)"
    virtual bool NextEnabled() const = 0;           // ANext is enabled

    virtual void SetMeasureState(int state) = 0;
    // Each value taken, once its statistics are up to date and before the
    // run may move on to the next point.
    virtual void ShowReading(const TReading &reading) = 0;
    virtual void AppendSeatRow(int seat, const TSeatRow &row) = 0;
    virtual void AddChartPoint(int series, long double x, long double y, TColor colour) = 0;
    virtual int ChartPointCount(int series) const = 0;
    virtual void ExecuteNext() = 0; // ANext
    virtual void FinishTest() = 0;
};

// The reply handlers of the measurement modes and the statistics they keep.
// The owner sizes PointResults (one element per buffered point plus element
// 0, or element 0 alone in manual mode) and clears ResultsReady at a start.
class TMeasureStatistics
{
  public:
    explicit TMeasureStatistics(TMeasureHost &host) : m_host(host) {}

    std::vector<TPointResult> PointResults;
    bool ResultsReady = false;

    // `elements` records, all empty.
    void SizeResults(int elements);
    void ClearResults();
    void ClearPointResult(int point);

    // Called by the link's reply dispatch by the confirmed measurement
    // state: single value (power, telemetry input, calibrator after its first
    // character), per-seat value, energy output.
    void HandleSingleValue(const QString &text);
    void HandleSeatValue(const QString &text);
    void HandleEnergy(const QString &text);

    // Verification: advances (ANext, or FinishTest on the last point) when no
    // used seat is free of errors, or when the error-free used seats have on
    // average the point's number of measurements.
    void PointDone();

    // The value of a reply: blanks skipped, anything else but "-", "." and
    // digits rejects the whole reply (nullopt).
    static std::optional<QString> StrictValueText(const QString &text);
    // The value of an energy reply: foreign characters dropped, a leading
    // "." dropped.
    static QString EnergyValueText(const QString &text);

  private:
    int resultElement() const;
    bool validElement(int p) const;

    TMeasureHost &m_host;
};

} // namespace ostrev
