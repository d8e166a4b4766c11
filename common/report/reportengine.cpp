// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportengine.h"

#include "datasetfields.h"
#include "expression.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <exception>

namespace ostrev::report
{

namespace
{

// Stands for the page count until the last page is known. A private-use
// character, so no template text contains it by accident.
const QChar kTotalPagesMark(0xE000);
// Tolerance for the footer test, so a band that ends exactly at the footer top, give or take
// rounding, still fits.
constexpr double kEpsilon = 1e-6;

// Thrown inside the layout to stop preparation. prepareReport turns its message into the error
// text.
struct Abort {
    QString message;
};

// Drops the minus sign from text made only of zeros and dots. For example, formatNumber(-0.001, 2)
// gives "-0.00", which is returned as "0.00", while "-0.5" keeps its sign.
QString trimNegativeZero(QString s)
{
    if (s.startsWith(u'-')) {
        bool allZero = true;
        for (qsizetype i = 1; i < s.size(); ++i)
            if (s[i] != u'0' && s[i] != u'.')
                allZero = false;
        if (allZero)
            s.remove(0, 1);
    }
    return s;
}

// Uses fixed notation with the given number of decimals. With a negative count it uses the
// shortest form up to 15 significant digits, so 2.5 prints as "2.5" and 3.0 as "3".
QString formatNumber(double v, int decimals)
{
    if (decimals >= 0)
        return trimNegativeZero(QString::number(v, 'f', decimals));
    return trimNegativeZero(QString::number(v, 'g', 15));
}

// Turns a field value into text by its type, using the object's decimals and dateFormat. Invalid
// and null values print as nothing, and unlisted types fall through to QVariant::toString().
QString formatValue(const QVariant &v, const ReportObject &o)
{
    if (!v.isValid() || v.isNull())
        return {};
    // Dates and times use the Russian locale, which supplies month and day names when a custom
    // format asks for them.
    const QLocale ru(QLocale::Russian);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    case QMetaType::Double:
    case QMetaType::Float:
        return formatNumber(v.toDouble(), o.decimals);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        // Integers keep their own text unless the object fixes decimals. For example, 7 with
        // decimals 2 prints as "7.00".
        return o.decimals >= 0 ? formatNumber(v.toDouble(), o.decimals) : v.toString();
    case QMetaType::QDate:
        return ru.toString(v.toDate(),
                           o.dateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy") : o.dateFormat);
    case QMetaType::QTime:
        return ru.toString(v.toTime(),
                           o.dateFormat.isEmpty() ? QStringLiteral("hh:mm:ss") : o.dateFormat);
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!o.dateFormat.isEmpty())
            return ru.toString(dt, o.dateFormat);
        // A date without a time of day prints as a date only.
        return ru.toString(dt, dt.time() == QTime(0, 0) ? QStringLiteral("dd.MM.yyyy")
                                                        : QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    default:
        break;
    }
    return v.toString();
}

// The text a value map is keyed by: integral numbers without a fraction.
QString mapKey(const QVariant &v)
{
    // Doubles go through the shortest form, so 2.0 matches a map entry written as "2". Booleans
    // become "1" or "0", and anything else becomes its trimmed text.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return formatNumber(v.toDouble(), -1);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString().trimmed();
}

// Decides a check box. Null values, zero, and blank, "0" or "false" strings (in any case) are
// unchecked; other types use QVariant::toBool().
bool truthy(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble() != 0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        return !s.isEmpty() && s != QLatin1String("0") &&
               s.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    default:
        return v.toBool();
    }
}

// Does one preparation. It walks the data levels top-down, places band after band on the current
// page, breaks the page when the next group would cross the footer top, and collects everything in
// m_out. It holds the template and the sets by reference, so both must outlive it.
class Layouter
{
  public:
    Layouter(const ReportTemplate &t, const ReportDataSets &sets, const PrepareOptions &options)
        : m_t(t), m_sets(sets), m_opt(options)
    {
        // An invalid time means the current clock, read once so every [Date] and [Time] in the
        // report agrees.
        if (!m_opt.now.isValid())
            m_opt.now = QDateTime::currentDateTime();
        m_out.page = t.page;
        const QSizeF size = t.page.orientedSize();
        const Band *footer = t.band(BandType::PageFooter);
        // The lowest y that body bands may reach is the top of the page footer. For example, a 297
        // mm page height, a 10 mm bottom margin and a 15 mm footer give 272; without a footer only
        // the margin is reserved.
        m_footerTop = size.height() - t.page.marginBottom - (footer ? footer->height : 0);
    }

