// SPDX-License-Identifier: GPL-3.0-or-later
#include "pointsettings.h"

#include "numbertexts.h"
#include "pointcodes.h"
#include "standrules.h"

namespace ostrev
{
// Passes the six switches in the order UA, UB, UC, IA, IB, IC, which phaseByte turns into bits 0
// to 5.
quint8 HandPhaseByte(const THandRow &h)
{
    return static_cast<quint8>(
        phaseByte({h.PPhaseUA, h.PPhaseUB, h.PPhaseUC, h.PPhaseIA, h.PPhaseIB, h.PPhaseIC}));
}

quint8 PointPhaseByte(const TTestPointRow &p)
{
    return static_cast<quint8>(
        phaseByte({p.PPhaseUA, p.PPhaseUB, p.PPhaseUC, p.PPhaseIA, p.PPhaseIB, p.PPhaseIC}));
}

double PointAngle(double km, int lc)
{
    return phaseAngle(km, lc);
}

double PointAngle(const TTestPointRow &point)
{
    return phaseAngle(point.PKM, point.PLC);
}

// Example: a rate of 3600 gives 3.6. With unit 2 that becomes 1 / 3.6, with unit 3 it becomes
// 3600000 / 3.6 = 1000000, and any other unit keeps 3.6.
long double MeterConstant(const TMeterTypeValues &type)
{
    long double c = static_cast<long double>(type.PReductRate) / 1000;
    // A zero constant is refused when the type is stored; should one get
    // through, 0 is sent as it is (the stand answers with its "wrong meter
    // constant" error) rather than an infinite quotient.
    if (c == 0)
        return 0;
    if (type.PIdentReductRate == 2)
        c = 1 / c;
    else if (type.PIdentReductRate == 3)
        c = 3600000 / c;
    return c;
}

// Current, voltage, percents and limits come from the manual row; only the meter constant comes
// from the type.
TPointSettings BuildFromHand(const THandRow &h, const TMeterTypeValues &type,
                             const TStandWiring &wiring)
{
    TPointSettings s;
    s.INom = h.PTok;
    s.PerI = h.PPerI;
    s.KM = h.PKM;
    s.LC = h.PLC;
    s.UNom = h.PVoltage;
    // Rounded half to even, so 100.5 % becomes 100 and 101.5 % becomes 102.
    s.PerU = static_cast<int>(RoundHalfEven(h.PPerU));
    s.Freq = h.PFreq;
    s.FreqSync = h.PFregIn;
    s.PhaseMask = HandPhaseByte(h);
    s.TimePower = h.TimePower;
    s.TimeS = h.PTimeS;
    s.MeterConst = MeterConstant(type);
    s.Fictive = h.PFictive;
    // The wiring and the IA and IC switches decide whether the fictive toggle may be sent at all.
    s.FictiveAllowed = FictiveInputUsable(wiring.Reactive, wiring.FourWire, h.PPhaseIA, h.PPhaseIC);
    s.OutTelem = h.OutTelem;
    s.Kalib = h.Kalib;
    s.Energy = h.PkEnergy;
    s.Dop = h.PDop;
    s.DopMin = h.PDopMin;
    return s;
}

// Rated current and voltage come from the meter type and only their percents from the point; the
// limits are the point's measurement bounds.
TPointSettings BuildFromPoint(const TTestPointRow &p, const TMeterTypeValues &type,
                              const TAutoChoices &boxes, const TStandWiring &wiring)
{
    TPointSettings s;
    s.INom = type.PInom;
    s.PerI = p.PPersentI;
    s.KM = p.PKM;
    s.LC = p.PLC;
    s.UNom = type.PUnom;
    s.PerU = p.PPersentU;
    s.Freq = p.PFrequency;
    s.FreqSync = boxes.FreqSync;
    s.PhaseMask = PointPhaseByte(p);
    s.TimePower = 0; // the automatic modes have no power measurement
    s.TimeS = p.PTimeS;
    s.MeterConst = MeterConstant(type);
    // In verification the fictive input stays off whatever the box says.
    s.Fictive = boxes.Fictive && !boxes.Verification;
    s.FictiveAllowed = FictiveInputUsable(wiring.Reactive, wiring.FourWire, p.PPhaseIA, p.PPhaseIC);
    s.OutTelem = boxes.OutTelem;
    s.Kalib = 0;
    s.Energy = 0;
    s.Dop = p.PMeasureMax;
    s.DopMin = p.PMeasureMin;
    return s;
}

} // namespace ostrev
