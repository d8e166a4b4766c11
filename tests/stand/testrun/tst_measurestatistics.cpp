// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversions.h"
#include "measurestatistics.h"
#include "standrules.h"
#include "stringgrid.h"
#include "testrunpresenter.h"

#include <QTest>
#include <algorithm>
#include <cmath>

using namespace ostrev;

namespace
{

// Records one AddChartPoint call so the tests can check the order of series, the coordinates and
// the colours.
struct ChartPoint {
    int series;
    long double x;
    long double y;
    TColor colour;
};

// A colour no verdict gives: a cell still showing it was never coloured.
constexpr TColor kUnset = 0x010203;

// The main window's run state, recorded, and the test run window's grids as
// the presenter draws the readings into them.
class FakeHost : public TMeasureHost
{
  public:
    // Mode 2 is the program run. The tests switch to 1 for the regulation cases and to 3 for
    // manual mode.
    int mode = 2;
    bool runActive = true;
    // used and error are indexed by seat - 1, so seats are numbered 1 to 3.
    bool used[3] = {true, true, true};
    bool error[3] = {false, false, false};
    // Index into the statistics' PointResults; the Fixture sizes that list to four.
    int point = 1;
    int countMeasure = 3;
    // Upper and lower limits for a reading's verdict; the comparisons include the limits
    // themselves.
    long double dop = 1;
    long double dopMin = -1;
    bool telemetry = false;
    // When this is false, a finished point calls FinishTest instead of ExecuteNext.
    bool nextEnabled = true;

    // -1 means SetMeasureState was never called.
    int measureState = -1;
    StringGrid gridTest, gridView;
    // Declared after the grids it draws into.
    TestRunPresenter presenter{gridTest, gridView};
    QList<TReading> readings;
    QList<QPair<int, TSeatRow>> seatRows;
    std::vector<ChartPoint> chart;
    int nextCalls = 0;
    int finishCalls = 0;

    int Mode() const override { return mode; }
    bool RunActive() const override { return runActive; }
    bool SeatUsed(int seat) const override { return used[seat - 1]; }
    bool SeatError(int seat) const override { return error[seat - 1]; }
    int CurrentPoint() const override { return point; }
    int CurrentCountMeasure() const override { return countMeasure; }
    long double Dop() const override { return dop; }
    long double DopMin() const override { return dopMin; }
    bool ErrorOnTelemetryInput() const override { return telemetry; }
    bool NextEnabled() const override { return nextEnabled; }

    void SetMeasureState(int state) override { measureState = state; }
    void ShowReading(const TReading &reading) override
    {
        readings.append(reading);
        presenter.show(reading);
    }
    void AppendSeatRow(int seat, const TSeatRow &row) override { seatRows.append({seat, row}); }
    void AddChartPoint(int series, long double x, long double y, TColor colour) override
    {
        chart.push_back({series, x, y, colour});
    }
    int ChartPointCount(int series) const override
    {
        return static_cast<int>(std::count_if(
            chart.begin(), chart.end(), [&](const ChartPoint &p) { return p.series == series; }));
    }
    void ExecuteNext() override { ++nextCalls; }
    void FinishTest() override { ++finishCalls; }

    // Paints every cell of both 10 × 5 grids with kUnset, so any colouring done by the statistics
    // or the presenter can be detected.
    FakeHost()
    {
        for (StringGrid *g : {&gridTest, &gridView}) {
            g->setSize(10, 5);
            for (int c = 0; c < g->columns(); ++c)
                for (int r = 0; r < g->rows(); ++r)
                    g->setColour(c, r, kUnset);
        }
    }
    static bool uncoloured(const StringGrid &g)
    {
        for (int c = 0; c < g.columns(); ++c)
            for (int r = 0; r < g.rows(); ++r)
                if (g.colour(c, r) != kUnset)
                    return false;
        return true;
    }
    // A grid counts as untouched only if it has no text and no colour other than kUnset.
    static bool untouched(const StringGrid &g)
    {
        for (int c = 0; c < g.columns(); ++c)
            for (int r = 0; r < g.rows(); ++r)
                if (!g.text(c, r).isEmpty())
                    return false;
        return uncoloured(g);
    }
};

struct Fixture {
    FakeHost host;
    // Declared after host because it keeps a reference to it.
    TMeasureStatistics stats{host};
    // Four results, indexes 0 to 3; a current point outside that range must be ignored.
    Fixture() { stats.SizeResults(4); }
    const TPointResult &at(int p) const { return stats.PointResults[static_cast<std::size_t>(p)]; }
};

} // namespace

