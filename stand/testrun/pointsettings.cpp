#include "pointsettings.h"

#include "numbertexts.h"

#include <cmath>

namespace ostrev
{
namespace
{

quint8 phaseByte(bool ua, bool ub, bool uc, bool ia, bool ib, bool ic)
{
    quint8 b = 0xBF;
    const bool on[6] = {ua, ub, uc, ia, ib, ic};
    for (int bit = 0; bit < 6; ++bit)
        if (on[bit])
            b &= static_cast<quint8>(~(1u << bit));
    return b;
}

// arccos in degrees, with the factor the stand's software has always used.
long double arccosDegrees(long double x)
{
    return std::acos(x) * 57.295779513082320877L;
}

} // namespace

quint8 HandPhaseByte(const THandRow &h)
{
    return phaseByte(h.PPhaseUA, h.PPhaseUB, h.PPhaseUC, h.PPhaseIA, h.PPhaseIB, h.PPhaseIC);
}

quint8 PointPhaseByte(const TTestPointRow &p)
{
    return phaseByte(p.PPhaseUA, p.PPhaseUB, p.PPhaseUC, p.PPhaseIA, p.PPhaseIB, p.PPhaseIC);
}

double PointAngle(double km, int lc)
{
    // A stored power factor beyond -1..1 has no angle; the nearest cosine
    // that has one is used instead of letting arccos produce NaN.
    if (std::isnan(km) || km >= 1)
        return 0;
    if (km <= -1)
        return 180;
    const long double a = arccosDegrees(km);
    const bool capacitive = lc == 2; // "*" or an unknown code counts as "L"
    if (km >= 0)
        return static_cast<double>(capacitive ? 360 - a : a);
    return static_cast<double>(capacitive ? a : 360 - a);
}

double PointAngle(const TTestPointRow &point)
{
    return PointAngle(point.PKM, point.PLC);
}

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

TPointSettings BuildFromHand(const THandRow &h, const TMeterTypeValues &type,
                             const TStandWiring &wiring)
{
    TPointSettings s;
    s.INom = h.PTok;
    s.PerI = h.PPerI;
    s.KM = h.PKM;
    s.LC = h.PLC;
    s.UNom = h.PVoltage;
    s.PerU = static_cast<int>(RoundHalfEven(h.PPerU));
    s.Freq = h.PFreq;
    s.FreqSync = h.PFregIn;
    s.PhaseMask = HandPhaseByte(h);
    s.TimePower = h.TimePower;
    s.TimeS = h.PTimeS;
    s.MeterConst = MeterConstant(type);
    s.Fictive = h.PFictive;
    s.FictiveAllowed = !wiring.Reactive && !wiring.FourWire && (h.PPhaseIA != h.PPhaseIC);
    s.OutTelem = h.OutTelem;
    s.Kalib = h.Kalib;
    s.Energy = h.PkEnergy;
    s.Dop = h.PDop;
    s.DopMin = h.PDopMin;
    return s;
}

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
    s.Fictive = boxes.Fictive && !boxes.Verification;
    s.FictiveAllowed = !wiring.Reactive && !wiring.FourWire && (p.PPhaseIA != p.PPhaseIC);
    s.OutTelem = boxes.OutTelem;
    s.Kalib = 0;
    s.Energy = 0;
    s.Dop = p.PMeasureMax;
    s.DopMin = p.PMeasureMin;
    return s;
}

} // namespace ostrev
