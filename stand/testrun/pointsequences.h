// SPDX-License-Identifier: GPL-3.0-or-later
// The transaction lists that set the stand up for a point: the full setup of
// a start, the changed groups of a continue, and the tails of the four work
// modes (power, error, calibrator, energy).
#pragma once

#include "pointsettings.h"
#include "ttrans.h"

#include <QString>
#include <vector>

namespace ostrev
{

// What was last put on the queue, so that a continue sends only what
// changed. Owned by the main window for the whole program run and never
// cleared; a field is recorded when its transaction is queued, not when the
// stand confirms it.
struct TLastSent {
    quint8 LastPhaseByte = 0xBF; // nothing sent yet: every phase off
    long double LastFreq = 0;
    long double LastUNom = 0;
    int LastPerU = 0;
    long double LastINom = 0;
    long double LastPerI = 0;
    long double LastKM = 0;
    int LastLC = 0;
    int LastTimePower = 0;
    long double LastMeterConst = 0;
    int LastTimeS = 0;
    bool LastFictive = false;
    int LastKalib = 0;
    long double LastEnergy = 0;
};

// One sequence for the main window's queue. To apply it: when
// ResetMeasureState is set, MeasureState := 0 first; the running point's
// limits become Dop and DopMin; then every transaction of Trans is appended
// with AddTrans, in order.
struct TSequence {
    std::vector<TTrans> Trans;
    bool Result = false; // the operation's result: a start is always true, a
                         // continue is true when anything was queued
    bool ResetMeasureState = false;
    long double Dop = 0;
    long double DopMin = 0;
};

// The current range (I1, P1): above 200 % the stand works on its 10 A range
// with the percent rescaled to it. Computed in double precision.
struct TCurrentRange {
    double I1 = 0;
    double P1 = 0;
};
TCurrentRange CurrentRange(long double iNom, long double perI);

// Phase byte as a one-character command: the character whose Windows-1251
// code is the byte, so that the send step writes exactly that byte.
QString PhaseCommand(quint8 phaseByte);

// Power factor texts: of the full setup; of a change tail when the power
// factor or load changed; and when the block goes out for another reason.
QString FullSetupPowerFactorText(long double km, int lc);
QString ChangedPowerFactorText(long double km, int lc);
QString UnchangedPowerFactorText(long double km);

// `freqSyncOn` is the main window's flag from the stand's replies ("SPS" on,
// "SIS" off).
TSequence SendFullSetup(const TPointSettings &s, TLastSent &last, bool freqSyncOn);
TSequence SendSettingChanges(const TPointSettings &s, TLastSent &last, bool freqSyncOn);

TSequence StartPower(const TPointSettings &s, TLastSent &last, bool freqSyncOn);
TSequence StartError(const TPointSettings &s, TLastSent &last, bool freqSyncOn);
TSequence StartCalibrator(const TPointSettings &s, TLastSent &last, bool freqSyncOn);
TSequence StartEnergy(const TPointSettings &s, TLastSent &last, bool freqSyncOn);

// The continues leave the measurement-mode transaction ("mode", "CP"/"CE"/
// "SCEI"/"EL") to the caller; the calibrator continue adds ("mode", "CLB")
// itself when only the source settings changed.
TSequence ContinuePower(const TPointSettings &s, TLastSent &last, bool freqSyncOn);
TSequence ContinueError(const TPointSettings &s, TLastSent &last, bool freqSyncOn);
TSequence ContinueCalibrator(const TPointSettings &s, TLastSent &last, bool freqSyncOn);
TSequence ContinueEnergy(const TPointSettings &s, TLastSent &last, bool freqSyncOn);

} // namespace ostrev