    PreparedReport run()
    {
        // Only the data bands that exist become levels, in this fixed order. A sub-detail band
        // with no detail band therefore nests directly under the master.
        for (BandType type :
             {BandType::MasterData, BandType::DetailData, BandType::SubDetailData}) {
            const Band *b = m_t.band(type);
            if (!b)
                continue;
            ReportDataSet *set = m_sets.find(b->dataSet);
            if (!set)
                throw Abort{QStringLiteral("Набор данных \"%1\" полосы %2 не передан отчету.")
                                .arg(b->dataSet, bandTypeName(type))};
            // Each level pairs its data band with that band's column header, which may be null.
            m_levels.push_back({b, m_t.columnHeaderOf(type), set});
        }
        for (const Band &b : m_t.bands)
            if (b.type == BandType::ColumnHeader && !m_t.band(b.headerOf))
                warn(QStringLiteral("Заголовок колонок \"%1\" относится к отсутствующей полосе %2.")
                         .arg(b.name, bandTypeName(b.headerOf)));

        // Every data set starts on its first row, so a title can show the
        // first master row.
        for (Level &l : m_levels)
            l.set->first();

        // Only the first page gets the report title.
        startPage(true);
        if (!m_levels.empty())
            walk(0);
        // The summary follows the last row and moves to a new page only if the rest of the current
        // one is too short.
        if (const Band *summary = m_t.band(BandType::ReportSummary)) {
            ensureSpace(summary->height);
            place(*summary);
        }
        finishPage();
        // [TotalPages] marks are filled in only now, when the page count is final.
        resolveTotalPages();
        return std::move(m_out);
    }

    // Each distinct warning text is kept once, in the order it was first seen.
    void warn(const QString &text)
    {
        if (!m_warned.contains(text)) {
            m_warned.insert(text);
            m_out.warnings.append(text);
        }
    }

  private:
    // Walk state of one data band. line is the 1-based row number within the current parent row,
    // and headerShown tells whether the column header has been placed for this run of rows.
    struct Level {
        const Band *band;
        const Band *header;
        ReportDataSet *set;
        int line = 0;
        bool headerShown = false;
    };

    // Lays out every row of level i for the current row of its parent: it restarts the set, then
    // for each row places the header (first row only), the band, and recursively the levels below.
    // The recursion must come before next() on this level, because a detail's first() filters by
    // the master's current row.
    void walk(size_t i)
    {
        Level &l = m_levels[i];
        l.set->first();
        l.line = 0;
        l.headerShown = false;
        if (l.set->eof())
            return;
        // Marks this level as the deepest one in progress, so a page break repeats its header and
        // the headers above it.
        m_active = static_cast<int>(i);
        while (!l.set->eof()) {
            ++l.line;
            m_line = l.line;
            // Keep a row with its header and with the first row of each
            // level below it, so no page ends with a lone heading.
            double need = l.band->height + followHeight(i + 1);
            const bool header = l.header && !l.headerShown;
            if (header)
                need += l.header->height;
            ensureSpace(need);
            if (header)
                place(*l.header);
            // From here on the header counts as shown, so later rows skip it and a page break may
            // repeat it.
            l.headerShown = true;
            m_line = l.line;
            place(*l.band);
            if (i + 1 < m_levels.size()) {
                // The child walk changes m_active and m_line, so both are set back to this level
                // afterwards.
                walk(i + 1);
                m_active = static_cast<int>(i);
                m_line = l.line;
            }
            l.set->next();
        }
        // Once this level's rows are done, only the levels above it keep their headers open for
        // repeating.
        m_active = static_cast<int>(i) - 1;
    }

