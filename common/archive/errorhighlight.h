// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVariant>
#include <cmath>

namespace ostrev::archive
{

// Whether a stored result's error is shown as beyond its limit: its size
// exceeds the size of the upper limit. The lower limit takes no part, so an
// error of -0.8 against limits 0.5 / -1.0 is marked although it lies within
// them; the archive has always been read that way. An empty value counts as
// zero.
inline bool errorBeyondLimit(const QVariant &measure, const QVariant &measureMax)
{
    const double error = measure.isNull() ? 0.0 : measure.toDouble();
    const double limit = measureMax.isNull() ? 0.0 : measureMax.toDouble();
    return std::fabs(error) > std::fabs(limit);
}

} // namespace ostrev::archive
