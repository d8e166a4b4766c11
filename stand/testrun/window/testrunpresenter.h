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

    // The window's caption and the panels a run mode shows.
    struct Panels {
        QString caption;
        bool PTime = false;      // elapsed and countdown labels
        bool PNavigator = false; // previous / select / next
        bool reportPanel = false;
        bool PHand = false;         // manual panel
        bool PMistake = false;      // points grid and result grid
        bool measureParams = false; // group "Параметры измерения "
        bool countColumn = false;   // points grid column PCountMeasure
    };
    const Panels &panels() const { return m_panels; }
    // Mode 1 regulation, 2 verification, 3 manual. The manual panel has no
    // points grid, so its count column stays as it was.
    void showMode(int mode);

  private:
    StringGrid &m_result;
    StringGrid &m_points;
    int m_resultGridWidth = 617; // the designed width, until the window is shown
    Panels m_panels;
};

} // namespace ostrev