    // Sums the height of the first row of each lower level, with its column header, under the
    // current rows above. It calls first() on those sets, which walk does again anyway. For
    // example, a 6 mm header, a 5 mm detail band and a 4 mm sub-detail band give 15; an empty
    // level adds 0 and stops the sum.
    double followHeight(size_t i)
    {
        if (i >= m_levels.size())
            return 0;
        Level &l = m_levels[i];
        l.set->first();
        if (l.set->eof())
            return 0;
        return (l.header ? l.header->height : 0) + l.band->height + followHeight(i + 1);
    }

    // Breaks the page only when the page already has body. A band taller than a whole page is
    // placed anyway, and place() warns about it; this keeps the layout from opening empty pages
    // forever.
    void ensureSpace(double need)
    {
        if (m_y + need > m_footerTop + kEpsilon && m_pageHasBody) {
            finishPage();
            startPage(false);
        }
    }

    void startPage(bool first)
    {
        // The check runs before each new page, so with maxPages 10000 the 10001st page aborts.
        if (static_cast<int>(m_out.pages.size()) >= m_opt.maxPages)
            throw Abort{QStringLiteral("Отчет превышает %1 страниц.").arg(m_opt.maxPages)};
        m_out.pages.emplace_back();
        m_y = m_t.page.marginTop;
        if (first)
            if (const Band *title = m_t.band(BandType::ReportTitle))
                place(*title);
        if (const Band *header = m_t.band(BandType::PageHeader))
            place(*header);
        // Headers of the groups that go on over the page break.
        for (int k = 0; k <= m_active; ++k) {
            const Level &l = m_levels[static_cast<size_t>(k)];
            // Only headers already shown for the current group repeat, and only those whose band
            // asks for it.
            if (l.header && l.header->repeatOnEveryPage && l.headerShown)
                place(*l.header);
        }
        // Reset after the title and headers, so they do not count as body and the first row cannot
        // trigger another break on this page.
        m_pageHasBody = false;
    }

    void finishPage()
    {
        if (const Band *footer = m_t.band(BandType::PageFooter)) {
            // The footer sits at m_footerTop, whatever space the body left.
            m_y = m_footerTop;
            place(*footer);
        }
    }

    void place(const Band &band)
    {
        // A band that overflows even as the first body item on a page cannot fit anywhere, so it
        // is placed and reported. The footer is exempt because it always sits at its fixed spot.
        if (m_y + band.height > m_footerTop + kEpsilon && !m_pageHasBody &&
            band.type != BandType::PageFooter)
            warn(QStringLiteral("Полоса \"%1\" (%2) не помещается на странице.")
                     .arg(band.name, bandTypeName(band.type)));
        PreparedPage &page = m_out.pages.back();
        for (const ReportObject &o : band.objects)
            page.items.push_back(item(o));
        m_y += band.height;
        m_pageHasBody = true;
    }

