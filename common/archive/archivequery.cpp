// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivequery.h"

#include "conversions.h"
#include "database.h"

#include <QDateTime>
#include <QLocale>

namespace ostrev::archive
{
namespace
{

// One entry per QueryField. `text` is the classic-dialect fragment, with its own leading comma,
// appended to the shown field list. `table` and `columns` give the quoted expressions of the
// runnable statement and the result column names; the phase fields bring three columns from one
// fragment.
struct FieldInfo {
    const char *text; // the fragment of the field list, as the archive's dialect writes it
    const char *table;
    QList<const char *> columns;
};

const FieldInfo &fieldInfo(QueryField field)
{
    // The array is indexed by the enumerator's value, so its entries must stay in exactly the
    // order of QueryField; a new field needs an entry at the same position and a larger
    // kQueryFieldCount.
    static const FieldInfo infos[kQueryFieldCount] = {
        {",TMeasure.PDate ", "TMeasure", {"PDate"}},
        {",TTip.PTip ", "TTip", {"PTip"}},
        {",TTip.PIdentificator ", "TTip", {"PIdentificator"}},
        {",TTest.PNameTable ", "TTest", {"PNameTable"}},
        {",TPositionCH.PPositionCH ", "TPositionCH", {"PPositionCh"}},
        {",TPositionCH.PNumber ", "TPositionCH", {"PNumber"}},
        {",TPositionCH.PTotal ", "TPositionCH", {"PTotal"}},
        {",TResult.PPointNumber ", "TResult", {"PPointNumber"}},
        {",TResult.PPersentU ", "TResult", {"PPersentU"}},
        {",TResult.PPhaseUA,TResult.PPhaseUB, TResult.PPhaseUC ",
         "TResult",
         {"PPhaseUA", "PPhaseUB", "PPhaseUC"}},
        {",TResult.PPersentI ", "TResult", {"PPersentI"}},
        {",TResult.PPhaseIA, TResult.PPhaseIB, TResult.PPhaseIC ",
         "TResult",
         {"PPhaseIA", "PPhaseIB", "PPhaseIC"}},
        {",TResult.PKM ", "TResult", {"PKM"}},
        {",TResult.PMeasure ", "TResult", {"PMeasure"}},
        {",TResult.PSKOMeasure ", "TResult", {"PSKOMeasure"}},
        {",TResult.PCountMeasure ", "TResult", {"PCountMeasure"}},
        {",TResult.PMeasureMax ", "TResult", {"PMeasureMax"}},
        {",TResult.PMeasureMin ", "TResult", {"PMeasureMin"}},
    };
    // There is no range check: `field` must be one of the enumerators, since a cast from any other
    // integer reads past the array.
    return infos[static_cast<int>(field)];
}

QString q(const char *name)
{
    return schema::quoted(QString::fromLatin1(name));
}

// Returns the quoted table name, a dot and the quoted column name, the form in which every
// runnable condition and column names a column.
QString column(const char *table, const char *name)
{
    return q(table) + '.' + q(name);
}

// A placeholder in the runnable text of a piece; the backend's spelling of
// some expressions is filled in when the statement is rendered.
const QString kNumber = QStringLiteral("{number}");

const QString kMeasureJoinsSeat =
    QStringLiteral("\"TMeasure\".\"PIndex\" = \"TPositionCH\".\"PSecIndex\"");
const QString kSeatJoinsResult =
    QStringLiteral("\"TPositionCH\".\"PIndex\" = \"TResult\".\"PSecIndex\"");

// The dialect writes the dates of its conditions the way the workstation
// shows a short date; the labs work with Russian settings.
QString dateText(const QDate &date)
{
    // Day and month are padded to two digits and the year has four digits, which is the short-date
    // form the classic text's DateValue conditions expect.
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QVariant midnight(const QDate &date)
{
    // The bound value is the start of the given day in local time, the default of a QDateTime
    // built from a date and a time; the shown text writes only the date.
    return QDateTime(date, QTime(0, 0));
}

} // namespace

QStringList columnsOf(QueryField field)
{
    // Gives the names exactly as listed in the field table, so the phase fields each give three
    // names and every other field gives one.
    QStringList out;
    for (const char *c : fieldInfo(field).columns)
        out << QString::fromLatin1(c);
    return out;
}

QString numberExpression(schema::Backend backend, const QString &table)
{
    // Other backends get the bare quoted column. The same expression is used by the number
    // condition and by the number lookup, so that both compare the way the index is built.
    const QString plain = schema::quoted(table) + QStringLiteral(".\"PNumber\"");
    // A server may sort texts by a language's rules, under which a prefix
    // does not bound a range; byte order does, and its index serves both the
    // equality and the prefix search.
    return backend == schema::Backend::PostgreSQL ? plain + QStringLiteral(" COLLATE \"C\"")
                                                  : plain;
}

ArchiveQuery::Build ArchiveQuery::build(const QueryChoice &c)
{
    // On any outcome but Built the query is left part-filled and should not be used.
    // `shownColumns` may already be set, because the fields are handled before any condition is
    // checked.
    Build b;
    ArchiveQuery &query = b.query;
    using F = QueryField;

    bool any = false;
    for (bool f : c.fields)
        any = any || f;
    // NoField only when all kQueryFieldCount boxes are clear; no condition is looked at then.
    if (!any) {
        b.outcome = Outcome::NoField;
        return b;
    }

    // Fields, and the columns to show: decided before any condition is looked at.
    bool tipJoin = false;
    bool testJoin = false;
    // Walks the fields in enum order, so field texts and columns follow the order of the boxes
    // whatever order they were ticked in. Ticking Tip or Identificator asks for the TTip join, and
    // ticking Test asks for the TTest join.
    for (int i = 0; i < kQueryFieldCount; ++i) {
        if (!c.fields[i])
            continue;
        const FieldInfo &s = fieldInfo(static_cast<F>(i));
        query.m_fieldTexts << QString::fromLatin1(s.text);
        for (const char *name : s.columns) {
            query.m_columns << Column{{}, column(s.table, name), QString::fromLatin1(name)};
            b.shownColumns << QString::fromLatin1(name);
        }
        tipJoin = tipJoin || i == int(F::Tip) || i == int(F::Identificator);
        testJoin = testJoin || i == int(F::Test);
    }

    // Levels decide the source and whether rows repeat.
    const bool runs = c.has(F::Date) || c.has(F::Tip) || c.has(F::Identificator) || c.has(F::Test);
    const bool seats = c.has(F::Position) || c.has(F::Number) || c.has(F::Total);
    bool results = false;
    // Every field from PointNumber to the end is a result-level field, so this loop relies on the
    // result fields staying last in QueryField.
    for (int i = int(F::PointNumber); i < kQueryFieldCount; ++i)
        results = results || c.fields[i];

    // fromPart and sqlFrom concatenate the pieces as they are, so each piece carries its own
    // separator, either a leading comma or a trailing ", ".
    QList<Piece> &src = query.m_source;
    const Piece tip{QStringLiteral(",TTip "), QStringLiteral(", \"TTip\"")};
    const Piece test{QStringLiteral(",TTest "), QStringLiteral(", \"TTest\"")};
    const Piece seatAndRun{
        QStringLiteral(
            "(TMeasure INNER JOIN TPositionCH ON TMeasure.PIndex = TPositionCH.PSecIndex)"),
        QStringLiteral("(\"TMeasure\" INNER JOIN \"TPositionCH\" ON ") + kMeasureJoinsSeat + ')'};
    // Run-level fields without results: TMeasure alone, or joined to its seats. Tables that only a
    // condition or a join needs are then appended after a comma and linked through the WHERE part.
    if (runs && !results) {
        if (!seats)
            src << Piece{QStringLiteral("TMeasure "), QStringLiteral("\"TMeasure\"")};
        else
            src << seatAndRun;
        if (c.byError)
            src << Piece{QStringLiteral(",TResult "), QStringLiteral(", \"TResult\"")};
        if (tipJoin)
            src << tip;
        if (testJoin)
            src << test;
        // TPositionCH is added here only when the seat join has not already brought it in and a
        // number or verdict condition refers to it.
        if (!seats && (c.byNumber || c.byTotal))
            src << Piece{QStringLiteral(",TPositionCH "), QStringLiteral(", \"TPositionCH\"")};
    } else if (runs) {
        // Run-level fields with results: one chain of inner joins from run to seat to result, to
        // which the type and test tables are added when needed.
        src << Piece{
            seatAndRun.text +
                QStringLiteral("INNER JOIN TResult ON (TPositionCH.PIndex = TResult.PSecIndex)"),
            seatAndRun.sql + QStringLiteral(" INNER JOIN \"TResult\" ON (") + kSeatJoinsResult +
                ')'};
        if (tipJoin)
            src << tip;
        if (testJoin)
            src << test;
    } else {
        // No run-level field is ticked. TMeasure comes first, with a trailing ", ", and only when
        // the date condition needs it.
        if (c.byDate)
            src << Piece{QStringLiteral("TMeasure, "), QStringLiteral("\"TMeasure\", ")};
        // Seat fields without results: TPositionCH alone, plus TResult when the error condition
        // compares its measure.
        if (seats && !results) {
            src << Piece{QStringLiteral("TPositionCH"), QStringLiteral("\"TPositionCH\"")};
            if (c.byError)
                src << Piece{QStringLiteral(",TResult "), QStringLiteral(", \"TResult\"")};
        } else if (seats) {
            src << Piece{QStringLiteral("(TPositionCH INNER JOIN TResult ON TPositionCH.PIndex = "
                                        "TResult.PSecIndex)"),
                         QStringLiteral("(\"TPositionCH\" INNER JOIN \"TResult\" ON ") +
                             kSeatJoinsResult + ')'};
        } else {
            // Only result fields are ticked. TPositionCH goes in front when a number or verdict
            // condition needs it.
            if (c.byNumber || c.byTotal)
                src << Piece{QStringLiteral("TPositionCH, "), QStringLiteral("\"TPositionCH\", ")};
            src << Piece{QStringLiteral("TResult "), QStringLiteral("\"TResult\"")};
        }
        if (c.byTip)
            src << Piece{QStringLiteral(",TTip "), QStringLiteral(", \"TTip\"")};
    }
    // Without a result field the rows sit at run or seat level and would repeat once per joined
    // row, so they are made distinct. Each result row is its own, so no DISTINCT is needed then.
    // For example, Date and Number ticked with no result field give DISTINCT.
    query.m_distinct = !results;

    // Conditions, each only when its box is ticked, in the order the WHERE
    // part lists them.
    QList<Piece> &where = query.m_where;
    // Every condition appends its piece and its values together, so the values stay in the order
    // of the "?" placeholders that sqlWhere joins.
    QVariantList &params = query.m_params;
    const QString date = column("TMeasure", "PDate");
    if (c.byDate) {
        // The shown text writes the date into the condition, while the runnable piece binds the
        // start of that day.
        switch (c.dateRange) {
        case QueryChoice::Range::Below:
            where << Piece{"(TMeasure.PDate <= DateValue(\"" + dateText(c.dateBelow) + "\"))",
                           date + " <= ?"};
            params << midnight(c.dateBelow);
            break;
        case QueryChoice::Range::Above:
            where << Piece{"(TMeasure.PDate >= DateValue(\"" + dateText(c.dateAbove) + "\"))",
                           date + " >= ?"};
            params << midnight(c.dateAbove);
            break;
        case QueryChoice::Range::Between:
            where << Piece{"((TMeasure.PDate >= DateValue(\"" + dateText(c.dateFrom) +
                               "\")) and (TMeasure.PDate <= DateValue(\"" + dateText(c.dateTo) +
                               "\")))",
                           '(' + date + " >= ? AND " + date + " <= ?)"};
            params << midnight(c.dateFrom) << midnight(c.dateTo);
            break;
        }
    }
    if (c.byError) {
        const QString measure = column("TResult", "PMeasure");
        // The value is compared as a number; a text that is none (a lone "-")
        // makes the query fail, as the database would refuse it.
        auto number = [&query](const QString &text) -> QVariant {
            bool ok = false;
            // With the C locale only "." is a decimal point: " 1.5 " gives 1.5, while "1,5" fails.
            // Only the first text that fails is recorded. A failed text still adds a null value,
            // so the count of values keeps matching the placeholders.
            const double v = QLocale::c().toDouble(text.trimmed(), &ok);
            if (!ok && !query.m_invalid)
                query.m_invalid = text;
            return ok ? QVariant(v) : QVariant();
        };
        switch (c.errorRange) {
        case QueryChoice::Range::Below:
            // An empty bound stops the build before any piece is added for it; the default for
            // each bound is "0".
            if (c.errorBelow.isEmpty()) {
                b.outcome = Outcome::Stopped;
                return b;
            }
            where << Piece{"(TResult.PMeasure < " + c.errorBelow + ")", measure + " < ?"};
            params << number(c.errorBelow);
            break;
        case QueryChoice::Range::Above:
            if (c.errorAbove.isEmpty()) {
                b.outcome = Outcome::Stopped;
                return b;
            }
            where << Piece{"(TResult.PMeasure > " + c.errorAbove + ")", measure + " > ?"};
            params << number(c.errorAbove);
            break;
        case QueryChoice::Range::Between:
            // The bounds are compared with TextToFloat, so from "2" to "1" stops the build. Equal
            // bounds pass and match just that value. In the shown text the typed values are
            // written in as they are.
            if (c.errorFrom.isEmpty() || c.errorTo.isEmpty() ||
                TextToFloat(c.errorFrom) > TextToFloat(c.errorTo)) {
                b.outcome = Outcome::Stopped;
                return b;
            }
            where << Piece{"((TResult.PMeasure >=" + c.errorFrom +
                               ") and (TResult.PMeasure <= " + c.errorTo + "))",
                           '(' + measure + " >= ? AND " + measure + " <= ?)"};
            params << number(c.errorFrom) << number(c.errorTo);
            break;
        }
    }
    if (c.byTip) {
        // Checks the shown name, not the key. The key is bound as an int and written into the
        // shown text as text.
        if (c.tipShown.isEmpty()) {
            b.outcome = Outcome::NoTip;
            return b;
        }
        where << Piece{"(TMeasure.PPointerTip = " + c.tipKey.toString() + ")",
                       column("TMeasure", "PPointerTip") + " = ?"};
        params << c.tipKey.toInt();
    }
    // The runnable piece holds the {number} placeholder, which sqlWhere replaces with
    // numberExpression for the backend. On PostgreSQL the equality then uses the same collation as
    // the prefix lookup.
    if (c.byNumber) {
        if (c.number.isEmpty()) {
            b.outcome = Outcome::NoNumber;
            return b;
        }
        where << Piece{"(TPositionCh.PNumber = \"" + c.number + "\")", kNumber + " = ?"};
        params << c.number;
    }
    // Every value of `total` is accepted, 0 (no data) included, so this condition has no outcome
    // that stops the build.
    if (c.byTotal) {
        where << Piece{"(TPositionCh.PTotal =" + QString::number(c.total) + ")",
                       column("TPositionCH", "PTotal") + " = ?"};
        params << c.total;
    }
    // The join conditions come after all conditions with values and bind nothing, so they never
    // shift a value's position among the placeholders.
    if (tipJoin)
        where << Piece{QStringLiteral("(TMeasure.PPointerTip = TTip.PIndex)"),
                       column("TMeasure", "PPointerTip") + " = " + column("TTip", "PIndex")};
    if (testJoin)
        where << Piece{QStringLiteral("(TMeasure.PPointerTest=TTest.PIndex)"),
                       column("TMeasure", "PPointerTest") + " = " + column("TTest", "PIndex")};
    b.outcome = Outcome::Built;
    return b;
}

QString ArchiveQuery::selectPart() const
{
    // Every fragment starts with a comma, so joining them and dropping the first character gives a
    // comma-separated list. When the build gives Built, at least one fragment is present.
    QString fields = m_fieldTexts.join(QString());
    fields.remove(0, 1); // the leading comma
    return QStringLiteral(" Select ") + (m_distinct ? QStringLiteral(" DISTINCT ") : QString()) +
           fields;
}

QString ArchiveQuery::fromPart() const
{
    // Renders the shown dialect from the `text` halves; its conditions are joined with a
    // lower-case " and ".
    QString source;
    for (const Piece &p : m_source)
        source += p.text;
    QStringList conditions;
    for (const Piece &p : m_where)
        conditions << p.text;
    QString out = QStringLiteral(" From ") + source;
    if (!conditions.isEmpty())
        out += QStringLiteral(" Where ") + conditions.join(QStringLiteral(" and "));
    return out;
}

QStringList ArchiveQuery::fieldNames() const
{
    // One name per result column, in the order of the columns, so a phase field gives three names.
    QStringList out;
    for (const Column &c : m_columns)
        out << c.field;
    return out;
}

QString ArchiveQuery::sqlFrom(schema::Backend) const
{
    // The `sql` halves already hold quoted names and their own separators, so they are only
    // concatenated.
    QString source;
    for (const Piece &p : m_source)
        source += p.sql;
    return source;
}

QString ArchiveQuery::sqlWhere(schema::Backend backend) const
{
    QStringList conditions;
    // Each piece is copied before the replacement, so the stored pieces keep their placeholder and
    // can be rendered again for another backend.
    for (const Piece &p : m_where)
        conditions << QString(p.sql).replace(kNumber, numberExpression(backend));
    return conditions.join(QStringLiteral(" AND "));
}

QString ArchiveQuery::sql(schema::Backend backend) const
{
    QStringList list;
    for (const Column &c : m_columns)
        list << c.expression;
    const QString where = sqlWhere(backend);
    // For example, Date alone with no condition gives "SELECT DISTINCT ", the quoted date column,
    // " FROM " and the TMeasure piece, with no WHERE part.
    return QStringLiteral("SELECT ") + (m_distinct ? QStringLiteral("DISTINCT ") : QString()) +
           list.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + sqlFrom(backend) +
           (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
}

void ArchiveQuery::applyTo(PagedQueryModel &model, schema::Backend backend) const
{
    QList<PagedQueryModel::Column> columns;
    QStringList all;
    for (const Column &c : m_columns) {
        columns << PagedQueryModel::Column{c.expression, c.field};
        all << c.expression;
    }
    // Every result row is its own: the results' key keeps the pages in an
    // order the database follows without sorting the whole result. Distinct
    // rows have no key: the server orders them by all their columns. SQLite
    // would then sort the whole distinct set before the first page; ordered
    // by the first column alone it walks that column's index (the run date,
    // the serial number) and stops after a page, and its ties keep the
    // index's order from one page to the next.
    QString order;
    // A query that is not distinct has a result field ticked, so TResult is always in its source
    // and its key can order the pages.
    if (!m_distinct)
        order = column("TResult", "PIndex");
    else if (backend == schema::Backend::SQLite)
        order = all.first();
    else
        order = all.join(QStringLiteral(", "));
    // The model gets the source, the DISTINCT flag, the conditions with their values, and an empty
    // order, in that order.
    model.setSource(columns, sqlFrom(backend), order);
    model.setDistinct(m_distinct);
    model.setCondition(sqlWhere(backend), m_params);
    model.setOrder({});
}

QStringList numbersStartingWith(Database &db, const QString &prefix, int limit)
{
    const QString number = numberExpression(db.backend());
    QString sql = QStringLiteral("SELECT DISTINCT ") + number +
                  QStringLiteral(" AS \"n\" FROM \"TPositionCH\"");
    QVariantList params;
    // With an empty prefix every serial number qualifies, so no range is bound.
    if (!prefix.isEmpty()) {
        // A range in byte order: every text that starts with the prefix lies
        // between the prefix and the prefix followed by the highest character.
        sql += QStringLiteral(" WHERE ") + number + QStringLiteral(" >= ? AND ") + number +
               QStringLiteral(" < ?");
        params << prefix << prefix + QString::fromUtf8("\xF4\x8F\xBF\xBF");
    } else {
        // A seat without a serial number would otherwise come back as one null entry of the
        // distinct list.
        sql += QStringLiteral(" WHERE \"PNumber\" IS NOT NULL");
    }
    // "ORDER BY 1" sorts by the number expression itself, so on PostgreSQL the list is in byte
    // order. The limit is bound like the other values.
    sql += QStringLiteral(" ORDER BY 1 LIMIT ?");
    params << limit;
    QSqlQuery query = db.exec(sql, params);
    QStringList out;
    while (query.next())
        out << query.value(0).toString();
    // The query's state is checked after the loop ends, whether the rows ran out or the read
    // stopped early.
    throwIfReadFailed(query);
    return out;
}

} // namespace ostrev::archive
