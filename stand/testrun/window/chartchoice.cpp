// SPDX-License-Identifier: GPL-3.0-or-later
#include "chartchoice.h"

#include "settingsstore.h"

namespace ostrev
{

// Seat s with data index k switches on series 3s-2+k, so each ticked seat gets exactly one of its
// three series. For example, seat 2 with data 1 (mean) sets index 5, while index 0 always stays
// false.
std::array<bool, kChartSeries + 1> ActiveSeries(const ChartChoice &choice)
{
    std::array<bool, kChartSeries + 1> active{};
    for (int seat = 1; seat <= 3; ++seat)
        for (int k = 0; k < 3; ++k)
            active[3 * seat - 2 + k] = choice.channels[seat - 1] && choice.data == k;
    // The two limit lines always share one switch, whichever seats are ticked.
    active[10] = active[11] = choice.dopusk;
    return active;
}

ChartChoice ReadChartChoice(const SettingsStore &registry)
{
    ChartChoice c;
    for (int i = 0; i < 3; ++i)
        c.channels[i] =
            registry.readBool(keys::kConfGraf, QStringLiteral("ch%1").arg(i + 1), false);
    c.data = registry.readInteger(keys::kConfGraf, QStringLiteral("Data"), 0);
    // A stored data index outside 0..2 is reset to 0, so ActiveSeries always finds a series for
    // every ticked seat.
    if (c.data < 0 || c.data > 2)
        c.data = 0;
    c.dopusk = registry.readBool(keys::kConfGraf, QStringLiteral("Dopusk"), false);
    return c;
}

void WriteChartChoice(SettingsStore &registry, const ChartChoice &choice)
{
    for (int i = 0; i < 3; ++i)
        registry.writeBool(keys::kConfGraf, QStringLiteral("ch%1").arg(i + 1), choice.channels[i]);
    registry.writeInteger(keys::kConfGraf, QStringLiteral("Data"), choice.data);
    registry.writeBool(keys::kConfGraf, QStringLiteral("Dopusk"), choice.dopusk);
    // Syncing after the last write puts the whole choice into the store together.
    registry.sync();
}

} // namespace ostrev