    // Copies an object into page coordinates at the current y and resolves its content. Text goes
    // through evaluate; a picture or a check box reads a single field reference. An empty font
    // family or a non-positive font size falls back to the page's.
    PreparedItem item(const ReportObject &o)
    {
        PreparedItem it;
        it.kind = o.kind;
        it.objectName = o.name;
        // Object offsets are relative to the band, so the left margin and the current y are added.
        // For example, left 5 with a 15 mm margin lands at x = 20.
        it.rect = QRectF(m_t.page.marginLeft + o.left, m_y + o.top, o.width, o.height);
        it.fontFamily = o.fontFamily.isEmpty() ? m_t.page.fontFamily : o.fontFamily;
        it.fontSize = o.fontSize > 0 ? o.fontSize : m_t.page.fontSize;
        it.bold = o.bold;
        it.italic = o.italic;
        it.underline = o.underline;
        it.hAlign = o.hAlign;
        it.vAlign = o.vAlign;
        it.wordWrap = o.wordWrap;
        // A line uses the frame colour and width but gets no frame and no fill.
        it.frame = o.kind == ObjectKind::Line ? frame::None : o.frame;
        it.frameWidth = o.frameWidth;
        it.frameColor = resolveColor(o.frameColor);
        it.fill = o.kind == ObjectKind::Line ? QColor() : resolveColor(o.fill);
        it.textColor = resolveColor(o.textColor);
        if (o.kind == ObjectKind::Text) {
            bool pending = false;
            it.text = evaluate(o, &pending);
            // item() runs inside place()'s push_back, so the current item count of the last page
            // is exactly the index this item will get.
            if (pending)
                m_pendingTotals.emplace_back(m_out.pages.size() - 1,
                                             m_out.pages.back().items.size());
        } else if (o.kind == ObjectKind::Picture) {
            QString set, field;
            bool known = false;
            QVariant v;
            // A picture takes a QImage value as it is or decodes a byte array. Any other value
            // leaves the image null, and nothing is drawn.
            if (parseFieldRef(o.text, &set, &field))
                v = fieldValue(set, field, &known);
            if (!known)
                warnUnknown(o.text);
            else if (v.canConvert<QImage>() && v.metaType() == QMetaType::fromType<QImage>())
                it.image = v.value<QImage>();
            else if (v.metaType() == QMetaType::fromType<QByteArray>())
                it.image = QImage::fromData(v.toByteArray());
        } else if (o.kind == ObjectKind::CheckBox) {
            QString set, field;
            if (parseFieldRef(o.text, &set, &field)) {
                bool known = false;
                const QVariant v = fieldValue(set, field, &known);
                // An unknown field gives an unchecked box and a warning, not a marker.
                it.checked = known && truthy(v);
                if (!known)
                    warnUnknown(o.text);
            } else {
                warnUnknown(o.text);
            }
        }
        return it;
    }

    void warnUnknown(const QString &expression)
    {
        warn(QStringLiteral("Неизвестное поле или выражение: %1").arg(expression));
    }

    // Value of DataSet."Field"; known tells whether both exist.
    QVariant fieldValue(const QString &set, const QString &field, bool *known)
    {
        const ReportDataSet *ds = m_sets.find(set);
        // A protocol set that was not handed in is tolerated. Its declared fields read as empty,
        // and any other name still counts as unknown.
        if (!ds && set.compare(kFRProtocol, Qt::CaseInsensitive) == 0) {
            // Nothing issued (a preview, or a program that issues no
            // protocols): the protocol's fields are empty, not unknown.
            *known = std::any_of(
                m_protocolFields.begin(), m_protocolFields.end(), [&](const ReportField &f) {
                    return f.alias.compare(field.trimmed(), Qt::CaseInsensitive) == 0 ||
                           f.name.compare(field.trimmed(), Qt::CaseInsensitive) == 0;
                });
            return QVariant();
        }
        *known = ds && ds->hasField(field);
        return *known ? ds->value(field) : QVariant();
    }

