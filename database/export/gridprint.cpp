// SPDX-License-Identifier: GPL-3.0-or-later
#include "gridprint.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>

namespace ostrev::base
{
using report::HAlign;
using report::PreparedItem;
using report::PreparedPage;
using report::PreparedReport;
using report::VAlign;

namespace
{

// The layout is measured at 720 dots per inch, so one dot is 25.4 / 720 ≈ 0.0353 mm. Text heights
// in dots are turned into millimetres with kMmPerDot; the page items are placed in millimetres.
constexpr double kDpi = 720;
constexpr double kMmPerDot = 25.4 / kDpi;
constexpr double kCellPadX = 0.8; // mm, each side
constexpr double kCellPadY = 0.5;
constexpr double kFontSize = 9;

// Measures texts as the page will show them, whatever the screen.
class Measure
{
  public:
    // A tiny monochrome image serves only as the paint device for the font metrics. Its
    // resolution, not the screen's, decides how wide the glyphs come out.
    Measure() : m_image(8, 8, QImage::Format_Mono)
    {
        // 720 / 0.0254 ≈ 28346 dots per metre, the same 720 dpi expressed in the unit QImage
        // takes.
        m_image.setDotsPerMeterX(qRound(kDpi / 0.0254));
        m_image.setDotsPerMeterY(qRound(kDpi / 0.0254));
    }
    // Returns the height in mm that the text needs when word-wrapped into widthMm. For example, 30
    // mm becomes about 850 dots of width. The 1e6 height leaves the wrap unconstrained vertically.
    double height(const QString &text, double widthMm, bool bold)
    {
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(kFontSize);
        font.setBold(bold);
        const QFontMetricsF fm(font, &m_image);
        const QRectF box = fm.boundingRect(QRectF(0, 0, widthMm / kMmPerDot, 1e6),
                                           Qt::TextWordWrap | Qt::AlignLeft, text);
        // The maximum with the font's line height keeps an empty text, whose bounding box is zero,
        // one line tall.
        return std::max(box.height(), fm.height()) * kMmPerDot;
    }

  private:
    QImage m_image;
};

// Every text item is top-aligned, word-wrapped and black, so a cell taller than its text keeps the
// text at its upper edge.
PreparedItem textItem(const QRectF &rect, const QString &text, double size, bool bold, HAlign align)
{
    PreparedItem it;
    it.kind = report::ObjectKind::Text;
    it.rect = rect;
    it.text = text;
    it.fontFamily = QStringLiteral("Arial");
    it.fontSize = size;
    it.bold = bold;
    it.hAlign = align;
    it.vAlign = VAlign::Top;
    it.wordWrap = true;
    it.textColor = Qt::black;
    return it;
}

// A horizontal line item: the rect spans from (x1, y) to (x2, y) and has zero height.
PreparedItem lineItem(double x1, double y, double x2)
{
    PreparedItem it;
    it.kind = report::ObjectKind::Line;
    it.rect = QRectF(QPointF(x1, y), QPointF(x2, y));
    it.frameWidth = 0.5;
    it.frameColor = Qt::black;
    return it;
}

} // namespace

std::optional<PreparedReport> layoutGrid(exporter::TableSource &source, const GridPrintSetup &setup,
                                         const exporter::Progress &progress, QString *error)
{
    const QList<exporter::ExportColumn> &columns = source.columns();
    PreparedReport rep;
    rep.page.paper = report::PaperSize::A4;
    // A grid wider than it is long reads better across the paper.
    double screenWidth = 0;
    for (double w : setup.widths)
        screenWidth += w;
    // The orientation depends on the column count alone: seven or more columns go landscape, six
    // or fewer portrait. screenWidth is used only for the widths below.
    rep.page.orientation =
        columns.size() > 6 ? report::PageOrientation::Landscape : report::PageOrientation::Portrait;
    rep.page.marginLeft = rep.page.marginRight = 10;
    rep.page.marginTop = rep.page.marginBottom = 10;
    const double left = rep.page.marginLeft;
    const double contentWidth = rep.page.contentWidth();
    const double bottom = rep.page.orientedSize().height() - rep.page.marginBottom;

    // Fitted to the page width in the proportions of the screen.
    QList<double> widths;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        // Each column gets contentWidth times its share of the screen widths. With screen widths
        // 100 and 300 and 190 mm of content, that gives 47.5 and 142.5 mm. With no screen widths,
        // every column gets an equal share. A column beyond setup.widths counts as 1 in the
        // screen's unit.
        const double w = c < setup.widths.size() && screenWidth > 0 ? setup.widths[c] : 1;
        widths << contentWidth * w / (screenWidth > 0 ? screenWidth : double(columns.size()));
    }
    Measure measure;

