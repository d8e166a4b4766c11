// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// The in-memory form of a report template: a page and a list of bands, each
// holding objects placed in millimetres from the band's top-left corner.
namespace ostrev::report
{

enum class BandType {
    ReportTitle,   // once, at the top of the first page
    PageHeader,    // top of every page
    ColumnHeader,  // before the rows of one data band, optionally repeated
    MasterData,    // one per master row
    DetailData,    // one per detail row of the current master row
    SubDetailData, // one per sub-detail row of the current detail row
    ReportSummary, // once, after the last row
    PageFooter,    // bottom of every page
};

enum class ObjectKind { Text, CheckBox, Line, Rect, Picture };
enum class PaperSize { A4, A5, Letter, Custom };
enum class PageOrientation { Portrait, Landscape };
enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };

// Frame sides, combined as flags.
namespace frame
{
inline constexpr int None = 0;
inline constexpr int Left = 1;
inline constexpr int Top = 2;
inline constexpr int Right = 4;
inline constexpr int Bottom = 8;
inline constexpr int All = Left | Top | Right | Bottom;
} // namespace frame

struct ReportObject {
    ObjectKind kind = ObjectKind::Text;
    QString name;
    // Millimetres from the band's top-left corner. A line runs from
    // (left, top) to (left + width, top + height); its width or height may be
    // negative.
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    // Text: literal text with [expressions]. CheckBox: the Boolean field it
    // shows, e.g. FRResult."Фаза UA". Picture: the field holding the image
    // (a QImage, or PNG bytes), drawn to fit the box keeping its proportions.
    // Line, Rect: unused.
    QString text;
    QString fontFamily;  // empty: the page's font
    double fontSize = 0; // points; 0: the page's size
    bool bold = false;
    bool italic = false;
    bool underline = false;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    int frame = frame::None;        // a Rect is framed on all sides unless told
    double frameWidth = 0.5;        // points; the pen of a Line too
    QString frameColor = "#000000"; // also the colour of a Line
    QString fill;                   // empty: transparent
    QString textColor = "#000000";  // also the tick of a CheckBox
    int decimals = -1;              // fixed decimals for numbers; -1: as stored
    QString dateFormat;             // for dates and times; empty: dd.MM.yyyy hh:mm:ss
    bool operator==(const ReportObject &) const = default;
};

struct Band {
    BandType type = BandType::MasterData;
    QString name;
    double height = 5; // mm
    QString dataSet;   // data bands: the data set walked
    // Column headers: the data band they head and whether they repeat at the
    // top of each new page while that band's rows continue.
    BandType headerOf = BandType::SubDetailData;
    bool repeatOnEveryPage = false;
    std::vector<ReportObject> objects;
    bool operator==(const Band &) const = default;
};

// Texts for the codes of a field: [Name(DataSet."Field")] prints the text of
// the field's value, or the default text for a value without an entry.
struct ValueMap {
    QString name;
    QString defaultText;
    std::vector<std::pair<QString, QString>> entries; // value, text
    bool operator==(const ValueMap &) const = default;
};

struct PageSetup {
    PaperSize paper = PaperSize::A4;
    double width = 210;  // mm, portrait; set from the paper unless Custom
    double height = 297; // mm, portrait
    PageOrientation orientation = PageOrientation::Portrait;
    double marginLeft = 10;
    double marginTop = 10;
    double marginRight = 10;
    double marginBottom = 10;
    QString fontFamily = "Arial";
    double fontSize = 10;
    bool operator==(const PageSetup &) const = default;

    // Paper size as oriented on the page, mm.
    QSizeF orientedSize() const;
    double contentWidth() const { return orientedSize().width() - marginLeft - marginRight; }
    double contentHeight() const { return orientedSize().height() - marginTop - marginBottom; }
};

struct ReportTemplate {
    QString name;
    PageSetup page;
    std::vector<ValueMap> valueMaps;
    std::vector<Band> bands;
    bool operator==(const ReportTemplate &) const = default;

    // The first band of a type (for column headers: heading the given band).
    const Band *band(BandType type) const;
    const Band *columnHeaderOf(BandType dataBand) const;
    const ValueMap *valueMap(const QString &name) const;
};

// Portrait width and height of a named paper, mm.
QSizeF paperSizeMm(PaperSize paper);

// Names used in template files and by the designer.
QString bandTypeName(BandType type);
std::optional<BandType> bandTypeFromName(const QString &name);
QString objectKindName(ObjectKind kind);
std::optional<ObjectKind> objectKindFromName(const QString &name);
QString paperSizeName(PaperSize paper);
std::optional<PaperSize> paperSizeFromName(const QString &name);
bool isDataBand(BandType type);

// A colour of a template: "#rrggbb", an SVG colour name, or "highlight" (the
// system's selection colour). Invalid for an empty or unknown text.
QColor resolveColor(const QString &description);
bool isValidColorSpec(const QString &description);

} // namespace ostrev::report
