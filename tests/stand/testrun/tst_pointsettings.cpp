// SPDX-License-Identifier: GPL-3.0-or-later
#include "pointsequences.h"
#include "pointsettings.h"

#include <QTest>
#include <algorithm>

using namespace ostrev;

namespace
{

// Every phase flag is cleared, so each phaseBytes row switches on only the phases it names.
THandRow allOff()
{
    THandRow h;
    h.PPhaseUA = h.PPhaseUB = h.PPhaseUC = h.PPhaseIA = h.PPhaseIB = h.PPhaseIC = false;
    return h;
}

TTestPointRow pointAllOff()
{
    TTestPointRow p;
    p.PPhaseUA = p.PPhaseUB = p.PPhaseUC = p.PPhaseIA = p.PPhaseIB = p.PPhaseIC = false;
    return p;
}

} // namespace

class TstPointSettings : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void phaseBytes_data();
    void phaseBytes();
    void pointAngle_data();
    void pointAngle();
    void meterConstant_data();
    void meterConstant();
    void handVoltagePercentRounding_data();
    void handVoltagePercentRounding();
    void fictiveAllowed_data();
    void fictiveAllowed();
    void workedExampleFromTheManualPanel();
    void fromPoint();
};

// Each field must land on its own bit, in both rows.
void TstPointSettings::phaseBytes_data()
{
    QTest::addColumn<int>("phase"); // 0 UA .. 5 IC, -1 none, 6 all
    QTest::addColumn<int>("expected");
    // Bit 7 stays set, and each phase that is on clears its own bit: UA bit 0 (0xBE), UB bit 1, UC
    // bit 2, IA bit 3, IB bit 4, IC bit 5. With all six on, only 0x80 is left.
    QTest::newRow("none") << -1 << 0xBF;
    QTest::newRow("UA") << 0 << 0xBE;
    QTest::newRow("UB") << 1 << 0xBD;
    QTest::newRow("UC") << 2 << 0xBB;
    QTest::newRow("IA") << 3 << 0xB7;
    QTest::newRow("IB") << 4 << 0xAF;
    QTest::newRow("IC") << 5 << 0x9F;
    QTest::newRow("all") << 6 << 0x80;
}

void TstPointSettings::phaseBytes()
{
    QFETCH(int, phase);
    QFETCH(int, expected);
    THandRow h = allOff();
    TTestPointRow p = pointAllOff();
    // The pointers are indexed by phase number, so one loop sets the same flags in both row types.
    bool *hand[] = {&h.PPhaseUA, &h.PPhaseUB, &h.PPhaseUC, &h.PPhaseIA, &h.PPhaseIB, &h.PPhaseIC};
    bool *point[] = {&p.PPhaseUA, &p.PPhaseUB, &p.PPhaseUC, &p.PPhaseIA, &p.PPhaseIB, &p.PPhaseIC};
    for (int i = 0; i < 6; ++i) {
        *hand[i] = (i == phase || phase == 6);
        *point[i] = (i == phase || phase == 6);
    }
    QCOMPARE(int(HandPhaseByte(h)), expected);
    QCOMPARE(int(PointPhaseByte(p)), expected);
    // Both builders, given empty type and wiring, must carry the same byte into PhaseMask.
    QCOMPARE(int(BuildFromHand(h, {}, {}).PhaseMask), expected);
    QCOMPARE(int(BuildFromPoint(p, {}, {}, {}).PhaseMask), expected);
}

void TstPointSettings::pointAngle_data()
{
    QTest::addColumn<double>("km");
    QTest::addColumn<int>("lc");
    QTest::addColumn<double>("degrees");
    // 0.5 L gives acos 0.5 = 60°, and 0.5 C gives its mirror 360 − 60 = 300. For negative factors
    // the codes swap sides, so −0.5 C gives 120 and −0.5 L gives 240.
    QTest::newRow("0.5 L") << 0.5 << 1 << 60.0;
    QTest::newRow("0.5 C") << 0.5 << 2 << 300.0;
    QTest::newRow("-0.5 C") << -0.5 << 2 << 120.0;
    QTest::newRow("-0.5 L") << -0.5 << 1 << 240.0;
    QTest::newRow("0 L") << 0.0 << 1 << 90.0;
    QTest::newRow("1") << 1.0 << 0 << 0.0;
    QTest::newRow("-1") << -1.0 << 0 << 180.0;
    // No angle defined: the nearest end of -1..1, and "L" for a missing code.
    QTest::newRow("1.2") << 1.2 << 1 << 0.0;
    QTest::newRow("-1.2") << -1.2 << 2 << 180.0;
    // Load codes 0 and 7 both give the same angle as L.
    QTest::newRow("0.5 without load code") << 0.5 << 0 << 60.0;
    QTest::newRow("-0.5 with code 7") << -0.5 << 7 << 240.0;
}

