// SPDX-License-Identifier: GPL-3.0-or-later
#include "pointcodes.h"

#include "codetables.h"

#include <cmath>

namespace ostrev
{

int phaseByte(const PhaseSwitches &p)
{
    // 0xBF has bits 0–5 and 7 set. For example, UA and IA on give 0xBF & ~0x01 & ~0x08 = 0xB6.
    int b = 0xBF;
    const bool on[6] = {p.ua, p.ub, p.uc, p.ia, p.ib, p.ic};
    for (int bit = 0; bit < 6; ++bit)
        if (on[bit])
            b &= ~(1 << bit);
    return b;
}

double phaseAngle(double km, int lc)
{
    constexpr double kDegrees = 57.295779513082320877;
    if (std::isnan(km))
        return 0;
    if (km >= 1)
        return 0;
    if (km <= -1)
        return 180;
    // For example, km 0.5 gives 60: inductive 60, capacitive 300. km -0.5 gives 120: inductive
    // 240, capacitive 120.
    const double a = std::acos(km) * kDegrees;
    const bool capacitive = lc == codes::kLcCapacitive;
    if (km >= 0)
        return capacitive ? 360 - a : a;
    return capacitive ? a : 360 - a;
}

} // namespace ostrev
