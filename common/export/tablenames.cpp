// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablenames.h"

namespace ostrev::exporter
{

// The checks run in a fixed order and the first one that fails gives the message: an empty or
// blank name, white space at either end, a name already there (reported in its existing spelling),
// a control or format character, then the rules of the target. For example, " Data" trims to Data,
// which differs from the name, so it fails on the space.
std::optional<QString> checkTableName(NameTarget target, const QString &name,
                                      const QStringList &existing)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Введите имя новой таблицы.");
    if (trimmed != name)
        return QStringLiteral("Имя таблицы не может начинаться или кончаться пробелом.");
    for (const QString &there : existing)
        if (there.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Таблица \"%1\" уже есть.").arg(there);
    for (const QChar ch : name)
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            return QStringLiteral("Имя таблицы содержит недопустимый символ.");
    if (target == NameTarget::WorkbookSheet) {
        // Lengths here and below count QString units, so a character outside the Basic
        // Multilingual Plane counts as two.
        if (name.size() > 31)
            return QStringLiteral("Имя листа длиннее 31 символа.");
        static const QString forbidden = QStringLiteral("[]:*?/\\");
        for (const QChar ch : name)
            if (forbidden.contains(ch))
                return QStringLiteral("Имя листа не может содержать символы [ ] : * ? / \\.");
        if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
            return QStringLiteral("Имя листа не может начинаться или кончаться апострофом.");
    } else {
        // The name is quoted as an identifier; a quote inside would need
        // doubling, which other programs reading the file may not expect.
        if (name.contains(QLatin1Char('"')))
            return QStringLiteral("Имя таблицы не может содержать кавычки.");
        // Names with this prefix, in any letter case, belong to SQLite and are also left out by
        // tablesIn.
        if (name.startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive))
            return QStringLiteral("Имена, начинающиеся с sqlite_, заняты самой базой данных.");
        if (name.size() > 128)
            return QStringLiteral("Имя таблицы длиннее 128 символов.");
    }
    return std::nullopt;
}

// Keeps only ASCII letters, digits and _, and puts F in front of a name that is empty or starts
// with a digit: a column named "1 st" becomes F1st. A clash, ignoring case, gets 1, 2 and so on,
// with the base cut to leave room: at limit 10, a second Temperature becomes Temperatu1.
QStringList fieldNamesFor(const QList<ExportColumn> &columns, int limit)
{
    QStringList names;
    for (const ExportColumn &c : columns) {
        QString base;
        for (const QChar ch : c.name)
            if ((ch.unicode() < 0x80 && ch.isLetterOrNumber()) || ch == QLatin1Char('_'))
                base += ch;
        if (base.isEmpty() || base.at(0).isDigit())
            base.prepend(QLatin1Char('F'));
        base = base.left(limit);
        QString name = base;
        for (int n = 1; names.contains(name, Qt::CaseInsensitive); ++n) {
            const QString tail = QString::number(n);
            name = base.left(limit - int(tail.size())) + tail;
        }
        names << name;
    }
    return names;
}

} // namespace ostrev::exporter
