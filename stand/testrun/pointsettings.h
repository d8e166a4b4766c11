// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of one start or continue of a run, and the plain rows they are
// built from (the manual-mode row, a buffered test point, the meter type).
#pragma once

#include <QtGlobal>

namespace ostrev
{

// The manual-mode row (THand) as the test run window's panel holds it, with
// the radio groups of the work-mode panels.
struct THandRow {
    double PVoltage = 55;
    double PTok = 1;
    double PPerU = 100;
    bool PPhaseUA = true;
    bool PPhaseUB = true;
    bool PPhaseUC = true;
    double PPerI = 100;
    bool PPhaseIA = true;
    bool PPhaseIB = true;
    bool PPhaseIC = true;
    double PKM = 1;
    int PLC = 0;
    int PTimeS = 5;
    double PDop = 1;
    double PDopMin = -1;
    double PFreq = 50;
    bool PFregIn = false; // "Синхр. от сети" (DBFregOut, and DBFregOutA in the automatic modes)
    bool PFictive = false; // "Ввод фиктивного" (DBFictive, and DBFictiveA in the automatic modes)
    double PkEnergy = 0.1;
    // Item indexes of the radio groups.
    int TimePower = 0; // RGtimePower: 0 "1   секунда", 1 "10 секунд"
    int OutTelem = 0; // RGOutTelem: 0 "Низкочастотный", 1 "Ручной (канал 1)"
    int Kalib = 0;    // RGKalib: 0 "Расчетная", 1 "Измеренная"
};

// One row of the test point buffer (ADOTestBuf).
struct TTestPointRow {
    int PNumPoint = 0;
    int PPersentU = 100;
    double PPersentI = 100;
    bool PPhaseUA = true;
    bool PPhaseUB = true;
    bool PPhaseUC = true;
    bool PPhaseIA = true;
    bool PPhaseIB = true;
    bool PPhaseIC = true;
    double PKM = 1;
    int PLC = 0;
    int PFrequency = 50;
    int PTimeS = 0;
    double PMeasureMax = 0;
    double PMeasureMin = 0;
    int PCountMeasure = 0;
    double PU = 0;
    double PI = 0;
    double PAngle = 0;
};

// The values of the meter type on the stand (ADOTipStend1) that a run uses.
struct TMeterTypeValues {
    double PUnom = 0;
    double PInom = 0;
    double PReductRate = 0;
    int PIdentReductRate = 1; // 1 "имп/кВт*час", 2 "кВт*час/имп", 3 "Вт*сек/имп"
};

// What the stand's status reply told about its wiring.
struct TStandWiring {
    bool Reactive = false;
    bool FourWire = false;
};

// The boxes of the automatic modes.
struct TAutoChoices {
    bool FreqSync = false;     // DBFregOutA "Cинхр. от сети"
    bool Fictive = false;      // DBFictiveA "Ввод фиктивного"
    int OutTelem = 0;          // item index of RGOutTelem
    bool Verification = false; // run mode 2: the fictive input is never used
};

struct TPointSettings {
    long double INom = 0; // A
    long double PerI = 0; // %
    long double KM = 1;
    int LC = 0;
    long double UNom = 0; // V
    int PerU = 0;         // %
    long double Freq = 0; // Hz
    bool FreqSync = false;
    quint8 PhaseMask = 0x80;
    int TimePower = 0;
    int TimeS = 0;
    long double MeterConst = 0;
    bool Fictive = false;
    bool FictiveAllowed = false;
    int OutTelem = 0;
    int Kalib = 0;
    long double Energy = 0;
    long double Dop = 0;    // %
    long double DopMin = 0; // %
};

// Phase byte: 0xBF with one bit cleared for each phase switched on (bit 0
// UA .. bit 5 IC); 0x80 with all six on.
quint8 HandPhaseByte(const THandRow &hand);
quint8 PointPhaseByte(const TTestPointRow &point);

// Phase angle in degrees (0..360) of a power factor and load character
// (1 "L", 2 "C"). A power factor beyond -1..1 counts as -1 or 1; a load code
// other than 1 and 2 with a power factor below 1 in magnitude counts as "L",
// as the manual panel does. Not rounded.
double PointAngle(double km, int lc);
double PointAngle(const TTestPointRow &point);

// Meter constant for the stand from the type's constant and its unit: the
// constant / 1000, inverted for "кВт*час/имп", 3600000 / it for "Вт*сек/имп".
long double MeterConstant(const TMeterTypeValues &type);

TPointSettings BuildFromHand(const THandRow &hand, const TMeterTypeValues &type,
                             const TStandWiring &wiring);
TPointSettings BuildFromPoint(const TTestPointRow &point, const TMeterTypeValues &type,
                              const TAutoChoices &boxes, const TStandWiring &wiring);

} // namespace ostrev
