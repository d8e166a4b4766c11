// SPDX-License-Identifier: GPL-3.0-or-later
#include "templatexml.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace ostrev::report
{

namespace
{

// loadTemplate refuses files above 16 MiB before reading them; parseTemplate itself applies no
// size limit.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
// Bounds every millimetre value read: sizes and margins up to it, positions from minus it to plus
// it.
constexpr double kMaxMm = 10000;     // no paper is ten metres long
constexpr double kMaxFontSize = 500; // points
constexpr int kMaxDecimals = 15;
// Written into every saved template. A file with any other version is refused, while a file
// without one is read as this version.
constexpr int kFormatVersion = 1;

// Thrown from any depth of the parser and caught only in parseTemplate. It carries the line and
// column where parsing stopped.
struct Failure {
    QString detail;
    qint64 line;
    qint64 column;
};

// A recursive descent over one QXmlStreamReader. Each parse method starts with the reader on its
// start element and returns with it on the matching end element. That lets the caller's nextChild
// loop resume at the next sibling. Any error throws Failure, so no partly parsed template escapes.
class Parser
{
  public:
    // The reader only moves forward, so each Parser serves one parse call.
    explicit Parser(const QByteArray &xml) : m_r(xml) {}

    // Expects one <Report> root holding at most one <Page> and any number of <ValueMap> and <Band>
    // elements in any order. Without <Page>, the PageSetup defaults stay: A4 portrait, 10 mm
    // margins, Arial 10.
    ReportTemplate parse()
    {
        ReportTemplate t;
        if (!nextElement())
            fail(QStringLiteral("нет корневого элемента <Report>"));
        if (m_r.name() != QLatin1String("Report"))
            fail(QStringLiteral("корневой элемент должен быть <Report>, а не <%1>")
                     .arg(m_r.name().toString()));
        checkAttributes({"version", "name"});
        // A missing or empty version is accepted; only a different number fails.
        if (const QString v = attr("version"); !v.isEmpty() && v != QString::number(kFormatVersion))
            fail(QStringLiteral("неподдерживаемая версия формата \"%1\"").arg(v));
        t.name = attr("name");

        bool havePage = false;
        while (nextChild()) {
            const QStringView n = m_r.name();
            if (n == QLatin1String("Page")) {
                if (havePage)
                    fail(QStringLiteral("второй элемент <Page>"));
                havePage = true;
                t.page = parsePage();
            } else if (n == QLatin1String("ValueMap")) {
                ValueMap m = parseValueMap();
                // Checked before the map is added, so a duplicate name is reported at the second
                // map's end tag.
                if (t.valueMap(m.name))
                    fail(QStringLiteral("таблица значений \"%1\" задана дважды").arg(m.name));
                t.valueMaps.push_back(std::move(m));
            } else if (n == QLatin1String("Band")) {
                // The line is taken before parseBand moves the reader to the band's end tag. A
                // duplicate band is then reported where it starts.
                const qint64 line = m_r.lineNumber();
                Band b = parseBand();
                checkBandUnique(t, b, line);
                t.bands.push_back(std::move(b));
            } else {
                unknownElement();
            }
        }
        // Nothing but comments may follow the root element.
        while (!m_r.atEnd()) {
            m_r.readNext();
            if (m_r.isStartElement())
                fail(QStringLiteral("элемент после </Report>"));
            checkToken();
        }
        // Once atEnd is true, the reader may hold an error raised at the end of the data, such as
        // a premature end. This catches it.
        checkToken();
        // Checked only after everything is read, because paper, orientation and margins can come
        // from different attributes. For example, A4 portrait with left and right margins of 105
        // mm leaves a width of 0 and is refused.
        if (t.page.contentWidth() <= 0 || t.page.contentHeight() <= 0)
            fail(QStringLiteral("поля страницы не оставляют места для отчета"));
        return t;
    }

    // Reports the reader's position just after the token it last read.
    [[noreturn]] void fail(const QString &detail)
    {
        throw Failure{detail, m_r.lineNumber(), m_r.columnNumber()};
    }

  private:
    // Moves to the next start element at any depth; false at the end.
    bool nextElement()
    {
        // Used only to find the root. Prolog tokens such as the XML declaration and comments still
        // go through checkToken, so a DTD before the root fails.
        while (!m_r.atEnd()) {
            m_r.readNext();
            checkToken();
            if (m_r.isStartElement())
                return true;
        }
        checkToken();
        return false;
    }

    // Moves to the next child of the current element; false at its end tag.
    bool nextChild()
    {
        // Whitespace between children is allowed for indentation, but any other text is refused.
        // Reaching the end of the data inside an element means the file is cut short.
        while (!m_r.atEnd()) {
            m_r.readNext();
            checkToken();
            if (m_r.isStartElement())
                return true;
            if (m_r.isEndElement())
                return false;
            if (m_r.isCharacters() && !m_r.isWhitespace())
                fail(QStringLiteral("текст \"%1\" вне объекта")
                         .arg(m_r.text().toString().trimmed()));
        }
        checkToken();
        fail(QStringLiteral("файл обрывается"));
    }

    void checkToken()
    {
        // hasError covers well-formedness errors, including an unexpected end of data.
        if (m_r.hasError())
            fail(m_r.errorString());
        // A template is data: no document type, hence no entities to expand.
        if (m_r.tokenType() == QXmlStreamReader::DTD ||
            m_r.tokenType() == QXmlStreamReader::EntityReference)
            fail(QStringLiteral("объявления DTD и сущности не допускаются"));
    }

    // Reads the text of the current element, which must hold no elements.
    QString readText()
    {
        // Collects every character token up to the end tag, so text split around comments or CDATA
        // sections is joined. Nested elements are refused.
        QString out;
        while (!m_r.atEnd()) {
            m_r.readNext();
            checkToken();
            if (m_r.isCharacters())
                out += m_r.text();
            else if (m_r.isStartElement())
                fail(QStringLiteral("элемент <%1> внутри текста").arg(m_r.name().toString()));
            else if (m_r.isEndElement())
                return out;
        }
        checkToken();
        fail(QStringLiteral("файл обрывается"));
    }

    void skipEmpty()
    {
        // For elements that may hold only whitespace. A child element fails inside readText, and
        // non-blank text fails here.
        const QString rest = readText();
        if (!rest.trimmed().isEmpty())
            fail(QStringLiteral("у элемента не может быть текста"));
    }

    [[noreturn]] void unknownElement()
    {
        fail(QStringLiteral("неизвестный элемент <%1>").arg(m_r.name().toString()));
    }

    // Refuses only attributes outside the allowed list; callers check for required attributes
    // themselves.
    void checkAttributes(std::initializer_list<const char *> allowed)
    {
        for (const QXmlStreamAttribute &a : m_r.attributes()) {
            bool ok = false;
            for (const char *name : allowed)
                if (a.name() == QLatin1String(name))
                    ok = true;
            if (!ok)
                fail(QStringLiteral("у <%1> нет атрибута %2")
                         .arg(m_r.name().toString(), a.name().toString()));
        }
    }

    // attr returns an empty string for an absent attribute. Callers that must tell absent from
    // empty test has first.
    bool has(const char *name) const { return m_r.attributes().hasAttribute(QLatin1String(name)); }
    QString attr(const char *name) const
    {
        return m_r.attributes().value(QLatin1String(name)).toString();
    }

    [[noreturn]] void badValue(const char *name)
    {
        fail(QStringLiteral("неверное значение атрибута %1: \"%2\"")
                 .arg(QLatin1String(name), attr(name)));
    }

    double number(const char *name, double def, double min, double max)
    {
        if (!has(name))
            return def;
        bool ok = false;
        const double v = attr(name).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < min || v > max)
            badValue(name);
        return v;
    }

    // Parses base-10 integers only, so "1.5" or "2e1" fails.
    int integer(const char *name, int def, int min, int max)
    {
        if (!has(name))
            return def;
        bool ok = false;
        const int v = attr(name).trimmed().toInt(&ok);
        if (!ok || v < min || v > max)
            badValue(name);
        return v;
    }

    // Only "true", "false", "1" and "0" are accepted, in exact case after trimming; "True" or
    // "yes" fails.
    bool boolean(const char *name, bool def)
    {
        if (!has(name))
            return def;
        const QString v = attr(name).trimmed();
        if (v == QLatin1String("true") || v == QLatin1String("1"))
            return true;
        if (v == QLatin1String("false") || v == QLatin1String("0"))
            return false;
        badValue(name);
    }

    // With allowNone, an empty value or "none" clears the colour, which for fill means
    // transparent. Otherwise the trimmed text is stored as written, not as a resolved colour.
    QString color(const char *name, const QString &def, bool allowNone)
    {
        if (!has(name))
            return def;
        const QString v = attr(name).trimmed();
        if (allowNone && (v.isEmpty() || v == QLatin1String("none")))
            return {};
        if (!isValidColorSpec(v))
            badValue(name);
        return v;
    }

    PageSetup parsePage()
    {
        checkAttributes({"paper", "width", "height", "orientation", "marginLeft", "marginTop",
                         "marginRight", "marginBottom", "fontFamily", "fontSize"});
        PageSetup p;
        // An absent paper attribute keeps A4.
        if (has("paper")) {
            const auto paper = paperSizeFromName(attr("paper"));
            if (!paper)
                badValue("paper");
            p.paper = *paper;
        }
        // width and height are required for Custom and refused otherwise, each between 10 and
        // 10000 mm. For named paper, the fields are overwritten from paperSizeMm so they always
        // match.
        if (p.paper == PaperSize::Custom) {
            if (!has("width") || !has("height"))
                fail(QStringLiteral("для бумаги Custom нужны width и height"));
            p.width = number("width", 0, 10, kMaxMm);
            p.height = number("height", 0, 10, kMaxMm);
        } else {
            if (has("width") || has("height"))
                fail(QStringLiteral("width и height задаются только для бумаги Custom"));
            const QSizeF s = paperSizeMm(p.paper);
            p.width = s.width();
            p.height = s.height();
        }
        // Compared untrimmed and case-sensitively; an absent or empty attribute means portrait.
        const QString o = attr("orientation");
        if (o.isEmpty() || o == QLatin1String("portrait"))
            p.orientation = PageOrientation::Portrait;
        else if (o == QLatin1String("landscape"))
            p.orientation = PageOrientation::Landscape;
        else
            badValue("orientation");
        // Each margin defaults to the PageSetup value and may range from 0 to 10000 mm. Whether
        // they fit the paper is checked at the end of parse.
        p.marginLeft = number("marginLeft", p.marginLeft, 0, kMaxMm);
        p.marginTop = number("marginTop", p.marginTop, 0, kMaxMm);
        p.marginRight = number("marginRight", p.marginRight, 0, kMaxMm);
        p.marginBottom = number("marginBottom", p.marginBottom, 0, kMaxMm);
        if (has("fontFamily")) {
            p.fontFamily = attr("fontFamily").trimmed();
            if (p.fontFamily.isEmpty())
                badValue("fontFamily");
        }
        p.fontSize = number("fontSize", p.fontSize, 1, kMaxFontSize);
        // <Page> must hold no text or children.
        skipEmpty();
        return p;
    }

    ValueMap parseValueMap()
    {
        checkAttributes({"name", "default"});
        ValueMap m;
        // The name must be an ASCII identifier. Duplicates are caught by the caller, ignoring
        // case.
        m.name = attr("name").trimmed();
        if (m.name.isEmpty() || !isIdentifier(m.name))
            fail(QStringLiteral("у таблицы значений нужно имя из латинских букв и цифр"));
        // The default text is kept verbatim, without trimming.
        m.defaultText = attr("default");
        while (nextChild()) {
            if (m_r.name() != QLatin1String("Entry"))
                unknownElement();
            checkAttributes({"value"});
            if (!has("value"))
                fail(QStringLiteral("у <Entry> нет атрибута value"));
            // The value and text are kept untrimmed, and entries stay in file order. Repeated
            // values are not refused.
            const QString value = attr("value");
            m.entries.emplace_back(value, readText());
        }
        return m;
    }

    // Allows ASCII letters, digits and underscore, with no leading digit. "map_1" passes, while
    // "1map" and a Cyrillic name fail: isLetterOrNumber accepts Cyrillic, but the check above 127
    // does not.
    static bool isIdentifier(const QString &s)
    {
        for (QChar c : s)
            if (!(c.isLetterOrNumber() || c == u'_') || c.unicode() > 127)
                return false;
        // The isEmpty test guards front() on an empty string.
        return !s.isEmpty() && !s.front().isDigit();
    }

    Band parseBand()
    {
        checkAttributes({"type", "name", "height", "dataSet", "headerOf", "repeatOnEveryPage"});
        Band b;
        // An absent type reads as empty and finds no match. The ternary then tells a missing
        // attribute from an unknown value.
        const auto type = bandTypeFromName(attr("type"));
        if (!type)
            fail(has("type") ? QStringLiteral("неизвестный тип полосы \"%1\"").arg(attr("type"))
                             : QStringLiteral("у полосы нет атрибута type"));
        b.type = *type;
        b.name = attr("name");
        // A height of 0 is allowed; negative heights are not.
        b.height = number("height", b.height, 0, kMaxMm);
        // Data bands must name a data set, and every other band type is refused one.
        if (isDataBand(b.type)) {
            b.dataSet = attr("dataSet").trimmed();
            if (b.dataSet.isEmpty())
                fail(QStringLiteral("полосе данных %1 не задан набор данных (dataSet)")
                         .arg(bandTypeName(b.type)));
        } else if (has("dataSet")) {
            fail(QStringLiteral("набор данных задается только полосам данных"));
        }
        if (b.type == BandType::ColumnHeader) {
            // Without headerOf, the Band default (SubDetailData) is kept. A value naming a
            // non-data band, such as ReportTitle, is refused.
            if (has("headerOf")) {
                const auto of = bandTypeFromName(attr("headerOf"));
                if (!of || !isDataBand(*of))
                    badValue("headerOf");
                b.headerOf = *of;
            }
            b.repeatOnEveryPage = boolean("repeatOnEveryPage", false);
        } else if (has("headerOf") || has("repeatOnEveryPage")) {
            fail(QStringLiteral("headerOf и repeatOnEveryPage задаются только заголовку колонок"));
        }
        // Each child element must be an object, named by its kind.
        while (nextChild())
            b.objects.push_back(parseObject());
        return b;
    }

    // Allows one band per type, except column headers, which are unique per data band they head.
    // The duplicate is reported at its start line, with column 0 because no column was captured.
    void checkBandUnique(const ReportTemplate &t, const Band &b, qint64 line)
    {
        const bool dup = b.type == BandType::ColumnHeader ? t.columnHeaderOf(b.headerOf) != nullptr
                                                          : t.band(b.type) != nullptr;
        if (dup)
            throw Failure{QStringLiteral("полоса %1 задана дважды").arg(bandTypeName(b.type)), line,
                          0};
    }

    ReportObject parseObject()
    {
        // The element name is the object kind, e.g. <Text> or <Rect>; any other child name fails.
        const auto kind = objectKindFromName(m_r.name().toString());
        if (!kind)
            unknownElement();
        ReportObject o;
        o.kind = *kind;
        // Each kind allows its own attribute set, and any other attribute fails before a value is
        // read. Values later read for attributes a kind cannot have therefore always fall back to
        // their defaults.
        switch (o.kind) {
        case ObjectKind::Text:
            checkAttributes({"name",       "left",     "top",       "width",    "height",
                             "fontFamily", "fontSize", "bold",      "italic",   "underline",
                             "align",      "valign",   "wordWrap",  "frame",    "frameWidth",
                             "frameColor", "fill",     "textColor", "decimals", "dateFormat"});
            break;
        case ObjectKind::CheckBox:
            checkAttributes({"name", "left", "top", "width", "height", "field", "frame",
                             "frameWidth", "frameColor", "fill", "textColor"});
            break;
        case ObjectKind::Picture:
            checkAttributes({"name", "left", "top", "width", "height", "field", "frame",
                             "frameWidth", "frameColor", "fill"});
            break;
        case ObjectKind::Line:
            checkAttributes({"name", "left", "top", "width", "height", "frameWidth", "frameColor"});
            break;
        case ObjectKind::Rect:
            checkAttributes({"name", "left", "top", "width", "height", "frame", "frameWidth",
                             "frameColor", "fill"});
            // A Rect starts framed on all sides; frame="none" turns the frame off.
            o.frame = frame::All;
            break;
        }
        o.name = attr("name");
        o.left = number("left", 0, -kMaxMm, kMaxMm);
        o.top = number("top", 0, -kMaxMm, kMaxMm);
        // Only a line may have a negative width or height, giving its direction from (left, top).
        const double minSize = o.kind == ObjectKind::Line ? -kMaxMm : 0;
        o.width = number("width", 0, minSize, kMaxMm);
        o.height = number("height", 0, minSize, kMaxMm);
        if (has("fontFamily")) {
            o.fontFamily = attr("fontFamily").trimmed();
            if (o.fontFamily.isEmpty())
                badValue("fontFamily");
        }
        o.fontSize = number("fontSize", 0, 1, kMaxFontSize);
        o.bold = boolean("bold", false);
        o.italic = boolean("italic", false);
        o.underline = boolean("underline", false);
        o.hAlign = hAlign();
        o.vAlign = vAlign();
        o.wordWrap = boolean("wordWrap", true);
        // Without a frame attribute, the kind's default from the switch above stays.
        if (has("frame"))
            o.frame = frameSides();
        o.frameWidth = number("frameWidth", o.frameWidth, 0, 100);
        o.frameColor = color("frameColor", o.frameColor, false);
        o.fill = color("fill", o.fill, true);
        o.textColor = color("textColor", o.textColor, false);
        // -1, the default, means as stored; 0 to 15 fix the number of decimals.
        o.decimals = integer("decimals", -1, -1, kMaxDecimals);
        o.dateFormat = attr("dateFormat");
        // CheckBox and Picture keep their field name in text, and it is required.
        if (o.kind == ObjectKind::CheckBox || o.kind == ObjectKind::Picture) {
            o.text = attr("field").trimmed();
            if (o.text.isEmpty())
                fail(o.kind == ObjectKind::CheckBox
                         ? QStringLiteral("флажку не задано поле (field)")
                         : QStringLiteral("рисунку не задано поле (field)"));
        }
        // A Text object's body is its text with [expressions]. Every other kind must be empty.
        if (o.kind == ObjectKind::Text)
            o.text = readText();
        else
            skipEmpty();
        return o;
    }

    // Compared untrimmed and case-sensitively; absent or empty means left.
    HAlign hAlign()
    {
        const QString v = attr("align");
        if (v.isEmpty() || v == QLatin1String("left"))
            return HAlign::Left;
        if (v == QLatin1String("center"))
            return HAlign::Center;
        if (v == QLatin1String("right"))
            return HAlign::Right;
        if (v == QLatin1String("justify"))
            return HAlign::Justify;
        badValue("align");
    }

    // Compared untrimmed and case-sensitively; absent or empty means top.
    VAlign vAlign()
    {
        const QString v = attr("valign");
        if (v.isEmpty() || v == QLatin1String("top"))
            return VAlign::Top;
        if (v == QLatin1String("center"))
            return VAlign::Center;
        if (v == QLatin1String("bottom"))
            return VAlign::Bottom;
        badValue("valign");
    }

    // Accepts "none", "all" or a comma list of sides. For example, "left, top" gives 1 | 2 = 3,
    // and "left,right,top,bottom" gives All. A repeated side is harmless, and an unknown one
    // fails.
    int frameSides()
    {
        const QString v = attr("frame").trimmed();
        if (v == QLatin1String("none"))
            return frame::None;
        if (v == QLatin1String("all"))
            return frame::All;
        int sides = 0;
        for (const QString &part : v.split(u',')) {
            const QString s = part.trimmed();
            if (s == QLatin1String("left"))
                sides |= frame::Left;
            else if (s == QLatin1String("top"))
                sides |= frame::Top;
            else if (s == QLatin1String("right"))
                sides |= frame::Right;
            else if (s == QLatin1String("bottom"))
                sides |= frame::Bottom;
            else
                badValue("frame");
        }
        return sides;
    }

    QXmlStreamReader m_r;
};

// The shortest text that reads back as the same double: a template the
// designer saves after loading it must load again unchanged (twelve digits
// could round margins into leaving no room for the report).
QString num(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Inverse of frameSides. The parts always come in the order left, top, right, bottom, so Left |
// Bottom gives "left,bottom".
QString frameText(int sides)
{
    if (sides == frame::None)
        return QStringLiteral("none");
    if (sides == frame::All)
        return QStringLiteral("all");
    QStringList parts;
    if (sides & frame::Left)
        parts << QStringLiteral("left");
    if (sides & frame::Top)
        parts << QStringLiteral("top");
    if (sides & frame::Right)
        parts << QStringLiteral("right");
    if (sides & frame::Bottom)
        parts << QStringLiteral("bottom");
    return parts.join(u',');
}

// Writes only the attributes that differ from what the parser would assume, so reading the output
// back gives an equal object. Position and size are always written.
void writeObject(QXmlStreamWriter &w, const ReportObject &o)
{
    const ReportObject def;
    w.writeStartElement(objectKindName(o.kind));
    if (!o.name.isEmpty())
        w.writeAttribute("name", o.name);
    w.writeAttribute("left", num(o.left));
    w.writeAttribute("top", num(o.top));
    w.writeAttribute("width", num(o.width));
    w.writeAttribute("height", num(o.height));
    // Font, alignment, wrap, decimals and date attributes are written only for Text, because the
    // parser refuses them on other kinds.
    const bool text = o.kind == ObjectKind::Text;
    if (o.kind == ObjectKind::CheckBox || o.kind == ObjectKind::Picture)
        w.writeAttribute("field", o.text);
    if (text) {
        if (!o.fontFamily.isEmpty())
            w.writeAttribute("fontFamily", o.fontFamily);
        if (o.fontSize > 0)
            w.writeAttribute("fontSize", num(o.fontSize));
        if (o.bold)
            w.writeAttribute("bold", "true");
        if (o.italic)
            w.writeAttribute("italic", "true");
        if (o.underline)
            w.writeAttribute("underline", "true");
        // Indexed by the enum's value; the order matches the declaration order of HAlign and
        // VAlign.
        static const char *const kAlign[] = {"left", "center", "right", "justify"};
        static const char *const kVAlign[] = {"top", "center", "bottom"};
        if (o.hAlign != def.hAlign)
            w.writeAttribute("align", kAlign[static_cast<int>(o.hAlign)]);
        if (o.vAlign != def.vAlign)
            w.writeAttribute("valign", kVAlign[static_cast<int>(o.vAlign)]);
        if (!o.wordWrap)
            w.writeAttribute("wordWrap", "false");
    }
    // A Line takes no frame attribute. A Rect's default is All, so an unframed Rect writes "none",
    // while other kinds write only a non-empty frame.
    if (o.kind != ObjectKind::Line) {
        const int frameDefault = o.kind == ObjectKind::Rect ? frame::All : frame::None;
        if (o.frame != frameDefault)
            w.writeAttribute("frame", frameText(o.frame));
    }
    // The frameWidth and frameColor defaults are the same for every kind, 0.5 pt and black.
    if (o.frameWidth != def.frameWidth)
        w.writeAttribute("frameWidth", num(o.frameWidth));
    if (o.frameColor != def.frameColor)
        w.writeAttribute("frameColor", o.frameColor);
    // An empty fill means transparent and is left out; a Line accepts no fill attribute.
    if (o.kind != ObjectKind::Line && !o.fill.isEmpty())
        w.writeAttribute("fill", o.fill);
    // textColor is allowed only on Text and CheckBox, so it is written for those alone.
    if ((text || o.kind == ObjectKind::CheckBox) && o.textColor != def.textColor)
        w.writeAttribute("textColor", o.textColor);
    if (text && o.decimals >= 0)
        w.writeAttribute("decimals", QString::number(o.decimals));
    if (text && !o.dateFormat.isEmpty())
        w.writeAttribute("dateFormat", o.dateFormat);
    // writeCharacters escapes markup, so [expressions] and angle brackets in text survive the
    // round trip.
    if (text)
        w.writeCharacters(o.text);
    w.writeEndElement();
}

} // namespace

// Only Malformed messages carry a line number; Missing and Unreadable name just the file, plus the
// system's reason for Unreadable.
QString TemplateError::message() const
{
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::Missing:
        return QStringLiteral("Файл шаблона отчета \"%1\" не найден.").arg(file);
    case Kind::Unreadable:
        return QStringLiteral("Не удалось прочитать файл шаблона отчета \"%1\": %2")
            .arg(file, detail);
    case Kind::Malformed:
        break;
    }
    // Malformed breaks out of the switch and uses this message.
    return QStringLiteral("Ошибка в шаблоне отчета \"%1\", строка %2: %3")
        .arg(file)
        .arg(line)
        .arg(detail);
}

