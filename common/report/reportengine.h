// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportdataset.h"
#include "reporttemplate.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QStringList>
#include <optional>
#include <vector>

// Preparing a report: the template's bands laid out over pages for the rows
// of the data sets. The result holds every object already placed and its text
// resolved, so drawing it (PDF, printer, preview) reads no data.
namespace ostrev::report
{

struct PreparedItem {
    ObjectKind kind = ObjectKind::Text;
    QString objectName;
    QRectF rect; // mm from the paper's top-left corner; a line runs corner to corner
    QString text;
    QString fontFamily;
    double fontSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    int frame = frame::None;
    double frameWidth = 0.5; // points
    QColor frameColor;
    QColor fill; // invalid: none
    QColor textColor;
    bool checked = false;
    QImage image; // Picture: null when the field is empty
};

struct PreparedPage {
    std::vector<PreparedItem> items;
};

struct PreparedReport {
    PageSetup page;
    std::vector<PreparedPage> pages;
    // Problems that did not stop the report: unknown fields and the like.
    QStringList warnings;
    int pageCount() const { return static_cast<int>(pages.size()); }
};

struct PrepareOptions {
    // The report's date and time ([Date], [Time]); invalid: now.
    QDateTime now;
    // A runaway template (or data) stops here instead of eating memory.
    int maxPages = 10000;
};

// Lays out the template over the data sets. The data bands are walked as
// master, detail and sub-detail: for each master row its detail rows, for
// each detail row its sub-detail rows. Fails (nullopt and a message) when a
// data band names a data set that was not handed in, when the data set
// throws, or when the report would exceed maxPages.
std::optional<PreparedReport> prepareReport(const ReportTemplate &t, const ReportDataSets &sets,
                                            const PrepareOptions &options = {},
                                            QString *error = nullptr);

// What an unknown field or malformed expression prints, so the operator sees
// it in the preview: the expression with a question mark, e.g.
// [?FRTip."Типп"].
QString unknownExpressionMarker(const QString &expression);

} // namespace ostrev::report
