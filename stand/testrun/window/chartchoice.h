// SPDX-License-Identifier: GPL-3.0-or-later
// Which lines of the result chart the operator wants to see, and where that
// choice is kept between sessions.
#pragma once

#include <array>

namespace ostrev
{

class SettingsStore;

// Seats 1..3 own the series 3s-2 (latest value), 3s-1 (mean) and 3s
// (standard deviation); series 10 and 11 are the upper and lower limits.
inline constexpr int kChartSeries = 11;

struct ChartChoice {
    std::array<bool, 3> channels{}; // "Канал 1".."Канал 3"
    int data = 0;        // "Данные": 0 "Результат", 1 "Среднее", 2 "СКО"
    bool dopusk = false; // "Допуск"
};

// Visibility of the series 1..11 (index 0 unused): of each ticked seat only
// the series of the chosen data, and the limit lines with "Допуск".
std::array<bool, kChartSeries + 1> ActiveSeries(const ChartChoice &choice);

// The section "confGraf": "ch1".."ch3", "Data", "Dopusk". A missing or
// unreadable value, or a data index other than 0..2, gives the default.
ChartChoice ReadChartChoice(const SettingsStore &registry);
void WriteChartChoice(SettingsStore &registry, const ChartChoice &choice);

} // namespace ostrev
