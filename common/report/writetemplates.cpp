// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the templates shipped in the "Report" folder from their built-in
// definitions, so the files and the program never drift apart.
#include "defaulttemplate.h"
#include "templatexml.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: ostrev_report_templates DIR\n");
        return 2;
    }
    const QDir dir(args[1]);
    using namespace ostrev::report;
    const std::pair<QString, ReportTemplate> files[] = {
        {kProtocolTemplateFile, defaultTemplate()},
        {kPortraitTemplateFile, compactPortraitTemplate()},
    };
    for (const auto &[name, t] : files) {
        QString error;
        if (!saveTemplate(t, dir.filePath(name), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    return 0;
}