    double y = 0;
    // Starts a page with its running number, then the double rule at 5.5 and 6.3 mm below the top
    // margin. The grid resumes 8 mm below the margin.
    auto newPage = [&]() {
        rep.pages.emplace_back();
        PreparedPage &page = rep.pages.back();
        const double top = rep.page.marginTop;
        page.items.push_back(textItem(QRectF(left, top, contentWidth, 5),
                                      QStringLiteral("Страница. %1").arg(rep.pages.size()), 9,
                                      false, HAlign::Center));
        page.items.push_back(lineItem(left, top + 5.5, left + contentWidth));
        page.items.push_back(lineItem(left, top + 6.3, left + contentWidth));
        y = top + 8;
    };
    // Places one row at y, left to right, and moves y down by its height. Number columns are
    // right-aligned except in the title row. texts may not hold more entries than there are
    // columns.
    auto rowItems = [&](const QStringList &texts, bool header, double height) {
        PreparedPage &page = rep.pages.back();
        double x = left;
        for (qsizetype c = 0; c < texts.size(); ++c) {
            const bool right = !header && (columns[c].kind == exporter::ValueKind::Integer ||
                                           columns[c].kind == exporter::ValueKind::Real);
            PreparedItem cell =
                textItem(QRectF(x, y, widths[c], height), texts[c], kFontSize, header,
                         header  ? HAlign::Center
                         : right ? HAlign::Right
                                 : HAlign::Left);
            cell.frame = report::frame::All;
            cell.frameWidth = 0.5;
            cell.frameColor = QColor(0x80, 0x80, 0x80);
            if (header)
                cell.fill = setup.headerFill;
            page.items.push_back(cell);
            x += widths[c];
        }
        y += height;
    };
    // The tallest cell decides the row height. Each cell is measured inside its width less the
    // horizontal padding, and the vertical padding is added on both sides.
    auto heightOf = [&](const QStringList &texts, bool bold) {
        double h = 0;
        for (qsizetype c = 0; c < texts.size(); ++c)
            h = std::max(h, measure.height(texts[c], widths[c] - 2 * kCellPadX, bold));
        return h + 2 * kCellPadY;
    };

    QStringList titles;
    for (const exporter::ExportColumn &c : columns)
        titles << c.title;
    const double titleHeight = heightOf(titles, true);

    newPage();
    PreparedPage &first = rep.pages.back();
    first.items.push_back(textItem(QRectF(left, y, contentWidth, 7), QStringLiteral("OSTREVМ"), 14,
                                   true, HAlign::Center));
    y += 8;
    if (!setup.title.isEmpty()) {
        first.items.push_back(
            textItem(QRectF(left, y, contentWidth, 6), setup.title, 11, false, HAlign::Center));
        y += 7;
    }
    rowItems(titles, true, titleHeight);

    QVariantList row;
    QStringList texts;
    qint64 done = 0;
    // The source is rewound before reading, so a source already read elsewhere starts again at its
    // first row.
    source.rewind();
    try {
        while (source.next(row)) {
            texts.clear();
            for (const QVariant &v : row)
                texts << exporter::textOfValue(v);
            const double h = heightOf(texts, false);
            // A row that does not fit starts a new page, which repeats the title row first. A row
            // taller than a whole page is still placed, and it runs past the bottom margin.
            if (y + h > bottom) {
                // The page limit is checked only when another page is about to be added, so it
                // allows at most 10000 pages.
                if (rep.pageCount() >= 10000) {
                    if (error)
                        *error = QStringLiteral("Таблица слишком велика для печати (больше "
                                                "10000 страниц).");
                    return std::nullopt;
                }
                newPage();
                rowItems(titles, true, titleHeight);
            }
            rowItems(texts, false, h);
            // Progress is reported once every 256 rows. A false answer cancels the layout and
            // returns nothing with error left untouched.
            if ((++done & 0xFF) == 0 && progress && !progress(done, source.rowCount()))
                return std::nullopt;
        }
    } catch (const std::exception &e) {
        // A failure thrown while reading the source becomes the error text rather than leaving the
        // function.
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
    // An empty bold line, then the date.
    if (y + 10 > bottom)
        newPage();
    // The date sits 5 mm below the last row. The check just above guarantees 10 mm of room on the
    // page.
    y += 5;
    // A valid setup.today fixes the printed date; otherwise today's date is used.
    const QDate today = setup.today.isValid() ? setup.today : QDate::currentDate();
    rep.pages.back().items.push_back(
        textItem(QRectF(left, y, contentWidth, 4),
                 QLocale::system().toString(today, QLocale::ShortFormat), 8, true, HAlign::Left));
    return rep;
}

} // namespace ostrev::base
