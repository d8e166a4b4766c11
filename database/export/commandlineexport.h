// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archivequery.h"
#include "tablewriters.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

// "BaseOSTREV --export FORMAT --out FILE ...": the archive query of the
// builder, chosen by options instead of boxes, written by the exporters of
// "Экспорт" without opening a window (a lab's nightly hand-over).
namespace ostrev
{
class Database;

namespace base
{

struct ExportRequest {
    // A file format, or none for a table in an SQLite database file.
    std::optional<exporter::FileFormat> format;
    QString out;
    QString table; // the table in a database file
    archive::QueryChoice choice;
};

// Status of the process: done, or refused with a message.
inline constexpr int kExportDone = 0;
inline constexpr int kExportRefused = 2;

// True when the arguments ask for an export (the program then opens no
// window).
bool wantsExport(const QStringList &arguments);

// The request the arguments describe, or nothing with *error saying what is
// wrong (an unknown option or format, no field, a date or number that is not
// one, conditions that contradict each other).
std::optional<ExportRequest> parseExportArguments(const QStringList &arguments, QString *error);
// The option list, for --help and the README.
QString exportUsage();

// Runs the request against an open archive. Progress goes to `progress`
// (stderr) when the export takes longer than a second; the outcome's error
// says why it failed.
exporter::Outcome runExport(const ExportRequest &request, Database &db,
                            std::FILE *progress = stderr);

} // namespace base
} // namespace ostrev
