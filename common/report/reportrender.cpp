// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportrender.h"

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

namespace ostrev::report
{

namespace
{

// Inner gap between a text and its frame, mm.
constexpr double kGapX = 0.5;
constexpr double kGapY = 0.25;

// Converts millimetres to device units. dpm is device dots per mm, about 23.62 at 600 dpi, so a 10
// mm box becomes about 236 dots.
QRectF toDevice(const QRectF &mm, double dpm)
{
    return {mm.x() * dpm, mm.y() * dpm, mm.width() * dpm, mm.height() * dpm};
}

// Maps the item's horizontal and vertical alignment to Qt flags for drawText, adding word wrap
// when the item asks for it.
int textFlags(const PreparedItem &it)
{
    int flags = 0;
    switch (it.hAlign) {
    case HAlign::Left:
        flags |= Qt::AlignLeft;
        break;
    case HAlign::Center:
        flags |= Qt::AlignHCenter;
        break;
    case HAlign::Right:
        flags |= Qt::AlignRight;
        break;
    case HAlign::Justify:
        flags |= Qt::AlignJustify;
        break;
    }
    switch (it.vAlign) {
    case VAlign::Top:
        flags |= Qt::AlignTop;
        break;
    case VAlign::Center:
        flags |= Qt::AlignVCenter;
        break;
    case VAlign::Bottom:
        flags |= Qt::AlignBottom;
        break;
    }
    if (it.wordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// Widths are in points: points × 25.4/72 gives mm, and multiplying by dpm gives device units. For
// example, 0.5 pt is about 0.176 mm, or about 4.2 dots at 600 dpi. An invalid colour falls back to
// black.
QPen pointPen(const QColor &color, double points, double dpm)
{
    QPen pen(color.isValid() ? color : QColor(Qt::black));
    pen.setWidthF(points * 25.4 / 72.0 * dpm);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Only the sides whose bits are set in frame are drawn, so single rules and open boxes are
// possible.
void drawFrame(QPainter &p, const PreparedItem &it, const QRectF &r, double dpm)
{
    if (it.frame == frame::None)
        return;
    p.setPen(pointPen(it.frameColor, it.frameWidth, dpm));
    p.setBrush(Qt::NoBrush);
    if (it.frame & frame::Left)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (it.frame & frame::Top)
        p.drawLine(r.topLeft(), r.topRight());
    if (it.frame & frame::Right)
        p.drawLine(r.topRight(), r.bottomRight());
    if (it.frame & frame::Bottom)
        p.drawLine(r.bottomLeft(), r.bottomRight());
}

void drawTick(QPainter &p, const PreparedItem &it, const QRectF &r)
{
    // The tick takes 70% of the box's shorter side, centred, with a stroke 13% of that size, so it
    // scales with the box.
    const double side = std::min(r.width(), r.height()) * 0.7;
    const QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    QPainterPath tick;
    tick.moveTo(box.left() + 0.12 * side, box.top() + 0.55 * side);
    tick.lineTo(box.left() + 0.40 * side, box.top() + 0.85 * side);
    tick.lineTo(box.left() + 0.90 * side, box.top() + 0.15 * side);
    QPen pen(it.textColor.isValid() ? it.textColor : QColor(Qt::black));
    pen.setWidthF(side * 0.13);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

} // namespace

// Margins are zero because every item's rect is already measured from the paper's corner.
QPageLayout pageLayoutFor(const PageSetup &page)
{
    QPageSize size;
    switch (page.paper) {
    case PaperSize::A4:
        size = QPageSize(QPageSize::A4);
        break;
    case PaperSize::A5:
        size = QPageSize(QPageSize::A5);
        break;
    case PaperSize::Letter:
        size = QPageSize(QPageSize::Letter);
        break;
    case PaperSize::Custom:
        // Custom paper takes its width and height in mm and is matched exactly rather than to a
        // nearby standard size.
        size = QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
        break;
    }
    return QPageLayout(size,
                       page.orientation == PageOrientation::Landscape ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Draws one page's items in order, each converted from mm with dpm. Fill comes first, then
// content, then frame, so frames stay on top of fills and text.
void renderPage(QPainter &p, const PreparedPage &page, double dpm)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (const PreparedItem &it : page.items) {
        const QRectF r = toDevice(it.rect, dpm);
        // A line uses the raw rect, so it runs from top-left to bottom-right and keeps its
        // direction. Other items use the normalized box.
        if (it.kind == ObjectKind::Line) {
            p.setPen(pointPen(it.frameColor, it.frameWidth, dpm));
            p.drawLine(r.topLeft(), r.bottomRight());
            continue;
        }
        const QRectF box = r.normalized();
        if (it.fill.isValid())
            p.fillRect(box, it.fill);
        if (it.kind == ObjectKind::Text && !it.text.isEmpty()) {
            QFont font(it.fontFamily);
            font.setPointSizeF(it.fontSize);
            font.setBold(it.bold);
            font.setItalic(it.italic);
            font.setUnderline(it.underline);
            font.setHintingPreference(QFont::PreferNoHinting);
            p.save();
            // Text is clipped to its box so it never spills into neighbouring items, and the inner
            // gap keeps it off the frame.
            p.setClipRect(box, Qt::IntersectClip);
            p.setFont(font);
            p.setPen(it.textColor.isValid() ? it.textColor : QColor(Qt::black));
            p.drawText(box.adjusted(kGapX * dpm, kGapY * dpm, -kGapX * dpm, -kGapY * dpm),
                       textFlags(it), it.text);
            p.restore();
        } else if (it.kind == ObjectKind::CheckBox && it.checked) {
            drawTick(p, it, box);
        } else if (it.kind == ObjectKind::Picture && !it.image.isNull()) {
            // Fitted into the box, proportions kept, modules left sharp (a
            // QR code must stay readable).
            QSizeF size = it.image.size();
            // The image is scaled to the largest size that fits with its proportions kept,
            // anchored at the top-left. For example, a square image in a 40×20 mm box is drawn
            // 20×20 mm.
            size.scale(box.size(), Qt::KeepAspectRatio);
            const QRectF target(box.topLeft(), size);
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(target, it.image);
            p.restore();
        }
        drawFrame(p, it, box, dpm);
    }
    p.restore();
}

// Renders the listed 1-based pages in the given order, or every page when the list is empty.
// Numbers outside 1..pageCount are skipped, and newPage() is called only between pages, because
// begin() already opened the first one.
bool renderToDevice(const PreparedReport &report, QPagedPaintDevice *device, QString *error,
                    const QList<int> &pages)
{
    QList<int> order = pages;
    if (order.isEmpty())
        for (int i = 1; i <= report.pageCount(); ++i)
            order.append(i);
    QPainter p;
    if (!p.begin(device)) {
        if (error)
            *error = QStringLiteral("Не удалось начать вывод отчета.");
        return false;
    }
    // Dots per mm are taken from the device's logical horizontal resolution.
    const double dpm = device->logicalDpiX() / 25.4;
    bool first = true;
    for (int n : order) {
        if (n < 1 || n > report.pageCount())
            continue;
        if (!first && !device->newPage()) {
            if (error)
                *error = QStringLiteral("Не удалось начать новую страницу отчета.");
            p.end();
            return false;
        }
        first = false;
        renderPage(p, report.pages[static_cast<size_t>(n - 1)], dpm);
    }
    // The return value of end() tells whether the device finished the output.
    return p.end();
}

// Writes through QSaveFile, so an existing file is replaced only after the whole PDF is written. A
// failed render discards the partly written output.
bool writePdf(const PreparedReport &report, const QString &fileName, QString *error)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error =
                QStringLiteral("Не удалось записать \"%1\": %2").arg(fileName, file.errorString());
        return false;
    }
    {
        // The writer lives in an inner scope, so it is destroyed before commit() publishes the
        // file.
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("OSTREV"));
        // At 600 dpi, the dpm used in renderToDevice is about 23.62.
        pdf.setResolution(600);
        pdf.setPageLayout(pageLayoutFor(report.page));
        if (!renderToDevice(report, &pdf, error)) {
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit()) {
        if (error)
            *error =
                QStringLiteral("Не удалось записать \"%1\": %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

void setupPrinter(QPrinter *printer, const PreparedReport &report)
{
    const QPageLayout layout = pageLayoutFor(report.page);
    // Full-page mode with zero margins puts the painter's origin at the paper's corner, matching
    // the item coordinates.
    printer->setFullPage(true);
    printer->setPageSize(layout.pageSize());
    printer->setPageOrientation(layout.orientation());
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

bool printReport(const PreparedReport &report, QPrinter *printer, QString *error)
{
    QList<int> pages;
    // A user-chosen range becomes an explicit page list. For example, the ranges 1-2 and 5 give
    // [1, 2, 5].
    if (printer->printRange() == QPrinter::PageRange) {
        for (const QPageRanges::Range &r : printer->pageRanges().toRangeList())
            for (int n = r.from; n <= r.to; ++n)
                pages.append(n);
    }
    // Reversing needs an explicit list, so an empty one is first filled with every page. For
    // example, three pages print as 3, 2, 1.
    if (printer->pageOrder() == QPrinter::LastPageFirst) {
        if (pages.isEmpty())
            for (int i = 1; i <= report.pageCount(); ++i)
                pages.append(i);
        std::reverse(pages.begin(), pages.end());
    }
    return renderToDevice(report, printer, error, pages);
}

bool printToDefaultPrinter(const PreparedReport &report, QString *error)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        if (error)
            *error = QStringLiteral("Не найден принтер по умолчанию.");
        return false;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    setupPrinter(&printer, report);
    return printReport(report, &printer, error);
}

void showPrintPreview(const PreparedReport &report, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    setupPrinter(&printer, report);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Предварительный просмотр"));
    // The preview asks for its pages through paintRequested. Capturing the report by reference
    // works because exec() blocks until the dialog closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&report](QPrinter *p) { printReport(report, p); });
    // When its preview widget can be found, the dialog opens at 100% zoom.
    if (auto *view = dialog.findChild<QPrintPreviewWidget *>()) {
        view->setZoomMode(QPrintPreviewWidget::CustomZoom);
        view->setZoomFactor(1.0);
    }
    dialog.resize(1000, 750);
    dialog.exec();
}

// Rasterises one page, given by a 0-based index, at the given dpi on white. For example, a 210 mm
// wide page at 96 dpi becomes qRound(210 × 96 / 25.4) = 794 px wide. An index out of range gives a
// blank page of the same size.
QImage renderPageImage(const PreparedReport &report, int pageIndex, double dpi)
{
    const QSizeF mm = report.page.orientedSize();
    const double dpm = dpi / 25.4;
    QImage image(qRound(mm.width() * dpm), qRound(mm.height() * dpm),
                 QImage::Format_ARGB32_Premultiplied);
    // Records the resolution in the image. For example, 96 dpi is qRound(96 / 0.0254) = 3780 dots
    // per metre.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    if (pageIndex >= 0 && pageIndex < report.pageCount()) {
        QPainter p(&image);
        renderPage(p, report.pages[static_cast<size_t>(pageIndex)], dpm);
    }
    return image;
}

} // namespace ostrev::report
