// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reporttemplate.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Reading and writing template files (.fr3): a small XML described in
// README.md next to this file. Reading never executes anything: a template
// is data only.
namespace ostrev::report
{

struct TemplateError {
    enum class Kind {
        None,
        Missing,    // no such file (or not a file, e.g. a folder)
        Unreadable, // exists but cannot be read
        Malformed,  // read, but not a valid template
    };
    Kind kind = Kind::None;
    QString file; // as given by the caller
    qint64 line = 0;
    qint64 column = 0;
    QString detail;

    // One line for the operator, naming the file and, for a malformed
    // template, the line.
    QString message() const;
};

// Parses a template; sourceName only names it in messages.
std::optional<ReportTemplate> parseTemplate(const QByteArray &xml, const QString &sourceName,
                                            TemplateError *error = nullptr);
std::optional<ReportTemplate> loadTemplate(const QString &path, TemplateError *error = nullptr);

QByteArray templateToXml(const ReportTemplate &t);
// Writes the whole file or leaves the old one untouched.
bool saveTemplate(const ReportTemplate &t, const QString &path, QString *error = nullptr);

} // namespace ostrev::report