    // Concatenates the object's parsed segments. Unknown fields and malformed parts print their
    // marker and add a warning, so one bad reference does not stop the report.
    QString evaluate(const ReportObject &o, bool *pendingTotal)
    {
        QString out;
        for (const TextSegment &s : parseCached(o.text)) {
            switch (s.kind) {
            case TextSegment::Kind::Literal:
                out += s.text;
                break;
            case TextSegment::Kind::Date:
                out += formatValue(m_opt.now.date(), o);
                break;
            case TextSegment::Kind::Time:
                out += formatValue(m_opt.now.time(), o);
                break;
            case TextSegment::Kind::Page:
                // The page being filled is always the last one, so the page count so far is its
                // 1-based number.
                out += QString::number(m_out.pages.size());
                break;
            case TextSegment::Kind::TotalPages:
                out += kTotalPagesMark;
                *pendingTotal = true;
                break;
            case TextSegment::Kind::Line:
                // Row number of the level being laid out. For example, the third detail row under
                // a master prints 3.
                out += QString::number(m_line);
                break;
            case TextSegment::Kind::Field: {
                bool known = false;
                const QVariant v = fieldValue(s.dataSet, s.field, &known);
                if (known) {
                    out += formatValue(v, o);
                } else {
                    warnUnknown(s.text);
                    out += unknownExpressionMarker(s.text);
                }
                break;
            }
            case TextSegment::Kind::MappedField: {
                bool known = false;
                const QVariant v = fieldValue(s.dataSet, s.field, &known);
                const ValueMap *map = m_t.valueMap(s.map);
                if (!known || !map) {
                    warnUnknown(s.text);
                    out += unknownExpressionMarker(s.text);
                    break;
                }
                // The key is compared with each trimmed entry value, and the first match wins;
                // with no match, defaultText is used. For example, a value of 2.0 gives the key
                // "2", which matches an entry written as " 2 ".
                const QString key = mapKey(v);
                QString text = map->defaultText;
                for (const auto &[value, mapped] : map->entries)
                    if (value.trimmed() == key) {
                        text = mapped;
                        break;
                    }
                out += text;
                break;
            }
            case TextSegment::Kind::Invalid:
                warnUnknown(s.text);
                out += unknownExpressionMarker(s.text);
                break;
            }
        }
        return out;
    }

    // Each distinct object text is parsed once per preparation and reused for every row.
    const std::vector<TextSegment> &parseCached(const QString &text)
    {
        auto it = m_parsed.find(text);
        if (it == m_parsed.end())
            it = m_parsed.insert(text, parseText(text));
        return *it;
    }

    // Puts the final count into each recorded item. For example, "Page 2 of " plus the mark
    // becomes "Page 2 of 5" in a five-page report.
    void resolveTotalPages()
    {
        const QString total = QString::number(m_out.pages.size());
        for (const auto &[page, index] : m_pendingTotals)
            m_out.pages[page].items[index].text.replace(kTotalPagesMark, total);
    }

    const ReportTemplate &m_t;
    const ReportDataSets &m_sets;
    const QList<ReportField> m_protocolFields = frProtocolFields();
    PrepareOptions m_opt;
    PreparedReport m_out;
    std::vector<Level> m_levels;
    int m_active = -1; // deepest level whose rows are being walked
    int m_line = 0;
    // Current y on the page, in mm from the paper's top edge.
    double m_y = 0;
    double m_footerTop = 0;
    bool m_pageHasBody = false;
    QSet<QString> m_warned;
    QHash<QString, std::vector<TextSegment>> m_parsed;
    // Page index and item index of each text that still holds the total-pages mark.
    std::vector<std::pair<size_t, size_t>> m_pendingTotals;
};

} // namespace

// For example, the expression " X.Y " prints as [?X.Y].
QString unknownExpressionMarker(const QString &expression)
{
    return QStringLiteral("[?%1]").arg(expression.trimmed());
}

// Each call builds a fresh Layouter, so nothing carries over between preparations. Only Abort and
// std::exception are caught; anything else reaches the caller.
std::optional<PreparedReport> prepareReport(const ReportTemplate &t, const ReportDataSets &sets,
                                            const PrepareOptions &options, QString *error)
{
    try {
        Layouter layouter(t, sets, options);
        return layouter.run();
    } catch (const Abort &a) {
        if (error)
            *error = a.message;
    } catch (const std::exception &e) {
        if (error)
            *error =
                QStringLiteral("Ошибка данных отчета: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

} // namespace ostrev::report
