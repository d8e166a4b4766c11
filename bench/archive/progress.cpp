// SPDX-License-Identifier: GPL-3.0-or-later
#include "fill.h"

#include <cstdio>

namespace ostrev::bench
{

// Prints one progress line on stderr at most every three seconds, and always on the first call and
// when done reaches the total. The time left is extrapolated linearly: 25 of 100 runs in 10 s
// gives about 30 s left.
Progress::Progress(long long total) : m_total(total)
{
    m_clock.start();
}

void Progress::update(long long done)
{
    const qint64 now = m_clock.elapsed();
    if (done < m_total && m_lastLine >= 0 && now - m_lastLine < 3000)
        return;
    m_lastLine = now;
    const double s = now / 1000.0;
    const double left = done > 0 ? s * static_cast<double>(m_total - done) / done : 0;
    std::fprintf(stderr, "runs %lld/%lld (%.0f%%), %.1f s, about %.0f s left\n", done, m_total,
                 100.0 * static_cast<double>(done) / static_cast<double>(m_total), s, left);
}

} // namespace ostrev::bench
