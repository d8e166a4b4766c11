// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tablesource.h"

#include <QStringList>
#include <functional>
#include <optional>

// Writing a table for other programs: text, CSV, HTML, RTF, xlsx workbooks,
// dBASE and Paradox tables, a table in an SQLite database file. A new file
// is written under a temporary name in the same folder and put in place only
// when complete, so a failed or cancelled export leaves nothing behind.
namespace ostrev::exporter
{

enum class FileFormat {
    Text,
    Csv,
    Html,
    Rtf,
    Xlsx,
    Dbase3,
    Dbase4,
    Paradox3,
    Paradox4,
    Paradox5,
    Paradox7,
};

// Called now and then with the rows written and the rows expected (-1 when
// unknown); returning false cancels.
using Progress = std::function<bool(qint64 done, qint64 total)>;

struct Outcome {
    enum class Status { Done, Cancelled, Failed };
    Status status = Status::Done;
    QString error;
    qint64 rows = 0;
    bool ok() const { return status == Status::Done; }
};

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

enum class NameTarget { DatabaseTable, WorkbookSheet };
// Why a table or sheet name cannot be used, or nothing when it can. The
// comparison with the names already there ignores letter case, as both
// SQLite and spreadsheet programs do.
std::optional<QString> checkTableName(NameTarget target, const QString &name,
                                      const QStringList &existing);

// Field names for dBASE (10 characters) and Paradox (25): letters, digits
// and "_" only, cut to the limit, and made unique by a number at the end.
QStringList fieldNamesFor(const QList<ExportColumn> &columns, int limit);

} // namespace ostrev::exporter
