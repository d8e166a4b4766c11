// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ostrev
{

struct PhaseSwitches {
    bool ua = false, ub = false, uc = false;
    bool ia = false, ib = false, ic = false;
};

// The source's phase byte: 0xBF with one bit cleared per phase switched on
// (UA bit 0 .. IC bit 5). All on gives 0x80, all off 0xBF.
int phaseByte(const PhaseSwitches &p);

// Phase angle in degrees (0..360, not rounded) from the power factor and the
// load character (1 "L", 2 "C").
//
// Outside the defined cases the angle is still a number: a power factor
// beyond -1..1 is taken at the nearest end (0 or 180 degrees), and a load
// code other than "C" with |KM| < 1 is taken as inductive.
double phaseAngle(double km, int lc);

} // namespace ostrev