// On success, a non-null error is reset to Kind::None. On failure, it gets Malformed with the
// position and detail from the Failure. sourceName only labels the message.
std::optional<ReportTemplate> parseTemplate(const QByteArray &xml, const QString &sourceName,
                                            TemplateError *error)
{
    Parser p(xml);
    try {
        ReportTemplate t = p.parse();
        if (error)
            *error = {};
        return t;
    } catch (const Failure &f) {
        if (error)
            *error = {TemplateError::Kind::Malformed, sourceName, f.line, f.column, f.detail};
    }
    return std::nullopt;
}

std::optional<ReportTemplate> loadTemplate(const QString &path, TemplateError *error)
{
    TemplateError local;
    // e refers to either the caller's error or a local one, so the code below fills a single
    // object either way. The path is stored first so every error kind names the file.
    TemplateError &e = error ? *error : local;
    e = {};
    e.file = path;
    const QFileInfo info(path);
    // isFile is false for directories as well as for missing paths, so both report Missing.
    if (!info.isFile()) {
        e.kind = TemplateError::Kind::Missing;
        return std::nullopt;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        e.kind = TemplateError::Kind::Unreadable;
        e.detail = f.errorString();
        return std::nullopt;
    }
    if (f.size() > kMaxFileSize) {
        e.kind = TemplateError::Kind::Malformed;
        e.line = 1;
        e.detail = QStringLiteral("файл слишком велик для шаблона");
        return std::nullopt;
    }
    const QByteArray xml = f.readAll();
    // A failure while reading reports as Unreadable rather than passing partial data to the
    // parser.
    if (f.error() != QFileDevice::NoError) {
        e.kind = TemplateError::Kind::Unreadable;
        e.detail = f.errorString();
        return std::nullopt;
    }
    // parseTemplate rewrites e with the same path, clearing it on success.
    return parseTemplate(xml, path, &e);
}

