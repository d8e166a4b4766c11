// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exporttypes.h"
#include "tablenames.h"
#include "tablesource.h"

#include <QStringList>

// Writing a table for other programs: text, CSV, HTML, RTF, xlsx workbooks,
// dBASE and Paradox tables, a table in an SQLite database file. This is the
// one entry to the writers. A new file is written under a part name in the
// same folder and put in place only when complete, so a failed or cancelled
// export leaves nothing behind; what a killed export left there is removed
// by the next one into that folder. A target that is not a regular file or
// a missing name in a writable folder is refused before any row is read.
namespace ostrev::exporter
{

// Writes the whole source into a new file (replacing one that is there only
// once the new one is complete).
Outcome writeFile(FileFormat format, const QString &path, TableSource &source,
                  const Progress &progress = {});

// A table in an SQLite database file, created when missing. The rows go in
// one transaction: a failure or a cancel leaves the file as it was (and a
// file made for the export is removed again).
QStringList listDatabaseTables(const QString &path, QString *error = nullptr);
Outcome writeDatabaseTable(const QString &path, const QString &table, TableSource &source,
                           const Progress &progress = {});

// A new sheet in an xlsx workbook: a new workbook when the file is missing;
// otherwise every part of the existing workbook is kept as it is and the
// sheet is added to it.
QStringList listWorkbookSheets(const QString &path, QString *error = nullptr);
Outcome addWorkbookSheet(const QString &path, const QString &sheet, TableSource &source,
                         const Progress &progress = {});

} // namespace ostrev::exporter