class TstMeasureStatistics : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void emptyState();
    void statistics_data();
    void statistics();
    void negativeVarianceGivesZero();
    void verdictAtTheLimits_data();
    void verdictAtTheLimits();
    void seatReplies_data();
    void seatReplies();
    void seatMarkLaterWins();
    void pointDoneOnAverageCount();
    void pointDoneFinishesOnTheLastPoint();
    void onlyUsedSeatInErrorAdvancesAtOnce();
    void singleValueInVerification();
    void singleValueInRegulation_data();
    void singleValueInRegulation();
    void seatValueInRegulation();
    void manualSeatValueFeedsListAndChart();
    void manualSingleValue();
    void energy_data();
    void energy();
    void pointOutsideTheResultsIsIgnored();
};

void TstMeasureStatistics::emptyState()
{
    // A fresh result marks Result, Middle and SKO with -201 and starts its sums and counts at
    // zero.
    const TPointResult r;
    for (int i = 0; i < kSeats; ++i) {
        QCOMPARE(r.Result[i], -201.0L);
        QCOMPARE(r.Middle[i], -201.0L);
        QCOMPARE(r.SKO[i], -201.0L);
        QCOMPARE(r.Sum[i], 0.0L);
        QCOMPARE(r.SumSq[i], 0.0L);
        QCOMPARE(r.Count[i], 0);
    }
}

void TstMeasureStatistics::statistics_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<double>("middle");
    QTest::addColumn<double>("sko");
    // Population standard deviation: for 1, 2, 3 the mean is 2, the variance is 14/3 - 4 = 2/3,
    // and its square root is 0.8165.
    QTest::newRow("1 2 3, population form")
        << QStringList{"1", "2", "3"} << 2.0 << 0.816496580927726;
    QTest::newRow("single value") << QStringList{"-0.25"} << -0.25 << 0.0;
    // Mean 0, variance 0.25 - 0 = 0.25, standard deviation 0.5.
    QTest::newRow("symmetric") << QStringList{"-0.5", "0.5", "-0.5", "0.5"} << 0.0 << 0.5;
    QTest::newRow("errors of a meter")
        << QStringList{"0.12", "0.15", "0.09", "0.11"} << 0.1175 << 0.0216506350946110;
}

void TstMeasureStatistics::statistics()
{
    QFETCH(QStringList, values);
    QFETCH(double, middle);
    QFETCH(double, sko);
    TPointResult r;
    for (const QString &v : values)
        r.Add(2, TextToFloat(v));
    QCOMPARE(r.Count[1], values.size());
    // Result keeps the last value added.
    QCOMPARE(r.Result[1], TextToFloat(values.last()));
    QVERIFY2(std::fabs(r.Middle[1] - middle) < 1e-15L,
             qPrintable(QString::number(double(r.Middle[1]), 'g', 17)));
    QVERIFY2(std::fabs(r.SKO[1] - sko) < 1e-14L,
             qPrintable(QString::number(double(r.SKO[1]), 'g', 17)));
    QCOMPARE(r.Count[0], 0); // other seats untouched
    QCOMPARE(r.Middle[2], -201.0L);
}

void TstMeasureStatistics::negativeVarianceGivesZero()
{
    TPointResult r;
    for (int i = 0; i < 5; ++i)
        r.Add(1, TextToFloat("0.7"));
    // Five equal readings of 0.7 leave a variance a hair below zero.
    const long double var = r.SumSq[0] / r.Count[0] - r.Middle[0] * r.Middle[0];
    if (!(var < 0))
        QSKIP("this platform's long double rounds the series to a non-negative variance");
    // A negative variance yields an SKO of 0 rather than the square root of a negative number.
    QCOMPARE(r.SKO[0], 0.0L);
}

