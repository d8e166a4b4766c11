// SPDX-License-Identifier: GPL-3.0-or-later
// What a run reads: the mode, seats and the current point from the link and
// the data module, and the settings and run inputs built from them.
#include "testruncontroller.h"

#include "pointsettings.h"
#include "runenvironment.h"
#include "standlink.h"
#include "tdm.h"

namespace ostrev
{

// ---- inputs -----------------------------------------------------------------

int TestRunController::Mode() const
{
    // The link's run state: 1 regulation, 2 verification, 3 manual.
    return m_link.run().Mode;
}

bool TestRunController::SeatUsed(int seat) const
{
    // A seat outside 1..3 gives false without touching the array, which is indexed by the seat
    // number itself.
    return seat >= 1 && seat <= 3 && m_link.run().SeatUsed[seat];
}

bool TestRunController::SeatError(int seat) const
{
    return seat >= 1 && seat <= 3 && m_link.run().SeatError[seat];
}

int TestRunController::CurrentPoint() const
{
    // Reads the buffer's current row, which BuildPointTable rewinds to row 0 and the navigation
    // moves.
    return m_dm.ADOTestBuf.current("PNumPoint").toInt();
}

int TestRunController::CurrentCountMeasure() const
{
    return m_dm.ADOTestBuf.current("PCountMeasure").toInt();
}

bool TestRunController::ErrorOnTelemetryInput() const
{
    // True only in error mode with a telemetry output other than choice 0.
    return m_workMode == WorkMode::Error && RGOutTelem != 0;
}

THandRow TestRunController::handRow() const
{
    THandRow h;
    // A null hand field falls back to the default, so an empty field reads as 0. Flags use toBool,
    // which makes a null field false.
    auto d = [this](const char *f, double def) {
        const QVariant v = m_dm.handValue(f);
        return v.isNull() ? def : v.toDouble();
    };
    auto b = [this](const char *f) { return m_dm.handValue(f).toBool(); };
    h.PVoltage = d("PVoltage", 0);
    h.PTok = d("PTok", 0);
    h.PPerU = d("PPerU", 0);
    h.PPhaseUA = b("PPhaseUA");
    h.PPhaseUB = b("PPhaseUB");
    h.PPhaseUC = b("PPhaseUC");
    h.PPerI = d("PPerI", 0);
    h.PPhaseIA = b("PPhaseIA");
    h.PPhaseIB = b("PPhaseIB");
    h.PPhaseIC = b("PPhaseIC");
    h.PKM = d("PKM", 0);
    // Read as double and then truncated, so 2.7 becomes 2.
    h.PLC = static_cast<int>(d("PLC", 0));
    h.PTimeS = static_cast<int>(d("PTimeS", 0));
    h.PDop = d("PDop", 0);
    h.PDopMin = d("PDopMin", 0);
    h.PFreq = d("PFreq", 0);
    h.PFregIn = b("PFregIn");
    h.PFictive = b("PFictive");
    h.PkEnergy = d("PkEnergy", 0);
    // These three come from the controller's radio groups, not from the hand record.
    h.TimePower = RGtimePower;
    h.OutTelem = RGOutTelem;
    h.Kalib = RGKalib;
    return h;
}

TTestPointRow TestRunController::currentPointRow() const
{
    const MemTable &b = m_dm.ADOTestBuf;
    TTestPointRow p;
    p.PNumPoint = b.current("PNumPoint").toInt();
    // The voltage percentage is read as an integer, while the current percentage keeps its
    // fraction.
    p.PPersentU = b.current("PPersentU").toInt();
    p.PPersentI = b.current("PPersentI").toDouble();
    p.PPhaseUA = b.current("PPhaseUA").toBool();
    p.PPhaseUB = b.current("PPhaseUB").toBool();
    p.PPhaseUC = b.current("PPhaseUC").toBool();
    p.PPhaseIA = b.current("PPhaseIA").toBool();
    p.PPhaseIB = b.current("PPhaseIB").toBool();
    p.PPhaseIC = b.current("PPhaseIC").toBool();
    p.PKM = b.current("PKM").toDouble();
    p.PLC = b.current("PLC").toInt();
    p.PFrequency = b.current("PFrequency").toInt();
    p.PTimeS = b.current("PTimeS").toInt();
    p.PMeasureMax = b.current("PMeasureMax").toDouble();
    p.PMeasureMin = b.current("PMeasureMin").toDouble();
    p.PCountMeasure = b.current("PCountMeasure").toInt();
    p.PU = b.current("PU").toDouble();
    p.PI = b.current("PI").toDouble();
    p.PAngle = b.current("PAngle").toDouble();
    return p;
}

TMeterTypeValues TestRunController::typeValues() const
{
    // The meter type row is the one the run environment has selected.
    const int row = m_env.tipRow();
    TMeterTypeValues t;
    t.PUnom = m_dm.tipValue(row, "PUnom").toDouble();
    t.PInom = m_dm.tipValue(row, "PInom").toDouble();
    t.PReductRate = m_dm.tipValue(row, "PReductRate").toDouble();
    t.PIdentReductRate = m_dm.tipValue(row, "PIdentReductRate").toInt();
    return t;
}

TPointSettings TestRunController::currentSettings() const
{
    // The wiring reported by the link, reactive energy and four wires, applies to both ways of
    // building the settings.
    const TStandWiring wiring{m_link.Reactive(), m_link.FourWire()};
    // Manual mode takes everything from the hand panel. The other modes take the current buffered
    // point, plus the frequency-sync and fictive boxes from the hand record.
    if (Mode() == 3)
        return BuildFromHand(handRow(), typeValues(), wiring);
    TAutoChoices boxes;
    boxes.FreqSync = m_dm.handValue("PFregIn").toBool();
    boxes.Fictive = m_dm.handValue("PFictive").toBool();
    boxes.OutTelem = RGOutTelem;
    boxes.Verification = Mode() == 2;
    return BuildFromPoint(currentPointRow(), typeValues(), boxes, wiring);
}

RunInputs TestRunController::runInputs() const
{
    RunInputs in;
    in.mode = Mode();
    in.seatUsed = m_link.run().SeatUsed;
    in.tipRow = m_env.tipRow();
    in.testRow = m_env.testRow();
    // The lambda keeps `this` and reads Statistics when it is called, not when runInputs returns.
    // For example, results(4, 2) gives PointResults[4].Middle[1] and SKO[1]. A point or seat out
    // of range gives an empty SeatPointValue.
    in.results = [this](int n, int seat) {
        const auto &r = Statistics.PointResults;
        if (n < 0 || n >= static_cast<int>(r.size()) || seat < 1 || seat > kSeats)
            return SeatPointValue{};
        return SeatPointValue{r[n].Middle[seat - 1], r[n].SKO[seat - 1]};
    };
    return in;
}

} // namespace ostrev
