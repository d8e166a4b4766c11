// SPDX-License-Identifier: GPL-3.0-or-later
#include "resultchart.h"

#include "stringgrid.h"

#include <QChart>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace ostrev
{

ResultChart::ResultChart(QWidget *parent) : QChartView(parent)
{
    auto *chart = new QChart;
    chart->setTitle(QString::fromUtf16(u"Результат измерения"));
    chart->legend()->hide();
    chart->setBackgroundBrush(Qt::white);
    chart->setPlotAreaBackgroundBrush(Qt::white);
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_x = new QValueAxis;
    m_x->setLabelFormat(QStringLiteral("%d"));
    m_y = new QValueAxis;
    m_y->setLabelFormat(QStringLiteral("%.2f"));
    chart->addAxis(m_x, Qt::AlignBottom);
    chart->addAxis(m_y, Qt::AlignLeft);
    // Seat 1 red, seat 2 blue, seat 3 green, as their points are drawn and
    // as the seat boxes beside the chart are written; the limits black.
    const TColor seatColours[3] = {kColorSeat1, kColorSeat2, kColorSeat3};
    // Series 1..11 are stored at their own numbers, and m_series[0] is never set. (i-1)/3 gives
    // seat colours: series 1–3 seat 1, 4–6 seat 2, 7–9 seat 3. Series 10 and 11 are black limit
    // lines without point markers.
    for (int i = 1; i <= kChartSeries; ++i) {
        auto *s = new QLineSeries;
        s->setName(QStringLiteral("Series%1").arg(i));
        if (i <= 9) {
            s->setColor(StringGrid::toQColor(seatColours[(i - 1) / 3]));
            s->setPointsVisible(true);
            s->setMarkerSize(7);
        } else {
            s->setColor(Qt::black);
        }
        chart->addSeries(s);
        s->attachAxis(m_x);
        s->attachAxis(m_y);
        m_series[i] = s;
    }
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    // With no points yet, this gives the y axis -1..1 (before nice numbers) and the x axis 0..10.
    rescale();
}

QLineSeries *ResultChart::series(int number) const
{
    // Numbers outside 1..11 give nullptr, which addPoint ignores.
    return number >= 1 && number <= kChartSeries ? m_series[number] : nullptr;
}

void ResultChart::addPoint(int number, double x, double y, TColor colour)
{
    QLineSeries *s = series(number);
    if (!s)
        return;
    const QColor c = StringGrid::toQColor(colour);
    // A line series has one colour, so the latest point's colour recolours the whole series.
    if (s->color() != c)
        s->setColor(c);
    s->append(x, y);
    rescale();
}

void ResultChart::clear()
{
    for (int i = 1; i <= kChartSeries; ++i)
        m_series[i]->clear();
    rescale();
}

void ResultChart::setActive(const std::array<bool, kChartSeries + 1> &active)
{
    // Index 0 of the array is not read.
    for (int i = 1; i <= kChartSeries; ++i)
        m_series[i]->setVisible(active[i]);
    rescale();
}

void ResultChart::setLimitLinesActive(bool active)
{
    m_series[10]->setVisible(active);
    m_series[11]->setVisible(active);
    rescale();
}

void ResultChart::rescale()
{
    double xmax = 0;
    double ymin = 0;
    double ymax = 0;
    bool any = false;
    // Hidden series do not count, so the axes fit only what is shown. xmax starts at 0, while ymin
    // and ymax start from the first visible point.
    for (int i = 1; i <= kChartSeries; ++i) {
        if (!m_series[i]->isVisible())
            continue;
        for (const QPointF &p : m_series[i]->points()) {
            xmax = std::max(xmax, p.x());
            ymin = any ? std::min(ymin, p.y()) : p.y();
            ymax = any ? std::max(ymax, p.y()) : p.y();
            any = true;
        }
    }
    if (!any) {
        ymin = -1;
        ymax = 1;
    }
    const double span = ymax - ymin;
    // The y range is padded by 10 % of the span. Flat data uses 10 % of |ymax|, at least 0.1. For
    // example, all points at 2 give 1.8..2.2, and all at 0 give -0.1..0.1.
    const double pad = span > 0 ? span * 0.1 : std::max(std::fabs(ymax) * 0.1, 0.1);
    m_y->setRange(ymin - pad, ymax + pad);
    m_y->setTickCount(9);
    // applyNiceNumbers may widen the range and change the tick count that was just set.
    m_y->applyNiceNumbers();
    // Whole measurement numbers on the ticks: the axis ends on a multiple of 10.
    m_x->setRange(0, std::max(10.0, std::ceil((xmax + 1) / 10) * 10));
    m_x->setTickCount(11);
}

} // namespace ostrev