void TstMeasureStatistics::verdictAtTheLimits_data()
{
    QTest::addColumn<double>("dop");
    QTest::addColumn<double>("dopMin");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("out");
    // The limits are inclusive; only a value beyond them, such as 0.301 against 0.3, is marked
    // pink.
    QTest::newRow("at the upper limit") << 0.5 << -0.5 << "C1 0.5" << false;
    QTest::newRow("at the lower limit") << 0.5 << -0.5 << "C1 -0.5" << false;
    QTest::newRow("at a limit of 0.3") << 0.3 << -0.3 << "C1 0.3" << false;
    QTest::newRow("at a lower limit of -0.7") << 0.7 << -0.7 << "C1 -0.7" << false;
    QTest::newRow("above") << 0.3 << -0.3 << "C1 0.301" << true;
    QTest::newRow("below") << 0.3 << -0.3 << "C1 -0.301" << true;
    QTest::newRow("inside") << 1.0 << -1.0 << "C1 0" << false;
}

void TstMeasureStatistics::verdictAtTheLimits()
{
    QFETCH(double, dop);
    QFETCH(double, dopMin);
    QFETCH(QString, reply);
    QFETCH(bool, out);
    Fixture f;
    // Regulation mode, where a seat reply is judged at once.
    f.host.mode = 1;
    f.host.dop = dop;
    f.host.dopMin = dopMin;
    f.stats.HandleSeatValue(reply);
    const TColor want = out ? kColorPink : kColorWhite;
    // Seat 1 at point 1 is coloured in view cell (1, 1) and in test cell (0, 1).
    QCOMPARE(f.host.gridView.colour(1, 1), want);
    QCOMPARE(f.host.gridTest.colour(0, 1), want);
}

void TstMeasureStatistics::seatReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("seat"); // 0: ignored
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("seat3Used");
    QTest::newRow("seat 1") << "C1 0.123" << true << 1 << "0.123" << true;
    // Blanks anywhere after the mark are dropped, so "- 1. 5 " reads as -1.5.
    QTest::newRow("seat 3, blanks inside") << "C3 - 1. 5 " << true << 3 << "-1.5" << true;
    QTest::newRow("seat 2, no blank after the mark") << "C2-0.02" << true << 2 << "-0.02" << true;
    // A single character that is not part of a number rejects the whole reply.
    QTest::newRow("foreign character rejects the reply") << "C2 0.5%" << true << 0 << "" << true;
    QTest::newRow("second mark in the value part rejects it")
        << "C1C2 0.5" << true << 0 << "" << true;
    QTest::newRow("no seat mark") << " 0.5" << true << 0 << "" << true;
    // A mark with nothing after it is rejected, as are replies for an unused seat or arriving when
    // no run is active.
    QTest::newRow("mark only") << "C1  " << true << 0 << "" << true;
    QTest::newRow("seat not used") << "C3 0.5" << true << 0 << "" << false;
    QTest::newRow("no run active") << "C1 0.5" << false << 0 << "" << true;
}

void TstMeasureStatistics::seatReplies()
{
    QFETCH(QString, reply);
    QFETCH(bool, active);
    QFETCH(int, seat);
    QFETCH(QString, shown);
    Fixture f;
    f.host.mode = 1;
    f.host.runActive = active;
    QFETCH(bool, seat3Used);
    f.host.used[2] = seat3Used;
    f.stats.HandleSeatValue(reply);
    // Only the accepted seat is counted at point 1 and shown in test grid column seat - 1, row 1.
    for (int s = 1; s <= 3; ++s) {
        QCOMPARE(f.at(1).Count[s - 1], s == seat ? 1 : 0);
        QCOMPARE(f.host.gridTest.text(s - 1, 1), s == seat ? shown : QString());
    }
    if (seat != 0)
        QCOMPARE(f.at(1).Result[seat - 1], TextToFloat(shown));
    // ResultsReady is set exactly when a reply is accepted.
    QCOMPARE(f.stats.ResultsReady, seat != 0);
}

