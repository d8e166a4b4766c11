// SPDX-License-Identifier: GPL-3.0-or-later
#include "pointsequences.h"

#include "codetables.h"
#include "conversions.h"
#include "numbertexts.h"

#include <cmath>

namespace ostrev
{
namespace
{

// Appends one command and the answer that completes it; the queue sends the transactions in the
// order of these calls.
void add(TSequence &seq, const QString &command, const QString &answer)
{
    seq.Trans.push_back(TTrans{command, answer});
}

// True when the power factor or the load character differs from the one last queued. The tails
// must read it before recordPowerFactor, which would make it false.
bool powerFactorChanged(const TPointSettings &s, const TLastSent &last)
{
    return s.KM != last.LastKM || s.LC != last.LastLC;
}

void recordPowerFactor(const TPointSettings &s, TLastSent &last)
{
    last.LastKM = s.KM;
    last.LastLC = s.LC;
}

// Copies the point's limits onto the sequence; the main window makes them the running point's
// limits when it applies the sequence.
void setLimits(TSequence &seq, const TPointSettings &s)
{
    seq.Dop = s.Dop;
    seq.DopMin = s.DopMin;
}

// The fictive-input switch of the power and error tails: "0" toggles it, so
// it goes out only when the wanted state differs from the one last queued.
void continueFictive(TSequence &seq, const TPointSettings &s, TLastSent &last)
{
    if (s.Fictive != last.LastFictive && s.FictiveAllowed) {
        add(seq, QStringLiteral("0"), QStringLiteral("go"));
        // A continue whose only change is this toggle still counts as having queued something.
        seq.Result = true;
    }
    last.LastFictive = s.Fictive;
}

} // namespace

// Example: a rated current of 5 A at 400 % becomes 10 A at 400 / (10 / 5) = 200 %. At 200 % or
// below, the rated current and the percent pass through unchanged.
TCurrentRange CurrentRange(long double iNom, long double perI)
{
    const double in = static_cast<double>(iNom);
    const double pi = static_cast<double>(perI);
    if (pi > 200) {
        // With a rated current of 0 there is no current to scale: the 10 A
        // range at 0 % rather than a division by zero.
        return TCurrentRange{10, in == 0 ? 0 : pi / (10 / in)};
    }
    return TCurrentRange{in, pi};
}

QString PhaseCommand(quint8 phaseByte)
{
    // The byte is read as Windows-1251, so 0x80 (all six phases on) gives the single character
    // with that code.
    return fromCp1251(QByteArray(1, static_cast<char>(phaseByte)));
}

// Example: km 1 gives "=", and km -1 gives its digits and "=". Km 0.5 gives its digits and "=I="
// for an inductive load, or "=H=" for any other load code. The comparisons are exact.
QString FullSetupPowerFactorText(long double km, int lc)
{
    if (km == 1)
        return QStringLiteral("=");
    if (km == -1)
        return D7(km) + u'=';
    return D7(km) + (lc == codes::kLcInductive ? QStringLiteral("=I=") : QStringLiteral("=H="));
}

// Unlike the full setup text, km 1 also sends its digits here, and either sign of 1 drops the load
// character.
QString ChangedPowerFactorText(long double km, int lc)
{
    if (std::fabs(km) == 1)
        return D7(km) + u'=';
    return D7(km) + (lc == codes::kLcInductive ? QStringLiteral("=I=") : QStringLiteral("=H="));
}

// Sends no digits: "=" for a power factor of ±1 and "==" for any other.
QString UnchangedPowerFactorText(long double km)
{
    return std::fabs(km) == 1 ? QStringLiteral("=") : QStringLiteral("==");
}

// Queues every group without looking at the record, in the order phases, frequency, voltage,
// current, power factor. It records each group as it goes. Result is always true and the
// measurement state is reset.
TSequence SendFullSetup(const TPointSettings &s, TLastSent &last, bool freqSyncOn)
{
    TSequence seq;
    seq.Result = true;
    seq.ResetMeasureState = true;

    add(seq, QStringLiteral(">"), QStringLiteral("U"));

    add(seq, PhaseCommand(s.PhaseMask), QStringLiteral("go"));
    last.LastPhaseByte = s.PhaseMask;

    // "G" goes out whenever the wanted sync differs from the stand's reported flag. A frequency
    // goes out whenever sync is wanted off: behind "F" when sync was already off, and behind "G"
    // otherwise.
    if (!freqSyncOn) {
        if (s.FreqSync) {
            add(seq, QStringLiteral("G"), QStringLiteral("U"));
        } else {
            add(seq, QStringLiteral("F"), QStringLiteral("F"));
            add(seq, D7(s.Freq) + u'=', QStringLiteral("U"));
        }
    } else if (!s.FreqSync) {
        add(seq, QStringLiteral("G"), QStringLiteral("F"));
        add(seq, D7(s.Freq) + u'=', QStringLiteral("U"));
    }
    last.LastFreq = s.Freq;

    add(seq, D7(s.UNom) + u'=', QStringLiteral("UP"));
    add(seq, GeneralText(s.PerU) + u'=', QStringLiteral("pause3000"));
    last.LastUNom = s.UNom;
    last.LastPerU = s.PerU;

    add(seq, QStringLiteral("@"), QStringLiteral("pause"));

    // Example: INom 5 A at PerI 300 % sends 10 A and 150 %.
    const TCurrentRange range = CurrentRange(s.INom, s.PerI);
    add(seq, D7(range.I1) + u'=', QStringLiteral("IP"));
    add(seq, GeneralText(range.P1) + u'=', QStringLiteral("LI"));
    last.LastINom = s.INom;
    last.LastPerI = s.PerI;

    add(seq, QStringLiteral("C"), QStringLiteral("C"));
    add(seq, FullSetupPowerFactorText(s.KM, s.LC), QStringLiteral("T"));
    recordPowerFactor(s, last);

    setLimits(seq, s);
    return seq;
}

// Queues only the groups whose values differ from the record and updates the record group by
// group. ResetMeasureState stays false, and the limits are copied in any case.
TSequence SendSettingChanges(const TPointSettings &s, TLastSent &last, bool freqSyncOn)
{
    TSequence seq;

    if (s.PhaseMask != last.LastPhaseByte) {
        // Through the union of both phase sets, so no phase is switched off
        // and on again on the way.
        add(seq, PhaseCommand(last.LastPhaseByte & s.PhaseMask), QStringLiteral("go"));
        // Example: last 0xBE (only UA on) and wanted 0xBD (only UB on) first send 0xBC, with both
        // on, then 0xBD.
        add(seq, PhaseCommand(s.PhaseMask), QStringLiteral("go"));
        last.LastPhaseByte = s.PhaseMask;
    }

    // With sync off and staying off, the frequency goes out only when it differs from the record.
    // Each frequency step here waits for "pause5000".
    if (!freqSyncOn) {
        if (s.FreqSync) {
            add(seq, QStringLiteral("G"), QStringLiteral("pause5000"));
        } else if (s.Freq != last.LastFreq) {
            add(seq, QStringLiteral("F"), QStringLiteral("F"));
            add(seq, D7(s.Freq) + u'=', QStringLiteral("pause5000"));
        }
    } else if (!s.FreqSync) {
        add(seq, QStringLiteral("G"), QStringLiteral("F"));
        add(seq, D7(s.Freq) + u'=', QStringLiteral("pause5000"));
    }
    last.LastFreq = s.Freq;

    // A change of either value resends both between "@=" and "@"; here the voltage goes out
    // through GeneralText, not D7 as in the full setup.
    if (s.UNom != last.LastUNom || s.PerU != last.LastPerU) {
        add(seq, QStringLiteral("@="), QStringLiteral("U"));
        add(seq, GeneralText(s.UNom) + u'=', QStringLiteral("UP"));
        add(seq, GeneralText(s.PerU) + u'=', QStringLiteral("pause5000"));
        add(seq, QStringLiteral("PauseSpase"), QStringLiteral("PauseSpase"));
        add(seq, QStringLiteral("@"), QStringLiteral("pause3000"));
        last.LastUNom = s.UNom;
        last.LastPerU = s.PerU;
    }

    if (s.INom != last.LastINom || s.PerI != last.LastPerI) {
        const TCurrentRange range = CurrentRange(s.INom, s.PerI);
        add(seq, QStringLiteral("C"), QStringLiteral("go"));
        add(seq, QStringLiteral("="), QStringLiteral("I"));
        add(seq, GeneralText(range.I1) + u'=', QStringLiteral("IP"));
        add(seq, GeneralText(range.P1) + u'=', QStringLiteral("pause"));
        add(seq, QStringLiteral("C"), QStringLiteral("pause3000"));
        last.LastINom = s.INom;
        last.LastPerI = s.PerI;
    }

    seq.Result = !seq.Trans.empty();
    setLimits(seq, s);
    return seq;
}

// The fictive load goes on at a start only where the wiring allows it.
static void addFictiveStart(TSequence &seq, const TPointSettings &s, TLastSent &last)
{
    // Unlike a continue, this compares with the input off rather than with the record, so a start
    // sends "0" only when the input is wanted and allowed.
    if (s.Fictive && s.FictiveAllowed)
        add(seq, QStringLiteral("0"), QStringLiteral("go"));
    last.LastFictive = s.Fictive;
}

TSequence StartPower(const TPointSettings &s, TLastSent &last, bool freqSyncOn)
{
    TSequence seq = SendFullSetup(s, last, freqSyncOn);
    // TimePower item 1 puts ";" before the closing "="; the value is recorded so that
    // ContinuePower can see a change of it.
    add(seq, s.TimePower == 1 ? QStringLiteral(";=") : QStringLiteral("="), QStringLiteral("go"));
    last.LastTimePower = s.TimePower;
    add(seq, QStringLiteral("mode"), QStringLiteral("CP"));
    addFictiveStart(seq, s, last);
    return seq;
}

// Appends the error-mode tail to a full setup: the telemetry choice, the meter constant and the
// measuring time, then waits for "CE".
TSequence StartError(const TPointSettings &s, TLastSent &last, bool freqSyncOn)
{
    TSequence seq = SendFullSetup(s, last, freqSyncOn);
    add(seq, QStringLiteral("="), QStringLiteral("go"));
    add(seq, QStringLiteral("="), QStringLiteral("C"));
    // Only OutTelem item 1 adds "?"; item 0 sends nothing extra.
    if (s.OutTelem == 1)
        add(seq, QStringLiteral("?"), QStringLiteral("C"));
    add(seq, D7(s.MeterConst) + u'=', QStringLiteral("T"));
    add(seq, D7(s.TimeS) + u'=', QStringLiteral("go"));
    last.LastMeterConst = s.MeterConst;
    last.LastTimeS = s.TimeS;
    add(seq, QStringLiteral("mode"), QStringLiteral("CE"));
    addFictiveStart(seq, s, last);
    return seq;
}

TSequence StartCalibrator(const TPointSettings &s, TLastSent &last, bool freqSyncOn)
{
    TSequence seq = SendFullSetup(s, last, freqSyncOn);
    add(seq, QStringLiteral("0"), QStringLiteral("go"));
    add(seq, QStringLiteral("mode"), QStringLiteral("CLB"));
    if (s.Kalib == 1)
        add(seq, QStringLiteral("?"), QStringLiteral("go"));
    // A start shows the computed power until "?" switches the display, so
    // the record follows the choice in both cases; otherwise a value left
    // from an earlier run would make the next continue toggle the display
    // away from what the operator chose.
    last.LastKalib = s.Kalib;
    return seq;
}

TSequence StartEnergy(const TPointSettings &s, TLastSent &last, bool freqSyncOn)
{
    TSequence seq = SendFullSetup(s, last, freqSyncOn);
    add(seq, QStringLiteral("1"), QStringLiteral("E"));
    add(seq, D7(s.Energy), QStringLiteral("go"));
    add(seq, QStringLiteral("="), QStringLiteral("go"));
    add(seq, QStringLiteral("mode"), QStringLiteral("EL"));
    last.LastEnergy = s.Energy;
    return seq;
}

// Example: with km 0.8 unchanged and TimePower going from 0 to 1, the tail is ";", "==" and ";=".
// With neither changed, no tail goes out.
TSequence ContinuePower(const TPointSettings &s, TLastSent &last, bool freqSyncOn)
{
    TSequence seq = SendSettingChanges(s, last, freqSyncOn);
    const bool pfChanged = powerFactorChanged(s, last);
    if (pfChanged || s.TimePower != last.LastTimePower) {
        add(seq, QStringLiteral(";"), QStringLiteral("C"));
        add(seq, pfChanged ? ChangedPowerFactorText(s.KM, s.LC) : UnchangedPowerFactorText(s.KM),
            QStringLiteral("T"));
        add(seq, s.TimePower == last.LastTimePower ? QStringLiteral("=") : QStringLiteral(";="),
            QStringLiteral("go"));
        recordPowerFactor(s, last);
        last.LastTimePower = s.TimePower;
        seq.Result = true;
    }
    continueFictive(seq, s, last);
    return seq;
}

TSequence ContinueError(const TPointSettings &s, TLastSent &last, bool freqSyncOn)
{
    TSequence seq = SendSettingChanges(s, last, freqSyncOn);
    const bool pfChanged = powerFactorChanged(s, last);
    // A change of any of the three values sends the whole block; the power factor part carries
    // digits only when it changed.
    if (pfChanged || s.MeterConst != last.LastMeterConst || s.TimeS != last.LastTimeS) {
        add(seq, QStringLiteral("="), QStringLiteral("C"));
        add(seq, pfChanged ? ChangedPowerFactorText(s.KM, s.LC) : UnchangedPowerFactorText(s.KM),
            QStringLiteral("T"));
        add(seq, QStringLiteral("="), QStringLiteral("go"));
        add(seq, QStringLiteral("="), QStringLiteral("C"));
        // The meter constant is passed unchanged: the stand keeps the one of
        // the start, and so does the record.
        add(seq, QStringLiteral("="), QStringLiteral("T"));
        // The time goes out as digits only when it changed, otherwise as a bare "=".
        add(seq, s.TimeS != last.LastTimeS ? D7(s.TimeS) + u'=' : QStringLiteral("="),
            QStringLiteral("go"));
        recordPowerFactor(s, last);
        last.LastTimeS = s.TimeS;
        seq.Result = true;
    }
    continueFictive(seq, s, last);
    return seq;
}

TSequence ContinueCalibrator(const TPointSettings &s, TLastSent &last, bool freqSyncOn)
{
    TSequence seq = SendSettingChanges(s, last, freqSyncOn);
    // Taken before the tail adds its own transactions, because Result alone would no longer tell
    // whether the source changed.
    const bool sourceChanged = seq.Result;
    bool ownQueued = false;
    if (powerFactorChanged(s, last)) {
        add(seq, QStringLiteral(";"), QStringLiteral("C"));
        add(seq, ChangedPowerFactorText(s.KM, s.LC), QStringLiteral("CLB"));
        recordPowerFactor(s, last);
        ownQueued = true;
    }
    // The display toggle "?" goes out only when the choice differs from the record; the record is
    // updated either way.
    if (s.Kalib != last.LastKalib) {
        add(seq, QStringLiteral("?"), QStringLiteral("CLB"));
        ownQueued = true;
    }
    last.LastKalib = s.Kalib;
    // Only the source changed: nothing here waits for "CLB", so wait for the
    // stand to be back in calibrator mode.
    if (sourceChanged && !ownQueued)
        add(seq, QStringLiteral("mode"), QStringLiteral("CLB"));
    // Example: a changed frequency alone gives true, with ("mode", "CLB") added; no change gives
    // false and an empty list.
    seq.Result = sourceChanged || ownQueued;
    return seq;
}

// Always true: the energy value and its closing "=" go out on every continue, behind the power
// factor when it changed.
TSequence ContinueEnergy(const TPointSettings &s, TLastSent &last, bool freqSyncOn)
{
    TSequence seq = SendSettingChanges(s, last, freqSyncOn);
    if (powerFactorChanged(s, last)) {
        add(seq, QStringLiteral(";"), QStringLiteral("C"));
        add(seq, ChangedPowerFactorText(s.KM, s.LC), QStringLiteral("E"));
        recordPowerFactor(s, last);
    }
    add(seq, D7(s.Energy), QStringLiteral("go"));
    add(seq, QStringLiteral("="), QStringLiteral("go"));
    last.LastEnergy = s.Energy;
    seq.Result = true;
    return seq;
}

} // namespace ostrev
