// SPDX-License-Identifier: GPL-3.0-or-later
#include "changejournal.h"

#include "database.h"
#include "journalschema.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace ostrev::archive
{

// Each condition added here has its values added by params() in the same order, so the two
// functions must change together.
QString JournalFilter::where() const
{
    QStringList parts;
    if (from.isValid())
        parts << QStringLiteral("\"TJournal\".\"PTime\" >= ?");
    if (until.isValid())
        parts << QStringLiteral("\"TJournal\".\"PTime\" < ?");
    if (!user.isEmpty())
        parts << QStringLiteral("(\"TJournal\".\"POSUser\" = ? OR \"TJournal\".\"PDBUser\" = ?)");
    if (!table.isEmpty())
        parts << QStringLiteral("\"TJournal\".\"PTable\" = ?");
    if (!action.isEmpty())
        parts << QStringLiteral("\"TJournal\".\"PAction\" = ?");
    // Conditions are joined with AND. With no conditions the result is empty, and the paged
    // model's whereClause then adds no WHERE.
    return parts.join(QStringLiteral(" AND "));
}

QVariantList JournalFilter::params(schema::Backend backend) const
{
    // SQLite keeps the moment as the local time's text (which sorts as
    // time does); the server keeps a moment with its zone.
    auto moment = [backend](const QDateTime &t) -> QVariant {
        if (backend == schema::Backend::SQLite)
            return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // On the server the QDateTime is bound as it is.
        return t;
    };
    QVariantList out;
    if (from.isValid())
        out << moment(from);
    if (until.isValid())
        out << moment(until);
    if (!user.isEmpty())
        out << user << user;
    if (!table.isEmpty())
        out << table;
    if (!action.isEmpty())
        out << action;
    return out;
}

QList<PagedQueryModel::Column> journalColumns()
{
    QList<PagedQueryModel::Column> columns;
    for (const schema::Column &c : schema::journalTable().columns)
        columns << PagedQueryModel::Column{kJournalFrom + '.' + schema::quoted(c.name), c.name};
    return columns;
}

QStringList journalUsers(Database &db)
{
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT \"POSUser\" FROM \"TJournal\" WHERE \"POSUser\" IS NOT NULL UNION "
                       "SELECT \"PDBUser\" FROM \"TJournal\" WHERE \"PDBUser\" IS NOT NULL"));
    QStringList users;
    while (q.next())
        users << q.value(0).toString();
    // A read error that ended the loop early is thrown rather than returning a partial list.
    throwIfReadFailed(q);
    users.removeDuplicates();
    // Case-insensitive, so names differing only in case sort next to each other.
    users.sort(Qt::CaseInsensitive);
    return users;
}

const NamedCodes &journalTableNames()
{
    // Labels shown to operators, each paired with the table name stored in the journal.
    static const NamedCodes names = {
        {QStringLiteral("Типы счетчиков"), QStringLiteral("TTip")},
        {QStringLiteral("Тесты"), QStringLiteral("TTest")},
        {QStringLiteral("Точки тестов"), QStringLiteral("TTestPoint")},
        {QStringLiteral("Ручной режим"), QStringLiteral("THand")},
        {QStringLiteral("Архив проверок"), QStringLiteral("TMeasure")},
        {QStringLiteral("Результаты поверки"), QStringLiteral("TPositionCH")},
        {QStringLiteral("Погрешность счетчиков"), QStringLiteral("TResult")},
    };
    return names;
}

const NamedCodes &journalActionNames()
{
    // Labels for the action codes, which come from the schema's constants.
    static const NamedCodes names = {
        {QStringLiteral("добавление"), QString::fromLatin1(schema::kActionInsert)},
        {QStringLiteral("изменение"), QString::fromLatin1(schema::kActionUpdate)},
        {QStringLiteral("удаление"), QString::fromLatin1(schema::kActionDelete)},
        {QStringLiteral("очистка таблицы"), QString::fromLatin1(schema::kActionTruncate)},
    };
    return names;
}

QList<FieldChange> compareRowValues(const QString &table, const QString &oldJson,
                                    const QString &newJson)
{
    // JSON that does not parse, or is not an object, gives an empty object, so that side
    // contributes no fields.
    const QJsonObject before = QJsonDocument::fromJson(oldJson.toUtf8()).object();
    const QJsonObject after = QJsonDocument::fromJson(newJson.toUtf8()).object();
    // The table's own column order where the table is known; fields the
    // schema does not list (a column added by hand) come after.
    QStringList fields;
    QStringList yesNo;
    QStringList dates;
    // An unknown table leaves all three lists empty; fields then follow the JSON keys and no value
    // is converted.
    for (const schema::Table &t : schema::tables())
        if (t.name == table)
            for (const schema::Column &c : t.columns) {
                fields << c.name;
                if (c.type == schema::ColumnType::YesNo)
                    yesNo << c.name;
                if (c.type == schema::ColumnType::DateTime)
                    dates << c.name;
            }
    // SQLite keeps a yes/no as 1 or 0, the server as true or false: both
    // are shown as yes/no. A date is text in both ("T" or a space between
    // date and time, with or without milliseconds): it becomes a date.
    auto valueOf = [&](const QJsonObject &side, const QString &field) {
        const QJsonValue v = side.value(field);
        // Only a number is turned into a bool. A true/false from the server already becomes a bool
        // through toVariant, so values written by the two databases compare equal.
        if (yesNo.contains(field) && v.isDouble())
            return QVariant(v.toDouble() != 0);
        if (dates.contains(field) && v.isString()) {
            QString text = v.toString();
            // A space at position 10 between date and time is replaced by 'T' so the ISO parser
            // accepts it; text that still does not parse is kept as a string.
            if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
                text[10] = QLatin1Char('T');
            const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (date.isValid())
                return QVariant(date);
        }
        return v.toVariant();
    };
    // QJsonObject lists its keys sorted, so fields the schema lacks follow the schema's fields in
    // alphabetical order.
    for (const QJsonObject *side : {&before, &after})
        for (const QString &key : side->keys())
            if (!fields.contains(key))
                fields << key;
    QList<FieldChange> out;
    for (const QString &field : fields) {
        // Schema columns that are missing on both sides are left out.
        if (!before.contains(field) && !after.contains(field))
            continue;
        FieldChange c;
        c.field = field;
        c.before = valueOf(before, field);
        c.after = valueOf(after, field);
        // A field present on one side only counts as changed whatever its value.
        c.changed = before.contains(field) != after.contains(field) || c.before != c.after;
        out << c;
    }
    return out;
}

} // namespace ostrev::archive
