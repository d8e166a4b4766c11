// SPDX-License-Identifier: GPL-3.0-or-later
#include "reporttemplate.h"

#include <QGuiApplication>
#include <QPalette>

namespace ostrev::report
{

namespace
{

// The strings in these tables are what template files contain. Renaming one stops older templates
// from loading. Each table lists every enumerator of its enum exactly once, so toName and fromName
// are inverses.
constexpr std::pair<BandType, const char *> kBandNames[] = {
    {BandType::ReportTitle, "ReportTitle"},     {BandType::PageHeader, "PageHeader"},
    {BandType::ColumnHeader, "ColumnHeader"},   {BandType::MasterData, "MasterData"},
    {BandType::DetailData, "DetailData"},       {BandType::SubDetailData, "SubDetailData"},
    {BandType::ReportSummary, "ReportSummary"}, {BandType::PageFooter, "PageFooter"},
};

constexpr std::pair<ObjectKind, const char *> kObjectNames[] = {
    {ObjectKind::Text, "Text"}, {ObjectKind::CheckBox, "CheckBox"}, {ObjectKind::Line, "Line"},
    {ObjectKind::Rect, "Rect"}, {ObjectKind::Picture, "Picture"},
};

constexpr std::pair<PaperSize, const char *> kPaperNames[] = {
    {PaperSize::A4, "A4"},
    {PaperSize::A5, "A5"},
    {PaperSize::Letter, "Letter"},
    {PaperSize::Custom, "Custom"},
};

// Scans the small table in order. The comparison is exact and case-sensitive, so "a4" or " A4"
// gives nullopt.
template <typename E, size_t N>
std::optional<E> fromName(const std::pair<E, const char *> (&table)[N], const QString &name)
{
    for (const auto &[value, text] : table)
        if (name == QLatin1String(text))
            return value;
    return std::nullopt;
}

// Reverse lookup by enum value; a value missing from the table yields an empty string.
template <typename E, size_t N> QString toName(const std::pair<E, const char *> (&table)[N], E v)
{
    for (const auto &[value, text] : table)
        if (value == v)
            return QString::fromLatin1(text);
    return {};
}

} // namespace

// Custom paper uses the stored width and height, while named paper ignores them and takes
// paperSizeMm. Landscape swaps the sides, so A4 landscape gives 297 x 210.
QSizeF PageSetup::orientedSize() const
{
    const QSizeF portrait = paper == PaperSize::Custom ? QSizeF(width, height) : paperSizeMm(paper);
    return orientation == PageOrientation::Landscape ? portrait.transposed() : portrait;
}

// Returns the first band of the type in list order, or null. The pointer points into bands and
// dangles once that vector reallocates.
const Band *ReportTemplate::band(BandType type) const
{
    for (const Band &b : bands)
        if (b.type == type)
            return &b;
    return nullptr;
}

// Only column headers whose headerOf names the given data band match, so several column headers
// can coexist, one per data band.
const Band *ReportTemplate::columnHeaderOf(BandType dataBand) const
{
    for (const Band &b : bands)
        if (b.type == BandType::ColumnHeader && b.headerOf == dataBand)
            return &b;
    return nullptr;
}

// The match ignores case, so "Phase" and "phase" name the same map. The parser uses this to refuse
// a second map that differs only in case.
const ValueMap *ReportTemplate::valueMap(const QString &name) const
{
    for (const ValueMap &m : valueMaps)
        if (m.name.compare(name, Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

// Custom has no size of its own and falls through to the A4 size, like any value outside the
// switch. Custom dimensions live in PageSetup width and height instead.
QSizeF paperSizeMm(PaperSize paper)
{
    switch (paper) {
    case PaperSize::A4:
        return {210, 297};
    case PaperSize::A5:
        return {148, 210};
    case PaperSize::Letter:
        return {215.9, 279.4};
    case PaperSize::Custom:
        break;
    }
    return {210, 297};
}

QString bandTypeName(BandType type)
{
    return toName(kBandNames, type);
}
std::optional<BandType> bandTypeFromName(const QString &name)
{
    return fromName(kBandNames, name);
}
QString objectKindName(ObjectKind kind)
{
    return toName(kObjectNames, kind);
}
std::optional<ObjectKind> objectKindFromName(const QString &name)
{
    return fromName(kObjectNames, name);
}
QString paperSizeName(PaperSize paper)
{
    return toName(kPaperNames, paper);
}
std::optional<PaperSize> paperSizeFromName(const QString &name)
{
    return fromName(kPaperNames, name);
}

bool isDataBand(BandType type)
{
    return type == BandType::MasterData || type == BandType::DetailData ||
           type == BandType::SubDetailData;
}

// Trimming first makes "  red " resolve like "red". Any text QColor::fromString cannot parse gives
// an invalid colour, so callers must check isValid before use.
QColor resolveColor(const QString &description)
{
    const QString s = description.trimmed();
    if (s.isEmpty())
        return {};
    if (s.compare(QLatin1String("highlight"), Qt::CaseInsensitive) == 0) {
        // Without an application (a command-line export) use the usual
        // desktop selection blue so the output does not depend on it.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
        return QColor(0x30, 0x8c, 0xc6);
    }
    return QColor::fromString(s);
}

// Accepts exactly what resolveColor can turn into a valid colour: "highlight" in any case, or a
// name QColor accepts. The parser uses it to refuse colours that could not be drawn.
bool isValidColorSpec(const QString &description)
{
    const QString s = description.trimmed();
    return s.compare(QLatin1String("highlight"), Qt::CaseInsensitive) == 0 ||
           QColor::isValidColorName(s);
}

} // namespace ostrev::report
