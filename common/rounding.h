#pragma once

#include <cmath>

namespace ostrev {

// Rounds to three decimals, halves to even, on the value as the machine
// holds it (x * 1000 rounded to the nearest integer, ties to even).
inline long double roundHalfEven3(long double x)
{
    return std::nearbyintl(x * 1000.0L) / 1000.0L;
}

// Nearest integer, halves to even.
inline long long roundHalfEven(long double x)
{
    return static_cast<long long>(std::nearbyintl(x));
}

} // namespace ostrev
