// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chartchoice.h"
#include "measurestatistics.h"

#include <QChartView>
#include <array>

class QLineSeries;
class QValueAxis;

namespace ostrev
{

// The chart "Результат измерения" of manual mode: per seat the latest value,
// the mean and the standard deviation over the measurement number, and the
// two limit lines. Only the active series are shown; the axes follow them.
class ResultChart : public QChartView
{
    Q_OBJECT
  public:
    explicit ResultChart(QWidget *parent = nullptr);

    // Series 1..11.
    QLineSeries *series(int number) const;
    // A point in the given colour (24-bit, red in the low byte); a series
    // takes the colour of its points.
    void addPoint(int number, double x, double y, TColor colour);
    void clear();
    void setActive(const std::array<bool, kChartSeries + 1> &active);
    void setLimitLinesActive(bool active);

  private:
    void rescale();

    std::array<QLineSeries *, kChartSeries + 1> m_series{};
    QValueAxis *m_x = nullptr;
    QValueAxis *m_y = nullptr;
};

} // namespace ostrev