void TstMeasureStatistics::seatMarkLaterWins()
{
    // HighestSeat returns the largest seat number marked, whatever the order of the marks;
    // LowestSeat returns the smallest. Both return 0 when no mark is present.
    QCOMPARE(SeatOfReply(u"C1 C2", SeatMarks::HighestSeat), 2);
    QCOMPARE(SeatOfReply(u"C3 C1", SeatMarks::HighestSeat), 3);
    QCOMPARE(SeatOfReply(u"C2", SeatMarks::HighestSeat), 2);
    QCOMPARE(SeatOfReply(u"0.5", SeatMarks::HighestSeat), 0);
    // An error reply goes the other way.
    QCOMPARE(SeatOfReply(u"ERR1 C3 C1", SeatMarks::LowestSeat), 1);
    QCOMPARE(SeatOfReply(u"ERR1 C3 C2", SeatMarks::LowestSeat), 2);
    QCOMPARE(SeatOfReply(u"ERR1", SeatMarks::LowestSeat), 0);
}

void TstMeasureStatistics::pointDoneOnAverageCount()
{
    Fixture f;
    // Seats 1 and 2 are in use; the point ends when their average count reaches countMeasure,
    // which is 3.
    f.host.used[2] = false;
    for (const char *r : {"C1 0.1", "C1 0.2", "C1 0.3", "C2 0.1", "C2 0.2"})
        f.stats.HandleSeatValue(r);
    QCOMPARE(f.host.nextCalls, 0); // (3 + 2) / 2 = 2.5 < 3
    // (3 + 3) / 2 = 3 reaches the count, so the run advances.
    f.stats.HandleSeatValue("C2 0.3");
    QCOMPARE(f.host.nextCalls, 1);
    QCOMPARE(f.host.finishCalls, 0);
    QVERIFY(f.stats.ResultsReady);
    // Seat 2 fills view columns 4 to 6: the last value 0.3, the mean 0.2, and the standard
    // deviation √(0.14 / 3 - 0.04) = 0.0816, shown with three decimals.
    QCOMPARE(f.host.gridView.text(4, 1), "0.300");
    QCOMPARE(f.host.gridView.text(5, 1), "0.200");
    QCOMPARE(f.host.gridView.text(6, 1), "0.082");
}

void TstMeasureStatistics::pointDoneFinishesOnTheLastPoint()
{
    Fixture f;
    // On the last point a finished count calls FinishTest rather than ExecuteNext.
    f.host.nextEnabled = false;
    f.host.countMeasure = 1;
    f.host.used[1] = f.host.used[2] = false;
    f.stats.HandleSeatValue("C1 0.1");
    QCOMPARE(f.host.nextCalls, 0);
    QCOMPARE(f.host.finishCalls, 1);
}

void TstMeasureStatistics::onlyUsedSeatInErrorAdvancesAtOnce()
{
    Fixture f;
    f.host.used[1] = f.host.used[2] = false;
    // The only used seat is in error, so the point ends after one reading despite a count of 10.
    f.host.error[0] = true;
    f.host.countMeasure = 10;
    f.stats.HandleSeatValue("C1 0.1");
    QCOMPARE(f.host.nextCalls, 1);

    // The same check as the error handling runs it: no error-free used seat.
    f.stats.PointDone();
    QCOMPARE(f.host.nextCalls, 2);

    // Outside verification it never advances.
    f.host.mode = 1;
    // In mode 1 PointDone leaves the point as it is.
    f.stats.PointDone();
    QCOMPARE(f.host.nextCalls, 2);
}

void TstMeasureStatistics::singleValueInVerification()
{
    Fixture f;
    f.host.point = 2;
    // The blanks are trimmed. The value is booked for seat 1 at the current point, shown as
    // received in test cell (1, 0), and the view grid is left alone.
    f.stats.HandleSingleValue(" 12.5 ");
    QCOMPARE(f.at(2).Count[0], 1);
    QCOMPARE(f.at(2).Result[0], 12.5L);
    QCOMPARE(f.host.gridTest.text(1, 0), "12.5");
    QVERIFY(FakeHost::untouched(f.host.gridView));
    QVERIFY(FakeHost::uncoloured(f.host.gridView));
    QVERIFY(!f.stats.ResultsReady);
    QCOMPARE(f.host.nextCalls, 0);
}

