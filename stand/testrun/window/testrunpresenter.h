// SPDX-License-Identifier: GPL-3.0-or-later
// How the test run window shows a run: the value just read in the result grid
// above the points table, its statistics in the point's row, the verdict as a
// colour.
#pragma once

#include "measurestatistics.h"
#include "testruncontroller.h"

namespace ostrev
{

class StringGrid;

class TestRunPresenter
{
  public:
    // `resultGrid` shows the value just read (one row of three seats, or the
    // installation's value in its middle column); `pointTable` has a row per
    // point and three columns (last, mean, deviation) per seat after the
    // point's name.
    TestRunPresenter(StringGrid &resultGrid, StringGrid &pointTable)
        : m_result(resultGrid), m_points(pointTable)
    {
    }

    void show(const TReading &reading);

    // Sizes, in pixels and points, of the grids the run has just shaped.
    void shapeResultGrid(ResultGridShape shape);
    void sizePointTable();
    // The width the window gives the result grid; its three columns share it.
    void setResultGridWidth(int width) { m_resultGridWidth = width; }

  private:
    StringGrid &m_result;
    StringGrid &m_points;
    int m_resultGridWidth = 617; // the designed width, until the window is shown
};

} // namespace ostrev
