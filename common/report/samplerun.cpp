// SPDX-License-Identifier: GPL-3.0-or-later
#include "samplerun.h"

#include "datasetfields.h"

#include <cmath>

namespace ostrev::report
{

namespace
{
// Rounds to three decimals so stored values compare exactly in tests: 0.2091 * 1000 = 209.1, which
// rounds to 209, giving 0.209.
double round3(double v)
{
    return std::nearbyint(v * 1000) / 1000;
}
} // namespace

// The seat number follows a fixed prefix, and seat * 37 mod 100, zero-padded to two digits, comes
// last. Seat 1 gives "0108137". Seat 3 gives "0108311", because 111 mod 100 = 11.
QString sampleSerial(int seat)
{
    return QStringLiteral("0108%1%2").arg(seat).arg(seat * 37 % 100, 2, 10, QChar(u'0'));
}
// Odd seats pass (1) and even seats fail (2), so the default two seats show one of each verdict.
int sampleTotal(int seat)
{
    return seat % 2 == 1 ? 1 : 2;
}
// Odd points are positive and even points negative, with the size growing with the seat. Seat 2,
// point 3 gives 0.2 + 0.009 = 0.209. Seat 2, point 4 gives -(0.2 + 0.012) = -0.212.
double sampleMeasure(int seat, int point)
{
    return round3((point % 2 ? 1 : -1) * (seat * 0.1 + point * 0.003));
}
// Grows with the seat and cycles over seven points. Seat 2, point 2 gives 0.002 + 0.001 = 0.003;
// point 9 gives the same, since 9 mod 7 = 2.
double sampleSko(int seat, int point)
{
    return round3(0.001 * seat + 0.0005 * (point % 7));
}
// Cycles by point mod 3: point 1 gives 100, point 2 gives 80, and point 3 gives 115.
int samplePercentU(int point)
{
    return point % 3 == 0 ? 115 : point % 3 == 1 ? 100 : 80;
}
// Indexed by point mod 7, so point 6 gives 2.5 and point 7 wraps to index 0, giving 5.
double samplePercentI(int point)
{
    static const double kCurrents[] = {5, 10, 20, 50, 100, 120, 2.5};
    return kCurrents[point % 7];
}
// Five factors indexed by point mod 5; point 1 gives "0.5 L" and point 5 wraps to "1".
QString samplePowerFactor(int point)
{
    static const char *const kFactors[] = {"1", "0.5 L", "0.8 C", "0.25 L", "-1"};
    return QString::fromLatin1(kFactors[point % 5]);
}
// point mod 4 times 5, plus 10: point 1 gives 15, point 3 gives 25, and point 4 gives 10.
int sampleTime(int point)
{
    return 10 + point % 4 * 5;
}
// Odd points get 1.5 and even points 2. sampleMin negates it, so every limit pair is symmetric
// about zero.
double sampleMax(int point)
{
    return point % 2 ? 1.5 : 2;
}
double sampleMin(int point)
{
    return -sampleMax(point);
}

// Builds three linked sets: one tip row, one position row per seat, and one result row per seat
// and point. Each position row has PSecIndex 1, the tip's PIndex. Each result row has PSecIndex
// equal to its seat's position PIndex.
SampleRun makeSampleRun(const SampleRunOptions &o)
{
    SampleRun run;
    run.tip = std::make_unique<MemoryDataSet>(kFRTip, frTipFields());
    run.position = std::make_unique<MemoryDataSet>(kFRPosition, frPositionFields());
    run.result = std::make_unique<MemoryDataSet>(kFRResult, frResultFields());
    run.position->setMasterLink(run.tip.get(), "PIndex", "PSecIndex");
    run.result->setMasterLink(run.position.get(), "PIndex", "PSecIndex");

    run.tip->addRow({{"PIndex", 1},
                     {"PDate", o.date},
                     {"PPointerTip", 3},
                     {"PPointerTest", 2},
                     {"PTip", QStringLiteral("СЕ 301")},
                     {"PIdentificator", QStringLiteral("R33 145-JAZ")},
                     {"PMaker", QStringLiteral("Энергомера")},
                     {"PClassT", 1.0},
                     {"PUnom", 230.0},
                     {"PInom", 5.0},
                     {"PReductRate", 1600.0},
                     {"PIdentReductRate", 1u},
                     {"PIdentReductRateS", QStringLiteral("оборот/кВт(кВар)*час")},
                     {"PPhase", 3u},
                     {"PPhaseS", QStringLiteral("3Ф4П")},
                     {"PEnergy", 1u},
                     {"PEnergyS", QStringLiteral("Активная")},
                     {"PImax", 60.0}});
    // Result keys run on across all seats, so 2 seats with 5 points get keys 1 to 10. The seat a
    // result belongs to goes in PSecIndex instead.
    int resultKey = 1;
    for (int s = 1; s <= o.seats; ++s) {
        const int total = sampleTotal(s);
        run.position->addRow(
            {{"PIndex", s},
             {"PSecIndex", 1},
             {"PPositionCH", s},
             {"PNumber", sampleSerial(s)},
             {"PTotal", static_cast<uint>(total)},
             {"PTotalS", total == 1 ? QStringLiteral("Годен") : QStringLiteral("Не годен")}});
        for (int p = 1; p <= o.points; ++p) {
            // Points divisible by four switch phases B and C off for both voltage and current.
            // Phase A current is off only where point mod 4 is 2 (points 2, 6, 10).
            const bool three = p % 4 != 0;
            run.result->addRow({{"PIndex", resultKey++},
                                {"PSecIndex", s},
                                {"PPointNumber", p},
                                {"PPersentU", samplePercentU(p)},
                                {"PPhaseUA", true},
                                {"PPhaseUB", three},
                                {"PPhaseUC", three},
                                {"PPersentI", samplePercentI(p)},
                                {"PPhaseIA", p % 4 != 2},
                                {"PPhaseIB", three},
                                {"PPhaseIC", three},
                                {"PKM", samplePowerFactor(p)},
                                {"PMeasure", sampleMeasure(s, p)},
                                {"PSKOMeasure", sampleSko(s, p)},
                                {"PMeasureMax", sampleMax(p)},
                                {"PMeasureMin", sampleMin(p)},
                                {"PCountMeasure", 5},
                                {"PAngle", 0},
                                {"PTimeS", sampleTime(p)}});
        }
    }
    return run;
}

} // namespace ostrev::report