void TstMeasureStatistics::singleValueInRegulation_data()
{
    QTest::addColumn<bool>("telemetry");
    QTest::addColumn<TColor>("colour");
    QTest::newRow("judged on the telemetry input") << true << kColorPink;
    QTest::newRow("otherwise white") << false << kColorWhite;
}

void TstMeasureStatistics::singleValueInRegulation()
{
    QFETCH(bool, telemetry);
    QFETCH(TColor, colour);
    Fixture f;
    f.host.mode = 1;
    f.host.point = 3;
    f.host.telemetry = telemetry;
    // In regulation the view grid's row for point 3 shows the last value, the mean and the
    // standard deviation of 1.5 and 2.5.
    f.stats.HandleSingleValue("1.5");
    f.stats.HandleSingleValue("2.5");
    QCOMPARE(f.host.gridView.text(1, 3), "2.500");
    QCOMPARE(f.host.gridView.text(2, 3), "2.000");
    QCOMPARE(f.host.gridView.text(3, 3), "0.500");
    // With telemetry on, 2.5 lies beyond the limit of 1 and turns pink; otherwise the single value
    // stays white.
    QCOMPARE(f.host.gridView.colour(1, 3), colour);
    QCOMPARE(f.host.gridTest.colour(1, 0), colour);
    QVERIFY(!f.stats.ResultsReady);
}

void TstMeasureStatistics::seatValueInRegulation()
{
    Fixture f;
    f.host.mode = 1;
    f.host.point = 2;
    // Seat 3 fills view columns 7 to 9. One reading has a standard deviation of 0, and 1.25 is
    // above the limit of 1.
    f.stats.HandleSeatValue("C3 1.25");
    QVERIFY(f.stats.ResultsReady);
    QCOMPARE(f.host.gridView.text(7, 2), "1.250");
    QCOMPARE(f.host.gridView.text(8, 2), "1.250");
    QCOMPARE(f.host.gridView.text(9, 2), "0.000");
    QCOMPARE(f.host.gridView.colour(7, 2), kColorPink);
    QCOMPARE(f.host.gridTest.colour(2, 1), kColorPink);
    QCOMPARE(f.host.nextCalls, 0); // regulation never advances by itself
}

void TstMeasureStatistics::manualSeatValueFeedsListAndChart()
{
    Fixture f;
    f.host.mode = 3;
    f.host.point = 2; // manual mode books on element 0 whatever the grid shows
    f.host.dop = 0.5;
    f.host.dopMin = -0.5;
    f.stats.HandleSeatValue("C1 0.1");
    // Seat 2 receives two readings and seat 1 one; all of them go to element 0.
    f.stats.HandleSeatValue("C2 0.0125");
    f.stats.HandleSeatValue("C2 0.6");

    QCOMPARE(f.at(0).Count[1], 2);
    QCOMPARE(f.at(2).Count[1], 0);
    QVERIFY(!f.stats.ResultsReady);
    QVERIFY(FakeHost::untouched(f.host.gridView));

    // Each reading adds one row for its seat. Index counts per seat, so seat 2's first row has
    // Index 1.
    QCOMPARE(f.host.seatRows.size(), 3);
    const TSeatRow first = f.host.seatRows[1].second;
    QCOMPARE(f.host.seatRows[1].first, 2);
    QCOMPARE(first.Index, 1);
    QCOMPARE(first.Result, 0.012L); // rounded to 3 decimals, half to even
    QCOMPARE(*first.Max, 0.5L);
    QCOMPARE(*first.Min, -0.5L);

    // Seat 2 goes to series 4..6 in its colour; the limit lines follow the
    // longest of the three result series.
    std::vector<int> series;
    for (const ChartPoint &p : f.host.chart)
        series.push_back(p.series);
    // Each reading adds its seat's three series and then the two limit lines, series 10 and 11.
    QCOMPARE(series, (std::vector<int>{1, 2, 3, 10, 11, 4, 5, 6, 10, 11, 4, 5, 6, 10, 11}));
    // Element 10 is series 4 of seat 2's second reading, drawn at x = 2.
    const ChartPoint &r = f.host.chart[10];
    QCOMPARE(r.x, 2.0L);
    QCOMPARE(r.y, 0.6L);
    QCOMPARE(r.colour, kColorSeat2);
    // Element 13 is the upper limit line that follows that reading, at the dop value of 0.5.
    const ChartPoint &limit = f.host.chart[13];
    QCOMPARE(limit.x, 2.0L);
    QCOMPARE(limit.y, 0.5L);
    QCOMPARE(limit.colour, kColorLimits);

    // Seat 2's last value, 0.6, is above 0.5, so it is pink; seat 1's 0.1 is white.
    QCOMPARE(f.host.gridTest.colour(1, 1), kColorPink);
    QCOMPARE(f.host.gridTest.colour(0, 1), kColorWhite);
}