void TstPointSettings::pointAngle()
{
    QFETCH(double, km);
    QFETCH(int, lc);
    QFETCH(double, degrees);
    TTestPointRow p;
    p.PKM = km;
    p.PLC = lc;
    const double got = PointAngle(p);
    // The angle is compared within 1e-9 because it comes out of floating-point trigonometry. On
    // failure it prints at 17 digits.
    QVERIFY2(qAbs(got - degrees) < 1e-9, qPrintable(QString::number(got, 'g', 17)));
}

void TstPointSettings::meterConstant_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("sent");
    // For units 1 and 0 the rate is divided by 1000: 1600 gives 1.6 and 500 gives 0.5. Unit 2
    // gives 1000 / 0.625 = 1600. Unit 3 maps 2250 to 1600000. A zero rate with unit 2 is sent as 0
    // rather than divided into.
    QTest::newRow("imp/kWh") << 1600.0 << 1 << "1.6=";
    QTest::newRow("kWh/imp") << 0.625 << 2 << "1600=";
    QTest::newRow("Ws/imp") << 2250.0 << 3 << "1600000=";
    QTest::newRow("unknown unit keeps the quotient") << 500.0 << 0 << "0.5=";
    QTest::newRow("zero constant is sent as 0") << 0.0 << 2 << "0=";
}

void TstPointSettings::meterConstant()
{
    QFETCH(double, rate);
    QFETCH(int, unit);
    QFETCH(QString, sent);
    TMeterTypeValues type;
    type.PReductRate = rate;
    type.PIdentReductRate = unit;
    TLastSent last;
    // A default hand row is enough here, because only the meter type feeds the constant.
    const TSequence seq = StartError(BuildFromHand(THandRow{}, type, {}), last, false);
    // The constant goes out right after the error tail's "=" to field C.
    const auto it = std::find(seq.Trans.begin(), seq.Trans.end(), TTrans{"mode", "CE"});
    QVERIFY(it - seq.Trans.begin() >= 2);
    // Two transactions before "mode|CE" lies the constant, since the time entry sits between them.
    QCOMPARE(*(it - 2), (TTrans{sent, "T"}));
}

void TstPointSettings::handVoltagePercentRounding_data()
{
    QTest::addColumn<double>("typed");
    QTest::addColumn<QString>("sent");
    // The percent is rounded half to even: 57.5 becomes 58, 56.5 becomes 56 and 0.5 becomes 0.
    QTest::newRow("57.5 up to even") << 57.5 << "58=";
    QTest::newRow("56.5 down to even") << 56.5 << "56=";
    QTest::newRow("99.6") << 99.6 << "100=";
    QTest::newRow("0.5") << 0.5 << "0=";
}

void TstPointSettings::handVoltagePercentRounding()
{
    QFETCH(double, typed);
    QFETCH(QString, sent);
    THandRow h;
    h.PPerU = typed;
    TLastSent last;
    const TSequence seq = SendFullSetup(BuildFromHand(h, {}, {}), last, false);
    // The voltage percent is the command answered "pause3000" in the full setup.
    const auto it = std::find_if(seq.Trans.begin(), seq.Trans.end(),
                                 [](const TTrans &t) { return t.Answer == "pause3000"; });
    QVERIFY(it != seq.Trans.end());
    QCOMPARE(it->Command, sent);
}

void TstPointSettings::fictiveAllowed_data()
{
    QTest::addColumn<bool>("ia");
    QTest::addColumn<bool>("ic");
    QTest::addColumn<bool>("reactive");
    QTest::addColumn<bool>("fourWire");
    QTest::addColumn<bool>("allowed");
    // Fictive is allowed only when exactly one of Ia and Ic is on and the stand is neither
    // reactive nor four-wire.
    QTest::newRow("Ia only") << true << false << false << false << true;
    QTest::newRow("Ic only") << false << true << false << false << true;
    QTest::newRow("both") << true << true << false << false << false;
    QTest::newRow("neither") << false << false << false << false << false;
    QTest::newRow("reactive") << true << false << true << false << false;
    QTest::newRow("four-wire") << false << true << false << true << false;
}

