// SPDX-License-Identifier: GPL-3.0-or-later
#include "expression.h"

namespace ostrev::report
{

namespace
{

// True for a non-empty name of letters, digits and underscores that does not start with a digit;
// QChar tests are Unicode, so "Сотрудники" passes while "1st" and "a-b" fail.
bool isIdentifier(QStringView s)
{
    if (s.isEmpty() || s.front().isDigit())
        return false;
    for (QChar c : s)
        if (!(c.isLetterOrNumber() || c == u'_'))
            return false;
    return true;
}

TextSegment parseExpression(const QString &raw)
{
    TextSegment seg;
    // The raw, untrimmed bracket content is kept for every kind, so an Invalid segment still shows
    // exactly what was written.
    seg.text = raw;
    const QString e = raw.trimmed();
    struct System {
        const char *name;
        TextSegment::Kind kind;
    };
    // Each entry is compared with the whole trimmed expression, ignoring case: "page#", "Page" and
    // "PAGE#" all give Kind::Page.
    static const System kSystem[] = {
        {"Date", TextSegment::Kind::Date},
        {"Time", TextSegment::Kind::Time},
        {"Page#", TextSegment::Kind::Page},
        {"Page", TextSegment::Kind::Page},
        {"TotalPages#", TextSegment::Kind::TotalPages},
        {"TotalPages", TextSegment::Kind::TotalPages},
        {"Line#", TextSegment::Kind::Line},
        {"Line", TextSegment::Kind::Line},
    };
    for (const System &s : kSystem)
        if (e.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
            seg.kind = s.kind;
            return seg;
        }

    const qsizetype open = e.indexOf(u'(');
    // Only a name before the first "(" plus a closing ")" makes a mapped field: Sex(P."Gender")
    // gives map "Sex" and field P."Gender". Such a call whose inner reference fails becomes
    // Invalid and is not retried as a plain field; D."Sum (rub)" ends with a quote, so it is read
    // as a plain field.
    if (open > 0 && e.endsWith(u')') && isIdentifier(QStringView(e).left(open).trimmed())) {
        if (parseFieldRef(e.mid(open + 1, e.size() - open - 2), &seg.dataSet, &seg.field)) {
            seg.kind = TextSegment::Kind::MappedField;
            seg.map = e.left(open).trimmed();
            return seg;
        }
    } else if (parseFieldRef(e, &seg.dataSet, &seg.field)) {
        seg.kind = TextSegment::Kind::Field;
        return seg;
    }
    seg.kind = TextSegment::Kind::Invalid;
    seg.dataSet.clear();
    seg.field.clear();
    return seg;
}

} // namespace

// Splits at the first dot, and the outputs are written only on success: Staff."Full name" gives
// Staff and Full name, while a bare field keeps later dots, so A.b.c gives field "b.c".
bool parseFieldRef(const QString &ref, QString *dataSet, QString *field)
{
    const QString r = ref.trimmed();
    const qsizetype dot = r.indexOf(u'.');
    if (dot <= 0)
        return false;
    const QString set = r.left(dot).trimmed();
    QString name = r.mid(dot + 1).trimmed();
    if (!isIdentifier(set))
        return false;
    if (name.startsWith(u'"')) {
        // A lone quote or an unbalanced one is rejected; two quotes with nothing between them
        // unquote to an empty name, which fails below.
        if (name.size() < 2 || !name.endsWith(u'"'))
            return false;
        name = name.mid(1, name.size() - 2);
        if (name.contains(u'"'))
            return false;
    } else if (name.contains(u'"')) {
        return false;
    }
    if (name.isEmpty())
        return false;
    *dataSet = set;
    *field = name;
    return true;
}

QString fieldExpression(const QString &dataSet, const QString &alias)
{
    return QStringLiteral("[%1.\"%2\"]").arg(dataSet, alias);
}

std::vector<TextSegment> parseText(const QString &text)
{
    std::vector<TextSegment> out;
    QString literal;
    auto flush = [&] {
        if (!literal.isEmpty()) {
            out.push_back({TextSegment::Kind::Literal, literal, {}, {}, {}});
            literal.clear();
        }
    };
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'[') {
            literal += text[i++];
            continue;
        }
        // The closing bracket outside quotes ends the expression, so an
        // alias may hold brackets.
        qsizetype j = i + 1;
        bool quoted = false;
        // A quote toggles quoting, so the text [D."a]b"] yields the single expression D."a]b".
        while (j < text.size() && (quoted || text[j] != u']')) {
            if (text[j] == u'"')
                quoted = !quoted;
            ++j;
        }
        if (j >= text.size()) {
            literal += text.mid(i); // an unclosed bracket is plain text
            break;
        }
        // The pending literal goes out first so segments keep their order in the text; an empty
        // "[]" reaches parseExpression as "" and becomes Invalid.
        flush();
        out.push_back(parseExpression(text.mid(i + 1, j - i - 1)));
        i = j + 1;
    }
    // Emits text after the last expression, or the unclosed tail added above.
    flush();
    return out;
}

} // namespace ostrev::report
