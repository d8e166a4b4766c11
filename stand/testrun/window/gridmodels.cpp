// SPDX-License-Identifier: GPL-3.0-or-later
#include "gridmodels.h"

#include "manualrules.h"
#include "memtable.h"
#include "numbertexts.h"
#include "stringgrid.h"

namespace ostrev
{
namespace
{

// Turns UTF-16 literals into QString, so the Cyrillic column titles keep their characters.
QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

// Every field whose name starts with "PPhase" is shown as a check box, not as text.
bool isPhaseField(const QString &field)
{
    return field.startsWith(QStringLiteral("PPhase"));
}

} // namespace

// ---- FieldColumnsModel --------------------------------------------------------

FieldColumnsModel::FieldColumnsModel(MemTable &table, QVector<Column> columns, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_columns(std::move(columns))
{
    // The table's reset, insert and remove notifications are passed on in the same begin/end pairs
    // and order. Rows map one to one, so the same first and last rows apply, and a view of this
    // model stays in step with the table.
    connect(&m_table, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { beginResetModel(); });
    connect(&m_table, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(&m_table, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
    connect(&m_table, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(&m_table, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { beginRemoveRows({}, first, last); });
    connect(&m_table, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    // A change to any table field is widened to every shown column of the changed rows, because
    // table columns do not line up with model columns. With no columns it is skipped, since
    // index(row, -1) would be invalid.
    connect(&m_table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                if (!m_columns.isEmpty())
                    Q_EMIT dataChanged(index(from.row(), 0),
                                       index(to.row(), static_cast<int>(m_columns.size()) - 1));
            });
}

// A linear search over the shown columns; -1 means the field is not shown.
int FieldColumnsModel::columnOf(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field == field)
            return i;
    return -1;
}

// A flat table: any valid parent has no children.
int FieldColumnsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.count();
}

int FieldColumnsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant FieldColumnsModel::data(const QModelIndex &index, int role) const
{
    // Out-of-range indexes give an empty variant. Every cell is centred here before cell() decides
    // the field-specific roles.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return cell(index.row(), m_columns[index.column()].field, role);
}

QVariant FieldColumnsModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && section >= 0 && section < columnCount()) {
        if (role == Qt::DisplayRole)
            return m_columns[section].title;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
    }
    return QAbstractTableModel::headerData(section, o, role);
}

// Repaints only the background and kOwnColourRole of one whole column, and does nothing when the
// field is not shown or the table is empty.
void FieldColumnsModel::recolour(const QString &field)
{
    const int c = columnOf(field);
    if (c >= 0 && rowCount() > 0)
        Q_EMIT dataChanged(index(0, c), index(rowCount() - 1, c),
                           {Qt::BackgroundRole, kOwnColourRole});
}

// The base rule gives only display text; subclasses add colours and check states.
QVariant FieldColumnsModel::cell(int row, const QString &field, int role) const
{
    if (role == Qt::DisplayRole)
        return numberText(m_table.value(row, field));
    return {};
}

// Values that convert to double use GeneralText; any other value is shown as its own string.
QString FieldColumnsModel::numberText(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? GeneralText(d) : v.toString();
}

// ---- PointsGridModel ------------------------------------------------------------

namespace
{
// The order of this list is the order of the grid's columns.
QVector<FieldColumnsModel::Column> pointColumns()
{
    return {{"PNumPoint", u16(u"№")},
            {"PPersentU", u16(u"%U")},
            {"PPhaseUA", u16(u"UA")},
            {"PPhaseUB", u16(u"UB")},
            {"PPhaseUC", u16(u"UC")},
            {"PPersentI", u16(u"%I")},
            {"PPhaseIA", u16(u"IA")},
            {"PPhaseIB", u16(u"IB")},
            {"PPhaseIC", u16(u"IC")},
            {"PKM", u16(u"KM")},
            {"PLC", u16(u"LC")},
            {"PFrequency", u16(u"Частота, Гц")},
            {"PTimeS", u16(u"Т,сек(мин)")},
            {"PMeasureMax", u16(u"% max")},
            {"PMeasureMin", u16(u"% min")},
            {"PCountMeasure", u16(u"Кол. Изм.")}};
}
} // namespace

PointsGridModel::PointsGridModel(MemTable &points, std::function<double()> meterMaximum,
                                 QObject *parent)
    : FieldColumnsModel(points, pointColumns(), parent), m_meterMaximum(std::move(meterMaximum))
{
}

// Fields not listed, such as "PPersentU" and "PPersentI", give 0.
int PointsGridModel::designWidth(const QString &field)
{
    static const QHash<QString, int> widths{
        {"PNumPoint", 35},   {"PPhaseUA", 25},     {"PPhaseUB", 26}, {"PPhaseUC", 26},
        {"PPhaseIA", 25},    {"PPhaseIB", 26},     {"PPhaseIC", 28}, {"PKM", 36},
        {"PLC", 35},         {"PFrequency", 83},   {"PTimeS", 66},   {"PMeasureMax", 53},
        {"PMeasureMin", 50}, {"PCountMeasure", 62}};
    return widths.value(field, 0);
}

QVariant PointsGridModel::cell(int row, const QString &field, int role) const
{
    const QVariant v = table().value(row, field);
    // Phase cells answer only the check-state role, so they show no text.
    if (isPhaseField(field)) {
        if (role == Qt::CheckStateRole)
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    // A null "LC" shows nothing, and any code other than 1 or 2 shows "*".
    if (field == QLatin1String("PLC") && role == Qt::DisplayRole)
        return v.isNull() ? QString() : LoadCharacterText(v.toInt());
    // The "%I" cell is coloured by the point's current in amperes (field "PI"), not by the percent
    // it shows. Without a callback the maximum is 0, so any current above 0 A is at least pink.
    if (field == QLatin1String("PPersentI") &&
        (role == Qt::BackgroundRole || role == Qt::ForegroundRole || role == kOwnColourRole)) {
        const double imax = m_meterMaximum ? m_meterMaximum() : 0.0;
        const TColor colour = CurrentWarningColour(table().value(row, "PI").toDouble(), imax);
        if (role == Qt::BackgroundRole)
            return StringGrid::toQColor(colour);
        if (role == Qt::ForegroundRole)
            return QColor(Qt::black);
        // A warning shows through the highlight of the current row.
        return colour != kColorWhite;
    }
    return FieldColumnsModel::cell(row, field, role);
}

// ---- ResultListModel ------------------------------------------------------------

ResultListModel::ResultListModel(MemTable &list, std::function<int()> measureState, QObject *parent)
    : FieldColumnsModel(list,
                        {{"ID", u16(u"№ Точки")},
                         {"Result", u16(u"Результат")},
                         {"Middle", u16(u"Среднее")},
                         {"SKO", u16(u"СКО")}},
                        parent),
      m_measureState(std::move(measureState))
{
}

// States other than 2 and 3 give no colour at all. For example, result 1.2 with max 1.0 and min
// -1.0 is pink, and 0.5 is white.
std::optional<TColor> ResultListModel::ResultColour(int measureState, double result,
                                                    std::optional<double> max,
                                                    std::optional<double> min)
{
    if (measureState != 2 && measureState != 3)
        return std::nullopt;
    // Rows without limits (values of a single-value measurement) have no
    // verdict to show.
    if (!max || !min)
        return kColorWhite;
    return result > *max || result < *min ? kColorPink : kColorWhite;
}

QVariant ResultListModel::cell(int row, const QString &field, int role) const
{
    if (field == QLatin1String("Result") &&
        (role == Qt::BackgroundRole || role == Qt::ForegroundRole || role == kOwnColourRole)) {
        // A null or invalid limit counts as missing, which gives the white colour rather than a
        // comparison with 0.
        auto limit = [&](const char *f) -> std::optional<double> {
            const QVariant v = table().value(row, f);
            return v.isNull() || !v.isValid() ? std::nullopt : std::optional(v.toDouble());
        };
        const auto colour =
            ResultColour(m_measureState ? m_measureState() : 0,
                         table().value(row, "Result").toDouble(), limit("max"), limit("min"));
        // With no colour, every colour role stays empty and the view uses its own defaults.
        if (!colour)
            return {};
        if (role == Qt::BackgroundRole)
            return StringGrid::toQColor(*colour);
        if (role == Qt::ForegroundRole)
            return QColor(Qt::black);
        // Unlike the points grid, any coloured result cell claims its own colour, white included.
        return true;
    }
    return FieldColumnsModel::cell(row, field, role);
}

} // namespace ostrev
