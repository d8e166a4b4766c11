// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportengine.h"
#include "tablesource.h"
#include "tablewriters.h"

#include <QDate>
#include <optional>

namespace ostrev::base
{

struct GridPrintSetup {
    QString title;        // one line under the designation; empty: none
    QList<double> widths; // the columns' widths on screen, any unit
    QDate today;          // the date printed after the grid
    QColor headerFill{0xD8, 0xDE, 0xE8};
};

// Lays out a grid as the report engine's pages: "Страница. N" centred over
// a double line on every page, the designation "OSTREVМ" and the title on
// the first, the grid fitted to the page width with the titles repeated on
// each page and every row as tall as its text, and the date after it.
// Nothing (and no error) when cancelled.
std::optional<report::PreparedReport> layoutGrid(exporter::TableSource &source,
                                                 const GridPrintSetup &setup,
                                                 const exporter::Progress &progress = {},
                                                 QString *error = nullptr);

} // namespace ostrev::base