// Writes a document the parser accepts back unchanged. The version and the whole <Page> are always
// written, but paper width and height only for Custom, since the parser refuses them for named
// paper. Numbers go through num so they read back exactly.
QByteArray templateToXml(const ReportTemplate &t)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement("Report");
    w.writeAttribute("version", QString::number(kFormatVersion));
    if (!t.name.isEmpty())
        w.writeAttribute("name", t.name);

    const PageSetup &p = t.page;
    w.writeStartElement("Page");
    w.writeAttribute("paper", paperSizeName(p.paper));
    if (p.paper == PaperSize::Custom) {
        w.writeAttribute("width", num(p.width));
        w.writeAttribute("height", num(p.height));
    }
    w.writeAttribute("orientation",
                     p.orientation == PageOrientation::Landscape ? "landscape" : "portrait");
    w.writeAttribute("marginLeft", num(p.marginLeft));
    w.writeAttribute("marginTop", num(p.marginTop));
    w.writeAttribute("marginRight", num(p.marginRight));
    w.writeAttribute("marginBottom", num(p.marginBottom));
    w.writeAttribute("fontFamily", p.fontFamily);
    w.writeAttribute("fontSize", num(p.fontSize));
    w.writeEndElement();

    for (const ValueMap &m : t.valueMaps) {
        w.writeStartElement("ValueMap");
        w.writeAttribute("name", m.name);
        // The default attribute is always written, even when empty.
        w.writeAttribute("default", m.defaultText);
        for (const auto &[value, text] : m.entries) {
            w.writeStartElement("Entry");
            w.writeAttribute("value", value);
            w.writeCharacters(text);
            w.writeEndElement();
        }
        w.writeEndElement();
    }

    for (const Band &b : t.bands) {
        w.writeStartElement("Band");
        w.writeAttribute("type", bandTypeName(b.type));
        if (!b.name.isEmpty())
            w.writeAttribute("name", b.name);
        w.writeAttribute("height", num(b.height));
        // dataSet is written only for data bands, and headerOf and repeatOnEveryPage only for
        // column headers, matching what the parser refuses elsewhere.
        if (isDataBand(b.type))
            w.writeAttribute("dataSet", b.dataSet);
        if (b.type == BandType::ColumnHeader) {
            w.writeAttribute("headerOf", bandTypeName(b.headerOf));
            w.writeAttribute("repeatOnEveryPage", b.repeatOnEveryPage ? "true" : "false");
        }
        for (const ReportObject &o : b.objects)
            writeObject(w, o);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// QSaveFile writes to a temporary file and replaces the target only when commit succeeds, so a
// failed save leaves the old template in place. Write errors surface as a failed commit.
bool saveTemplate(const ReportTemplate &t, const QString &path, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error =
                QStringLiteral("Не удалось записать шаблон \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    f.write(templateToXml(t));
    if (!f.commit()) {
        if (error)
            *error =
                QStringLiteral("Не удалось записать шаблон \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace ostrev::report
