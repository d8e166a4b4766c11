// SPDX-License-Identifier: GPL-3.0-or-later
#include "codetables.h"

namespace ostrev::codes
{
namespace
{

// Each code has one editor text. Its report text may be nullptr, as for LC 0 and Total 0, and then
// the report shows nothing for that code.
struct Entry {
    Field field;
    int code;
    const char16_t *editor;
    const char16_t *report; // nullptr: no report text
};

constexpr Entry kEntries[] = {
    {Field::Energy, 1, u"Активная", u"Активная"},
    {Field::Energy, 2, u"Реактивная", u"Реактивная"},
    {Field::Phase, 1, u"1ф", u"1Ф"},
    {Field::Phase, 2, u"3ф 3п", u"3Ф3П"},
    {Field::Phase, 3, u"3ф 4п", u"3Ф4П"},
    {Field::IdentReductRate, 1, u"имп/кВт*час", u"оборот/кВт(кВар)*час"},
    {Field::IdentReductRate, 2, u"кВт*час/имп", u"кВт(кВар)*час/оборот"},
    {Field::IdentReductRate, 3, u"Вт*сек/имп", u"Вт(Вар)*сек/оборот"},
    {Field::LC, 0, u"*", nullptr},
    {Field::LC, 1, u"L", u"L"},
    {Field::LC, 2, u"C", u"C"},
    {Field::Total, 1, u"годен", u"Годен"},
    {Field::Total, 2, u"не годен", u"Не годен"},
    {Field::Total, 0, u"нет данных", nullptr},
};

// Scans the table in order and returns the first row that matches both field and code. It returns
// nullptr when no row matches, and both text functions turn that into an empty QString.
const Entry *find(Field field, int code)
{
    for (const Entry &e : kEntries)
        if (e.field == field && e.code == code)
            return &e;
    return nullptr;
}

} // namespace

QString editorText(Field field, int code)
{
    const Entry *e = find(field, code);
    return e ? QString::fromUtf16(e->editor) : QString();
}

// Gives an empty string both for an unknown code and for a known code without report text. For
// example, Field::LC code 0 gives "*" in the editor but an empty string here.
QString reportText(Field field, int code)
{
    const Entry *e = find(field, code);
    return e && e->report ? QString::fromUtf16(e->report) : QString();
}

} // namespace ostrev::codes
