// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

// The text of a Text object: literal text with expressions in square
// brackets. An expression only names a value (a field, a system value, or a
// field's code looked up in a value map); there is nothing to execute.
namespace ostrev::report
{

struct TextSegment {
    enum class Kind {
        Literal,     // text: the literal
        Date,        // [Date]: the report's date
        Time,        // [Time]: the report's time
        Page,        // [Page#]
        TotalPages,  // [TotalPages#]
        Line,        // [Line#]: running number of the row within its band
        Field,       // [DataSet."Field"] or [DataSet.Field]
        MappedField, // [Map(DataSet."Field")]
        Invalid,     // anything else in brackets; text: the expression
    };
    Kind kind = Kind::Literal;
    QString text;
    QString dataSet;
    QString field;
    QString map;
    bool operator==(const TextSegment &) const = default;
};

std::vector<TextSegment> parseText(const QString &text);

// A field reference without brackets: DataSet."Field" or DataSet.Field.
bool parseFieldRef(const QString &ref, QString *dataSet, QString *field);

// The expression text for a field, as the designer inserts it.
QString fieldExpression(const QString &dataSet, const QString &alias);

} // namespace ostrev::report
