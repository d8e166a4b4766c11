// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exporttypes.h"
#include "partfiles.h"
#include "tablenames.h"
#include "tablesource.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The writers and the pieces they share; not for use outside this library.
// Only the facade (tablewriters.cpp) calls the writers; they call nothing
// back in it.
namespace ostrev::exporter::detail
{

struct Cancelled {
};

struct Failure {
    QString message;
};

// Reports progress every so many rows and turns a cancel into Cancelled.
class Ticker
{
  public:
    Ticker(const Progress &progress, qint64 total) : m_progress(progress), m_total(total) {}
    void row()
    {
        ++m_done;
        if ((m_done & 0xFFF) == 0)
            report();
    }
    void report() const
    {
        if (m_progress && !m_progress(m_done, m_total))
            throw Cancelled{};
    }
    qint64 done() const { return m_done; }

  private:
    const Progress &m_progress;
    qint64 m_total;
    qint64 m_done = 0;
};

// A write the system refused: which file (the one the export is for) and
// the system's reason.
Failure writeFailure(const QString &finalPath, int error);

// Text in a single-byte code page (dBASE, Paradox); characters the page
// lacks become "?".
QByteArray encodeCodepage(const QString &text, const char *codepage);

// What a first pass over the rows finds for a table of fixed-width fields:
// each column's widest text in the code page, and whether its dates carry a
// time of day (a plain date field cannot hold one).
struct ColumnMeasures {
    QList<int> textBytes;
    QList<bool> hasTime;
};
ColumnMeasures measureColumns(TableSource &source, const Progress &progress, const char *codepage);

// Each writer fills a part file with the whole source and gives the number
// of rows; a failure is thrown as Failure, a cancel as Cancelled, a failure
// of the source as its own exception.
qint64 writeCsv(const PendingFile &file, TableSource &source, const Progress &progress);
qint64 writeText(const PendingFile &file, TableSource &source, const Progress &progress);
qint64 writeHtml(const PendingFile &file, TableSource &source, const Progress &progress);
qint64 writeRtf(const PendingFile &file, TableSource &source, const Progress &progress);
qint64 writeXlsx(const PendingFile &file, TableSource &source, const Progress &progress);
qint64 writeDbf(const PendingFile &file, bool dbase4, TableSource &source,
                const Progress &progress);
qint64 writeParadox(const PendingFile &file, int version, TableSource &source,
                    const Progress &progress);

// An xlsx workbook: its sheets' names, and a new sheet added to it (a new
// workbook when the file is missing).
QStringList workbookSheets(const QString &path);
qint64 addSheet(const QString &path, const QString &sheet, TableSource &source,
                const Progress &progress);

// An SQLite database file: its tables, and a new table in it (a new file
// when it is missing).
QStringList databaseTables(const QString &path);
qint64 addDatabaseTable(const QString &path, const QString &table, TableSource &source,
                        const Progress &progress);

} // namespace ostrev::exporter::detail
