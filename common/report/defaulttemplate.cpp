// SPDX-License-Identifier: GPL-3.0-or-later
#include "defaulttemplate.h"

#include "expression.h"

#include <array>

namespace ostrev::report
{

namespace
{

// Light grey behind the archive's seat row, each stand seat text, and the portrait template's
// captions and column headers.
const QString kLightGrey = QStringLiteral("#d9d9d9");

// Sets only kind, name, box and text; every other property keeps ReportObject's defaults. Sizes
// are in millimetres, as the 210 by 297 A4 page and the 190 mm content width show.
ReportObject text(QString name, double left, double top, double width, double height, QString s)
{
    ReportObject o;
    o.kind = ObjectKind::Text;
    o.name = std::move(name);
    o.left = left;
    o.top = top;
    o.width = width;
    o.height = height;
    o.text = std::move(s);
    return o;
}

// The issued protocol's number, the one it replaces, whether it is signed,
// and in the corner its QR code with the verification address in small
// text beneath (empty in a preview, which issues nothing).
void addProtocolMark(Band &title, double pageWidth, double code, double fontSize,
                     double addressSize)
{
    // The three text lines end 2 mm left of the square code, which sits flush with the right edge.
    // Landscape example: width 277 and code 22 give right = 253, texts from 163 to 253 and the
    // code from 255 to 277.
    const double right = pageWidth - code - 2;
    const double textWidth = 90;
    // Heights follow the font size: at size 11 the number is 5.5 high from top 1, the replaced
    // number starts at 6.5 and the signature at 10.9.
    ReportObject number = text("ProtocolNumber", right - textWidth, 1, textWidth, fontSize * 0.5,
                               QStringLiteral("[FRProtocol.\"Номер протокола\"]"));
    number.bold = true;
    number.fontSize = fontSize;
    number.hAlign = HAlign::Right;
    number.wordWrap = false;
    title.objects.push_back(number);
    ReportObject replaces =
        text("ProtocolReplaces", right - textWidth, 1 + fontSize * 0.5, textWidth, fontSize * 0.4,
             QStringLiteral("[FRProtocol.\"Взамен протокола\"]"));
    // The lower lines shrink to 0.8 and 0.7 of the number's size.
    replaces.fontSize = fontSize * 0.8;
    replaces.hAlign = HAlign::Right;
    replaces.wordWrap = false;
    title.objects.push_back(replaces);
    ReportObject signature =
        text("ProtocolSignature", right - textWidth, 1 + fontSize * 0.9, textWidth, fontSize * 0.35,
             QStringLiteral("[FRProtocol.\"Подпись\"]"));
    signature.fontSize = fontSize * 0.7;
    signature.italic = true;
    signature.hAlign = HAlign::Right;
    signature.wordWrap = false;
    title.objects.push_back(signature);
    ReportObject qr;
    qr.kind = ObjectKind::Picture;
    qr.name = "ProtocolQRCode";
    qr.left = pageWidth - code;
    qr.width = code;
    qr.height = code;
    // A Picture takes a bare field reference, without the square brackets that text objects put
    // around expressions.
    qr.text = QStringLiteral("FRProtocol.\"QR-код\"");
    title.objects.push_back(qr);
    // A 140 mm right-aligned line under the code: with landscape's 22 mm code it spans 22.3 to
    // 25.8, inside the 26 mm title; portrait's 18 mm code puts it at 18.3 to 21.8, inside a 22 mm
    // title.
    ReportObject url = text("ProtocolAddress", pageWidth - 140, code + 0.3, 140, 3.5,
                            QStringLiteral("[FRProtocol.\"Адрес проверки\"]"));
    url.fontSize = addressSize;
    url.hAlign = HAlign::Right;
    url.wordWrap = false;
    title.objects.push_back(url);
}

// A table cell: top 0 in its band, framed on all sides, centred both ways and never wrapped.
ReportObject cell(QString name, double left, double width, double height, QString s)
{
    ReportObject o = text(std::move(name), left, 0, width, height, std::move(s));
    o.hAlign = HAlign::Center;
    o.vAlign = VAlign::Center;
    o.wordWrap = false;
    o.frame = frame::All;
    return o;
}

// A framed tick box whose text names the field it shows rather than holding an expression.
ReportObject checkCell(QString name, double left, double width, double height, QString field)
{
    ReportObject o;
    o.kind = ObjectKind::CheckBox;
    o.name = std::move(name);
    o.left = left;
    o.width = width;
    o.height = height;
    o.text = std::move(field);
    o.frame = frame::All;
    return o;
}

// result builds a text expression through fieldExpression for value cells; resultRef builds the
// bare reference check boxes take, e.g. FRResult."Фаза UA".
QString result(const char16_t *alias)
{
    return fieldExpression(kFRResult, QString::fromUtf16(alias));
}
QString resultRef(const char16_t *alias)
{
    return QStringLiteral("%1.\"%2\"").arg(kFRResult, QString::fromUtf16(alias));
}
QString tip(const char16_t *alias)
{
    return fieldExpression(kFRTip, QString::fromUtf16(alias));
}

// Expressions find these maps by name, "Unit" in unitText and "Verdict" in verdictText, so a
// rename has to change both places.
ValueMap unitMap()
{
    return {"Unit",
            QStringLiteral("значение"),
            {{"1", QStringLiteral("оборот/кВт(кВар)*час")},
             {"2", QStringLiteral("кВт(кВар)*час/оборот")},
             {"3", QStringLiteral("Вт(Вар)*сек/оборот")}}};
}

ValueMap verdictMap()
{
    return {"Verdict",
            QStringLiteral("Не годен"),
            {{"0", QStringLiteral("нет данных")},
             {"1", QStringLiteral("Годен")},
             {"2", QStringLiteral("Не годен")}}};
}

// The stand maps the numeric code PIdentReductRate through Unit; the archive prints the ready text
// under "Ед. изм. постоянной" and needs no map.
QString unitText(DataSetFlavour flavour)
{
    return flavour == DataSetFlavour::Stand ? QStringLiteral("[Unit(FRTip.\"PIdentReductRate\")]")
                                            : tip(u"Ед. изм. постоянной");
}

// The same split for the verdict: the stand maps PTotal through Verdict, the archive prints the
// text under "Итог".
QString verdictText(DataSetFlavour flavour)
{
    return flavour == DataSetFlavour::Stand ? QStringLiteral("[Verdict(FRPosition.\"PTotal\")]")
                                            : fieldExpression(kFRPosition, QStringLiteral("Итог"));
}

// One column of the points table; initialisers with four members leave decimals at -1.
struct Column {
    const char16_t *caption;
    double width;
    // The row's content: a field expression, a tick box's field, or the
    // row number.
    enum { Number, Value, Tick } kind;
    const char16_t *alias;
    int decimals = -1; // fixed decimals, -1: as stored
};

// The points table: captions, widths and contents, left to right.
std::vector<Column> landscapeColumns()
{
    // The widths add up to 277, the landscape content width, so the table spans the full line.
    return {
        {u"№", 10, Column::Number, nullptr},
        {u"Напряжение, %", 27, Column::Value, u"Напряжение, %"},
        {u"UA", 11, Column::Tick, u"Фаза UA"},
        {u"UB", 11, Column::Tick, u"Фаза UB"},
        {u"UC", 11, Column::Tick, u"Фаза UC"},
        {u"Ток, %", 27, Column::Value, u"Ток, %"},
        {u"IA", 11, Column::Tick, u"Фаза IA"},
        {u"IB", 11, Column::Tick, u"Фаза IB"},
        {u"IC", 11, Column::Tick, u"Фаза IC"},
        {u"Кф. мощности", 27, Column::Value, u"коэффициент мощности"},
        {u"Время, с", 16, Column::Value, u"Время измерения"},
        {u"Max %", 16, Column::Value, u"Max, %"},
        {u"Min %", 16, Column::Value, u"Min, %"},
        {u"Погрешность, %", 32, Column::Value, u"Погрешность", 3},
        {u"CKO, %", 40, Column::Value, u"СКО", 3},
    };
}

// Column header and point rows for the given columns.
std::pair<Band, Band> pointsTable(const std::vector<Column> &columns, double rowHeight,
                                  double fontSize, bool repeat)
{
    // The header belongs to the SubDetailData rows and repeats on every page only when repeat is
    // set.
    Band header;
    header.type = BandType::ColumnHeader;
    header.name = "ColumnHeader1";
    header.height = rowHeight;
    header.headerOf = BandType::SubDetailData;
    header.repeatOnEveryPage = repeat;

    Band rows;
    rows.type = BandType::SubDetailData;
    rows.name = "SubDetailData1";
    rows.height = rowHeight;
    rows.dataSet = kFRResult;

    // x runs left to right, each column starting where the last ended; n numbers the pair alike,
    // so Header3 sits above Point3.
    double x = 0;
    int n = 1;
    for (const Column &c : columns) {
        ReportObject h = cell(QStringLiteral("Header%1").arg(n), x, c.width, rowHeight,
                              QString::fromUtf16(c.caption));
        // A font size of 0 keeps the defaults, as the landscape table asks; the portrait one
        // passes 8.
        if (fontSize > 0)
            h.fontSize = fontSize;
        header.objects.push_back(h);
        const QString name = QStringLiteral("Point%1").arg(n);
        switch (c.kind) {
        case Column::Number:
            // [Line#] prints the row's running number instead of a field.
            rows.objects.push_back(cell(name, x, c.width, rowHeight, QStringLiteral("[Line#]")));
            break;
        case Column::Value:
            rows.objects.push_back(cell(name, x, c.width, rowHeight, result(c.alias)));
            // The archive keeps three decimals: "0.090", not "0.09".
            rows.objects.back().decimals = c.decimals;
            break;
        case Column::Tick:
            rows.objects.push_back(checkCell(name, x, c.width, rowHeight, resultRef(c.alias)));
            break;
        }
        // Only text cells take the font size; check boxes keep theirs.
        if (fontSize > 0 && rows.objects.back().kind == ObjectKind::Text)
            rows.objects.back().fontSize = fontSize;
        x += c.width;
        ++n;
    }
    return {header, rows};
}

} // namespace

ReportTemplate defaultTemplate(DataSetFlavour flavour)
{
    // The flavour chooses the value maps, the look of the seat row, the unit and verdict
    // expressions, and whether the column header repeats.
    const bool stand = flavour == DataSetFlavour::Stand;
    ReportTemplate t;
    t.name = QStringLiteral("Протокол поверки");
    t.page.paper = PaperSize::A4;
    t.page.width = 210;
    t.page.height = 297;
    // The paper stays 210 by 297 with landscape orientation, so the usable width is 297 minus two
    // 10 mm margins: 277.
    t.page.orientation = PageOrientation::Landscape;
    t.page.marginLeft = t.page.marginTop = t.page.marginRight = t.page.marginBottom = 10;
    t.page.fontFamily = QStringLiteral("Times New Roman");
    t.page.fontSize = 10;
    const double width = 277;
    // Only the stand's expressions call Unit and Verdict, so only its template carries the maps.
    if (stand)
        t.valueMaps = {unitMap(), verdictMap()};

    // Organisation, then the protocol's heading with the report date.
    Band title;
    title.type = BandType::ReportTitle;
    title.name = "ReportTitle1";
    // Title layout within 26 mm: organisation at 2–9, its caption at 9–13, the heading at 15–24,
    // and the protocol mark in the top right corner.
    title.height = 26;
    ReportObject org = text("Organisation", 0, 2, 90, 7, QStringLiteral("SOLVENNA"));
    org.bold = true;
    org.fontSize = 14;
    org.hAlign = HAlign::Center;
    org.vAlign = VAlign::Bottom;
    org.frame = frame::Bottom;
    org.frameWidth = 1;
    title.objects.push_back(org);
    ReportObject orgCaption =
        text("OrganisationCaption", 0, 9, 90, 4, QStringLiteral("(Предприятие поверитель)"));
    orgCaption.fontSize = 8;
    orgCaption.hAlign = HAlign::Center;
    title.objects.push_back(orgCaption);
    ReportObject heading =
        text("Heading", 0, 15, width, 9, QStringLiteral("ПРОТОКОЛ  ПОВЕРКИ ОТ [Date]"));
    heading.bold = true;
    heading.fontSize = 16;
    heading.hAlign = HAlign::Center;
    heading.vAlign = VAlign::Center;
    title.objects.push_back(heading);
    // Width 277, a 22 mm code, size 11 for the number and 6 for the address.
    addProtocolMark(title, width, 22, 11, 6);
    t.bands.push_back(title);

    // The meter type, white on the highlight colour.
    Band master;
    master.type = BandType::MasterData;
    master.name = "MasterData1";
    master.height = 13;
    master.dataSet = kFRTip;
    ReportObject fill;
    fill.kind = ObjectKind::Rect;
    fill.name = "TypeFill";
    fill.width = width;
    fill.height = 13;
    fill.frame = frame::None;
    fill.fill = QStringLiteral("highlight");
    master.objects.push_back(fill);
    struct TypeColumn {
        const char *name;
        QString caption;
        QString value;
        double width;
    };
    // The widths 45+45+42+30+55+30+30 add up to 277; each column has a caption at 0.5 (4 high)
    // over its value at 4.5 (8 high), ending at 12.5 inside the 13 mm band.
    const std::array<TypeColumn, 7> typeColumns = {{
        {"Type", QStringLiteral("Тип счетчика"), tip(u"Тип"), 45},
        {"Ident", QStringLiteral("Идентификатор счетчика"), tip(u"Идентификатор"), 45},
        {"Maker", QStringLiteral("Изготовитель"), tip(u"Изготовитель"), 42},
        {"Class", QStringLiteral("Класс точности"), tip(u"Класс точности"), 30},
        {"Constant", QStringLiteral("Пер. число, ") + unitText(flavour),
         tip(u"Постоянная счетчика"), 55},
        {"Unom", QStringLiteral("Uном, В"), tip(u"Номинальное напряжение"), 30},
        {"Inom", QStringLiteral("Iном, А"), tip(u"Номинальный ток"), 30},
    }};
    double x = 0;
    for (const TypeColumn &c : typeColumns) {
        // Object names come from the column name: "Type" gives TypeCaption and TypeValue.
        ReportObject caption = text(QStringLiteral("%1Caption").arg(QLatin1String(c.name)), x, 0.5,
                                    c.width, 4, c.caption);
        caption.fontFamily = QStringLiteral("Arial");
        caption.fontSize = 8;
        caption.textColor = QStringLiteral("#ffffff");
        caption.wordWrap = false;
        master.objects.push_back(caption);
        ReportObject value =
            text(QStringLiteral("%1Value").arg(QLatin1String(c.name)), x, 4.5, c.width, 8, c.value);
        value.fontFamily = QStringLiteral("Arial");
        value.fontSize = 16;
        value.bold = true;
        value.italic = true;
        value.textColor = QStringLiteral("#ffffff");
        value.vAlign = VAlign::Center;
        value.wordWrap = false;
        master.objects.push_back(value);
        x += c.width;
    }
    t.bands.push_back(master);

    // The seat: serial number and verdict on light grey.
    Band detail;
    detail.type = BandType::DetailData;
    detail.name = "DetailData1";
    detail.height = 5;
    detail.dataSet = kFRPosition;
    // The archive greys the whole seat row with one rectangle; the stand fills and frames each
    // text instead, inside seatText.
    if (!stand) {
        ReportObject band;
        band.kind = ObjectKind::Rect;
        band.name = "SeatFill";
        band.width = width;
        band.height = 5;
        band.fill = kLightGrey;
        detail.objects.push_back(band);
    }
    auto seatText = [&](const char *name, double left, double w, QString s, bool bold,
                        HAlign align) {
        ReportObject o = text(QLatin1String(name), left, 0, w, 5, std::move(s));
        o.bold = bold;
        o.hAlign = align;
        o.vAlign = VAlign::Center;
        o.wordWrap = false;
        if (stand) {
            o.fill = kLightGrey;
            o.frame = frame::All;
        }
        detail.objects.push_back(o);
    };
    // The texts take 0–35, 35–95, 187–227 and 227–277, so the verdict ends on the right edge and
    // the space between them stays empty.
    seatText("SerialCaption", 0, 35, QStringLiteral("Номер счетчика:"), false, HAlign::Right);
    seatText("SerialValue", 35, 60, fieldExpression(kFRPosition, QStringLiteral("Номер")), true,
             HAlign::Center);
    seatText("VerdictCaption", 187, 40, QStringLiteral("Результат поверки:"), false, HAlign::Right);
    seatText("VerdictValue", 227, 50, verdictText(flavour), true, HAlign::Center);
    t.bands.push_back(detail);

    // The stand repeats the column header on each page, the archive does not; font size 0 keeps
    // the defaults.
    auto [header, rows] = pointsTable(landscapeColumns(), 5, 0, stand);
    t.bands.push_back(header);
    t.bands.push_back(rows);
    return t;
}

ReportTemplate compactPortraitTemplate()
{
    ReportTemplate t;
    // This template always uses the stand's expressions, so it always carries both value maps.
    t.name = QStringLiteral("Протокол поверки (книжный)");
    t.page.paper = PaperSize::A4;
    t.page.orientation = PageOrientation::Portrait;
    // Left 15 and right 5 mm; contentWidth computes the usable width from the page, 190 mm by the
    // note below.
    t.page.marginLeft = 15;
    t.page.marginRight = 5;
    t.page.marginTop = t.page.marginBottom = 10;
    t.page.fontFamily = QStringLiteral("Times New Roman");
    t.page.fontSize = 9;
    const double width = t.page.contentWidth(); // 190 mm
    t.valueMaps = {unitMap(), verdictMap()};

    Band title;
    title.type = BandType::ReportTitle;
    title.name = "ReportTitle1";
    title.height = 22;
    ReportObject org = text("Organisation", 0, 1, 80, 6, QStringLiteral("SOLVENNA"));
    org.bold = true;
    org.fontSize = 12;
    org.hAlign = HAlign::Center;
    org.vAlign = VAlign::Bottom;
    org.frame = frame::Bottom;
    org.frameWidth = 1;
    title.objects.push_back(org);
    ReportObject orgCaption =
        text("OrganisationCaption", 0, 7, 80, 3.5, QStringLiteral("(Предприятие поверитель)"));
    orgCaption.fontSize = 7;
    orgCaption.hAlign = HAlign::Center;
    title.objects.push_back(orgCaption);
    ReportObject heading =
        text("Heading", 0, 12, width, 8, QStringLiteral("ПРОТОКОЛ  ПОВЕРКИ ОТ [Date]"));
    heading.bold = true;
    heading.fontSize = 14;
    heading.hAlign = HAlign::Center;
    heading.vAlign = VAlign::Center;
    title.objects.push_back(heading);
    // Width 190 and an 18 mm code give right = 170: texts from 80 to 170, the code from 172 to
    // 190.
    addProtocolMark(title, width, 18, 10, 5);
    t.bands.push_back(title);

    // The type as a two-line table: captions over values.
    Band master;
    master.type = BandType::MasterData;
    master.name = "MasterData1";
    master.height = 12;
    master.dataSet = kFRTip;
    struct TypeColumn {
        const char *name;
        QString caption;
        QString value;
        double width;
    };
    // The widths add up to 190; each column is a grey captioned cell 4.5 high over a value cell
    // 6.5 high, ending at 11 inside the 12 mm band.
    const std::array<TypeColumn, 7> typeColumns = {{
        {"Type", QStringLiteral("Тип счетчика"), tip(u"Тип"), 28},
        {"Ident", QStringLiteral("Идентификатор"), tip(u"Идентификатор"), 28},
        {"Maker", QStringLiteral("Изготовитель"), tip(u"Изготовитель"), 30},
        {"Class", QStringLiteral("Класс точности"), tip(u"Класс точности"), 20},
        {"Constant", QStringLiteral("Пер. число, ") + unitText(DataSetFlavour::Stand),
         tip(u"Постоянная счетчика"), 46},
        {"Unom", QStringLiteral("Uном, В"), tip(u"Номинальное напряжение"), 19},
        {"Inom", QStringLiteral("Iном, А"), tip(u"Номинальный ток"), 19},
    }};
    double x = 0;
    for (const TypeColumn &c : typeColumns) {
        ReportObject caption = cell(QStringLiteral("%1Caption").arg(QLatin1String(c.name)), x,
                                    c.width, 4.5, c.caption);
        caption.fontFamily = QStringLiteral("Arial");
        caption.fontSize = 6.5;
        caption.fill = kLightGrey;
        master.objects.push_back(caption);
        ReportObject value =
            cell(QStringLiteral("%1Value").arg(QLatin1String(c.name)), x, c.width, 6.5, c.value);
        // cell() always puts top at 0, so the value moves down beneath its caption here.
        value.top = 4.5;
        value.fontFamily = QStringLiteral("Arial");
        value.fontSize = 10;
        value.bold = true;
        master.objects.push_back(value);
        x += c.width;
    }
    t.bands.push_back(master);

    Band detail;
    detail.type = BandType::DetailData;
    detail.name = "DetailData1";
    detail.height = 7;
    detail.dataSet = kFRPosition;
    auto seatText = [&](const char *name, double left, double w, QString s, bool bold,
                        HAlign align) {
        // Texts start 2 mm down and are 5 high, ending at the band's 7 mm.
        ReportObject o = text(QLatin1String(name), left, 2, w, 5, std::move(s));
        o.bold = bold;
        o.hAlign = align;
        o.vAlign = VAlign::Center;
        o.wordWrap = false;
        detail.objects.push_back(o);
    };
    // Left to right: 0–27, 27–77, 77–95, 95–105, then the verdict at 110–150 and 150–190, ending
    // on the right edge.
    seatText("SerialCaption", 0, 27, QStringLiteral("Номер счетчика:"), false, HAlign::Left);
    seatText("SerialValue", 27, 50, fieldExpression(kFRPosition, QStringLiteral("Номер")), true,
             HAlign::Left);
    seatText("SeatCaption", 77, 18, QStringLiteral("Место:"), false, HAlign::Right);
    seatText("SeatValue", 95, 10, fieldExpression(kFRPosition, QStringLiteral("Позиция на стенде")),
             true, HAlign::Left);
    seatText("VerdictCaption", 110, 40, QStringLiteral("Результат поверки:"), false, HAlign::Right);
    seatText("VerdictValue", 150, 40, verdictText(DataSetFlavour::Stand), true, HAlign::Left);
    t.bands.push_back(detail);

    // The widths add up to 190, the portrait content width.
    const std::vector<Column> columns = {
        {u"№", 8, Column::Number, nullptr},
        {u"U, %", 15, Column::Value, u"Напряжение, %"},
        {u"UA", 8, Column::Tick, u"Фаза UA"},
        {u"UB", 8, Column::Tick, u"Фаза UB"},
        {u"UC", 8, Column::Tick, u"Фаза UC"},
        {u"I, %", 15, Column::Value, u"Ток, %"},
        {u"IA", 8, Column::Tick, u"Фаза IA"},
        {u"IB", 8, Column::Tick, u"Фаза IB"},
        {u"IC", 8, Column::Tick, u"Фаза IC"},
        {u"Кф. мощн.", 18, Column::Value, u"коэффициент мощности"},
        {u"Время, с", 13, Column::Value, u"Время измерения"},
        {u"Max %", 13, Column::Value, u"Max, %"},
        {u"Min %", 13, Column::Value, u"Min, %"},
        {u"Погр., %", 22, Column::Value, u"Погрешность", 3},
        {u"СКО, %", 25, Column::Value, u"СКО", 3},
    };
    // pointsTable has no fill parameter, so the grey is set afterwards, on the header cells only
    // and not on the point rows.
    auto [header, rows] = pointsTable(columns, 4.5, 8, true);
    for (ReportObject &o : header.objects)
        o.fill = kLightGrey;
    t.bands.push_back(header);
    t.bands.push_back(rows);

    Band summary;
    summary.type = BandType::ReportSummary;
    summary.name = "ReportSummary1";
    summary.height = 20;
    // A fixed 190 mm line, equal to the content width; it spans 10 to 16 inside the 20 mm summary.
    ReportObject sign =
        text("Signature", 0, 10, 190, 6,
             QStringLiteral("Поверитель  ____________________  /____________________/"));
    sign.vAlign = VAlign::Bottom;
    sign.fontSize = 10;
    summary.objects.push_back(sign);
    t.bands.push_back(summary);

    Band footer;
    footer.type = BandType::PageFooter;
    footer.name = "PageFooter1";
    footer.height = 6;
    ReportObject line;
    line.kind = ObjectKind::Line;
    line.name = "FooterLine";
    line.top = 1;
    line.width = width;
    footer.objects.push_back(line);
    ReportObject pageNo =
        text("PageNumber", 0, 1.5, width, 4.5, QStringLiteral("Страница [Page#] из [TotalPages#]"));
    pageNo.hAlign = HAlign::Right;
    pageNo.fontSize = 8;
    footer.objects.push_back(pageNo);
    t.bands.push_back(footer);
    return t;
}

} // namespace ostrev::report
