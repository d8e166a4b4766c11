// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "numbertexts.h"

namespace ostrev
{

// Nearest integer, halves to even.
inline long long roundHalfEven(long double x)
{
    return static_cast<long long>(RoundHalfEven(x));
}

} // namespace ostrev