void TstMeasureStatistics::manualSingleValue()
{
    Fixture f;
    // Manual mode needs only element 0, so a current point of 5 still books.
    f.stats.SizeResults(1);
    f.host.mode = 3;
    f.host.point = 5;
    f.stats.HandleSingleValue("100.0004");
    QCOMPARE(f.at(0).Count[0], 1);
    QCOMPARE(f.host.seatRows.size(), 1);
    QCOMPARE(f.host.seatRows[0].first, 1);
    // 100.0004 is rounded to three decimals, giving 100. A single value carries no limits, and it
    // draws three points without limit lines.
    QCOMPARE(f.host.seatRows[0].second.Result, 100.0L);
    QVERIFY(!f.host.seatRows[0].second.Max);
    QCOMPARE(f.host.chart.size(), std::size_t(3));
    QCOMPARE(f.host.chart[0].colour, kColorSeat1);
    QVERIFY(FakeHost::uncoloured(f.host.gridTest));

    // Single values belong to seat 1; once that seat is unused, they are dropped.
    f.host.used[0] = false; // single values belong to seat 1
    f.stats.HandleSingleValue("1");
    QCOMPARE(f.at(0).Count[0], 1);
}

void TstMeasureStatistics::energy_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("shown"); // empty: nothing shown
    QTest::addColumn<int>("state");     // -1: unchanged
    QTest::newRow("value") << "12.345"
                           << "12.345" << -1;
    // A leading point is dropped along with other characters that do not belong to a number, so
    // ".5" shows as "5".
    QTest::newRow("leading point dropped") << ".5"
                                           << "5" << -1;
    QTest::newRow("foreign characters dropped") << "W 1.5 h"
                                                << "1.5" << -1;
    // A reply starting with E sets measure state 6 and still shows any value that follows it.
    QTest::newRow("end of output") << "E 0.100"
                                   << "0.100" << 6;
    QTest::newRow("end mark alone") << "E"
                                    << "" << 6;
}

void TstMeasureStatistics::energy()
{
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    QFETCH(int, state);
    Fixture f;
    f.stats.HandleEnergy(reply);
    QCOMPARE(f.host.gridTest.text(1, 0), shown);
    QCOMPARE(f.host.measureState, state);
    // Energy replies are never booked into the point results.
    QCOMPARE(f.at(1).Count[0], 0);
}

void TstMeasureStatistics::pointOutsideTheResultsIsIgnored()
{
    Fixture f;
    // Point 9 lies beyond the four results, so nothing is booked.
    f.host.point = 9;
    f.stats.HandleSeatValue("C1 0.5");
    f.stats.HandleSingleValue("0.5");
    for (const TPointResult &r : f.stats.PointResults)
        QCOMPARE(r.Count[0], 0);
    // The seat reply is still shown in the test grid even though no result was booked.
    QCOMPARE(f.host.gridTest.text(0, 1), "0.5");
}

QTEST_GUILESS_MAIN(TstMeasureStatistics)
#include "tst_measurestatistics.moc"