void TstPointSettings::fictiveAllowed()
{
    QFETCH(bool, ia);
    QFETCH(bool, ic);
    QFETCH(bool, reactive);
    QFETCH(bool, fourWire);
    QFETCH(bool, allowed);
    const TStandWiring wiring{reactive, fourWire};
    THandRow h;
    h.PPhaseIA = ia;
    h.PPhaseIC = ic;
    // Ib is opposite to Ia here but equal to it in the point row, so across the rows both Ib
    // states meet both builders.
    h.PPhaseIB = !ia; // Ib does not matter
    TTestPointRow p;
    p.PPhaseIA = ia;
    p.PPhaseIC = ic;
    p.PPhaseIB = ia;
    QCOMPARE(BuildFromHand(h, {}, wiring).FictiveAllowed, allowed);
    QCOMPARE(BuildFromPoint(p, {}, {}, wiring).FictiveAllowed, allowed);
}

void TstPointSettings::workedExampleFromTheManualPanel()
{
    THandRow h;
    // These values match example() in the sequence test. Rate 1600 with unit 1 gives the constant
    // 1.6.
    h.PVoltage = 220;
    h.PPerU = 100;
    h.PTok = 5;
    h.PPerI = 10;
    h.PKM = 0.5;
    h.PLC = 1;
    h.PFreq = 50;
    h.PTimeS = 10;
    TMeterTypeValues type;
    type.PReductRate = 1600;
    type.PIdentReductRate = 1;
    TLastSent last;
    const TSequence seq = StartError(BuildFromHand(h, type, {}), last, false);
    const std::vector<TTrans> want = {{">", "U"},      {PhaseCommand(0x80), "go"},
                                      {"F", "F"},      {"50=", "U"},
                                      {"220=", "UP"},  {"100=", "pause3000"},
                                      {"@", "pause"},  {"5=", "IP"},
                                      {"10=", "LI"},   {"C", "C"},
                                      {"0.5=I=", "T"}, {"=", "go"},
                                      {"=", "C"},      {"1.6=", "T"},
                                      {"10=", "go"},   {"mode", "CE"}};
    QCOMPARE(seq.Trans, want);
}

void TstPointSettings::fromPoint()
{
    TTestPointRow p;
    p.PPersentU = 80;
    p.PPersentI = 250;
    p.PKM = -0.8;
    p.PLC = 2;
    p.PFrequency = 60;
    p.PTimeS = 7;
    p.PMeasureMax = 0.5;
    p.PMeasureMin = -0.4;
    p.PPhaseIB = p.PPhaseIC = false;
    // Per the checks below, this meter type gives a rated voltage of 57.7 V, a rated current of 5
    // A, and a constant of 1000 / 1000 = 1 through unit 1.
    TMeterTypeValues type{57.7, 5, 1000, 1};
    TAutoChoices boxes;
    boxes.FreqSync = true;
    boxes.Fictive = true;
    boxes.OutTelem = 0;

    TPointSettings s = BuildFromPoint(p, type, boxes, {});
    // The field is long double, so it is compared with 57.7 converted from double rather than with
    // a long double literal.
    QCOMPARE(s.UNom, static_cast<long double>(57.7));
    QCOMPARE(s.INom, 5.0L);
    QCOMPARE(s.PerU, 80);
    QCOMPARE(s.PerI, 250.0L);
    QCOMPARE(s.KM, static_cast<long double>(-0.8));
    QCOMPARE(s.LC, 2);
    QCOMPARE(s.Freq, 60.0L);
    QVERIFY(s.FreqSync);
    QCOMPARE(s.TimeS, 7);
    QCOMPARE(s.MeterConst, 1.0L);
    QVERIFY(s.Fictive);
    QVERIFY(s.FictiveAllowed);
    // Nothing among these inputs sets the display choice or the energy amount, so both are
    // expected as zero.
    QCOMPARE(s.Kalib, 0);
    QCOMPARE(s.Energy, 0.0L);
    QCOMPARE(s.Dop, static_cast<long double>(0.5));
    QCOMPARE(s.DopMin, static_cast<long double>(-0.4));

    // The Verification box turns fictive off even though the Fictive box stays set.
    boxes.Verification = true;
    QVERIFY(!BuildFromPoint(p, type, boxes, {}).Fictive);
}

QTEST_GUILESS_MAIN(TstPointSettings)
#include "tst_pointsettings.moc"
