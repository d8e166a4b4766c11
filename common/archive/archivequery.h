// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pagedquerymodel.h"
#include "schema.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <optional>

namespace ostrev
{
class Database;
}

namespace ostrev::archive
{

// The fields an archive query can show, in the order the statement lists
// them (the order of the builder's boxes).
enum class QueryField {
    Date,
    Tip,
    Identificator,
    Test,
    Position,
    Number,
    Total,
    PointNumber,
    PersentU,
    PhasesU,
    PersentI,
    PhasesI,
    KM,
    Measure,
    SKOMeasure,
    CountMeasure,
    MeasureMax,
    MeasureMin,
};
inline constexpr int kQueryFieldCount = 18;

// The result columns a field brings (several for the phase fields), by the
// names the results grid and the exports know them.
QStringList columnsOf(QueryField field);

// What the operator chose: the ticked fields and the conditions with the
// values as typed or picked.
struct QueryChoice {
    std::array<bool, kQueryFieldCount> fields{};
    bool has(QueryField f) const { return fields[static_cast<int>(f)]; }
    void set(QueryField f, bool on = true) { fields[static_cast<int>(f)] = on; }

    enum class Range { Below, Above, Between }; // "до"/"меньше", "после"/"больше", "от "

    bool byDate = false;
    Range dateRange = Range::Below;
    QDate dateBelow, dateAbove, dateFrom, dateTo;

    bool byError = false;
    Range errorRange = Range::Below;
    QString errorBelow = QStringLiteral("0"), errorAbove = QStringLiteral("0");
    QString errorFrom = QStringLiteral("0"), errorTo = QStringLiteral("0");

    bool byTip = false;
    QString tipShown; // what the type list shows; empty: nothing chosen
    QVariant tipKey;  // TTip.PIndex of the chosen type

    bool byNumber = false;
    QString number; // the chosen serial number; empty: nothing chosen

    bool byTotal = false;
    int total = 0; // 0 no data, 1 passed, 2 failed
};

// One SELECT over the archive, kept as its pieces: the fields, the source
// tables, the conditions and the values they compare with. It renders the
// text the operator and the exports see (the archive's classic dialect, the
// values written in) and, separately, the statement that is run, in which
// every value is a bound parameter.
class ArchiveQuery
{
  public:
    enum class Outcome {
        Built,
        NoField,  // no field ticked
        Stopped,  // an empty error value or a reversed range: nothing to do
        NoTip,    // type condition without a chosen type
        NoNumber, // number condition without a chosen number
    };
    struct Build;
    static Build build(const QueryChoice &choice);

    // " Select " + DISTINCT + field list
    QString selectPart() const;
    // " From " + source [+ " Where " + conditions]
    QString fromPart() const;
    QString text() const { return selectPart() + fromPart(); }

    bool isDistinct() const { return m_distinct; }
    // The columns of the result in order, by field name.
    QStringList fieldNames() const;

    // The values the conditions compare with, in the order of the
    // placeholders. A typed error value that is no number cannot be run.
    std::optional<QString> invalidValue() const { return m_invalid; }
    QVariantList parameters() const { return m_params; }
    // The runnable statement for a backend.
    QString sql(schema::Backend backend) const;

    // Sets a paged model up to read this query's rows a page at a time.
    void applyTo(PagedQueryModel &model, schema::Backend backend) const;

  private:
    struct Piece {
        QString text; // classic dialect, values written in
        QString sql;  // quoted names, placeholders
    };
    struct Column {
        QString text;
        QString expression;
        QString field;
    };
    QString sqlFrom(schema::Backend backend) const;
    QString sqlWhere(schema::Backend backend) const;

    bool m_distinct = false;
    QList<QString> m_fieldTexts;
    QList<Column> m_columns;
    QList<Piece> m_source;
    QList<Piece> m_where;
    QVariantList m_params;
    std::optional<QString> m_invalid;
};

struct ArchiveQuery::Build {
    Outcome outcome = Outcome::NoField;
    ArchiveQuery query;
    // The result columns to show, decided before any condition is checked.
    QStringList shownColumns;
};

// Serial numbers in the archive that start with `prefix`, in order, at most
// `limit` of them: what the number lookup offers while the operator types.
QStringList numbersStartingWith(Database &db, const QString &prefix, int limit);
// "PNumber" as the number conditions and its index compare it.
QString numberExpression(schema::Backend backend,
                         const QString &table = QStringLiteral("TPositionCH"));

} // namespace ostrev::archive
