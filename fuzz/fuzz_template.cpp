// SPDX-License-Identifier: GPL-3.0-or-later
// Protocol templates copied between labs: the .fr3 reader and the
// expressions of its texts with the field lookup behind them.
//
// Checked besides the sanitizers (and libFuzzer's time and memory limits):
// - a template that reads is written back to a file that reads again, to
//   the same template (the designer saves what it loaded);
// - the text of every Text object, and the input itself read as text, split
//   into literals and expressions that put together give the text again;
// - a field reference that parses is inserted by the designer as an
//   expression that parses to the same field.

#include "datasetfields.h"
#include "expression.h"
#include "templatexml.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

using namespace ostrev::report;

namespace
{

[[noreturn]] void violated(const char *what, const QString &detail)
{
    std::fprintf(stderr, "invariant violated: %s (%s)\n", what, qPrintable(detail.left(200)));
    std::abort();
}

void checkText(const QString &text)
{
    QString joined;
    for (const TextSegment &seg : parseText(text)) {
        if (seg.kind == TextSegment::Kind::Literal) {
            joined += seg.text;
            continue;
        }
        joined += u'[' + seg.text + u']';
        if (seg.kind == TextSegment::Kind::Field || seg.kind == TextSegment::Kind::MappedField) {
            // The lookup a report does for every field it prints.
            for (const ReportField &f : reportFields(seg.dataSet))
                if (f.alias == seg.field)
                    break;
            const auto again = parseText(fieldExpression(seg.dataSet, seg.field));
            if (again.size() != 1 || again[0].kind != TextSegment::Kind::Field ||
                again[0].dataSet != seg.dataSet || again[0].field != seg.field)
                violated("a field inserted by the designer reads as another", seg.text);
        }
    }
    if (joined != text)
        violated("the segments of a text do not give the text back", text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    checkText(QString::fromUtf8(xml));

    TemplateError error;
    const auto t = parseTemplate(xml, QStringLiteral("fuzz.fr3"), &error);
    if (!t) {
        if (error.kind != TemplateError::Kind::Malformed || error.message().isEmpty())
            violated("a refused template gives no reason", error.detail);
        return 0;
    }
    for (const Band &b : t->bands)
        for (const ReportObject &o : b.objects)
            checkText(o.text);

    const QByteArray saved = templateToXml(*t);
    TemplateError again;
    const auto reread = parseTemplate(saved, QStringLiteral("saved.fr3"), &again);
    if (!reread)
        violated("a template saved after reading does not read again", again.message());
    if (!(*reread == *t))
        violated("a template saved after reading reads as another", QString::fromUtf8(saved));
    return 0;
}
