// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportengine.h"

#include <QImage>
#include <QPageLayout>

class QPainter;
class QPagedPaintDevice;
class QPrinter;
class QWidget;

// Drawing a prepared report with QPainter: onto a PDF file, a printer, the
// print preview, or an image for the designer.
namespace ostrev::report
{

// The paper of the report, with no margins: the report places everything
// itself, measured from the paper's corner.
QPageLayout pageLayoutFor(const PageSetup &page);

// Draws one page; dotsPerMm converts the report's millimetres to the
// painter's device units. Fonts are sized in points against the device.
void renderPage(QPainter &painter, const PreparedPage &page, double dotsPerMm);

// Draws the pages (all when pages is empty; 1-based numbers) onto a device
// whose page layout is already set.
bool renderToDevice(const PreparedReport &report, QPagedPaintDevice *device,
                    QString *error = nullptr, const QList<int> &pages = {});

bool writePdf(const PreparedReport &report, const QString &fileName, QString *error = nullptr);

// Sets the printer's paper and orientation to the report's, full page.
void setupPrinter(QPrinter *printer, const PreparedReport &report);
// Prints onto a printer that setupPrinter prepared (the preview dialog's
// printer among them), honouring a page range chosen in a print dialog.
bool printReport(const PreparedReport &report, QPrinter *printer, QString *error = nullptr);
// Prints on the system's default printer without asking.
bool printToDefaultPrinter(const PreparedReport &report, QString *error = nullptr);

// Shows the print preview (page navigation, zoom, page setup, print, and
// printing to a PDF file through the print dialog); returns when it closes.
void showPrintPreview(const PreparedReport &report, QWidget *parent = nullptr);

// A page as an image at the given resolution, white paper.
QImage renderPageImage(const PreparedReport &report, int pageIndex, double dpi);

} // namespace ostrev::report
