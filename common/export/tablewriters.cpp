// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablewriters.h"

#include "exportdetail.h"
#include "exporttarget.h"

#include <QFileInfo>

namespace ostrev::exporter
{
using namespace detail;

namespace
{

// Runs a writer and turns its end into an Outcome.
template <typename F> Outcome run(F &&writer)
{
    Outcome outcome;
    try {
        outcome.rows = writer();
    } catch (const Cancelled &) {
        outcome.status = Outcome::Status::Cancelled;
    } catch (const Failure &f) {
        outcome.status = Outcome::Status::Failed;
        outcome.error = f.message;
    } catch (const std::exception &e) {
        outcome.status = Outcome::Status::Failed;
        outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
}

// The file an export writes: refused unless it may be (before any row is
// read), through a link to the file the link names, and with what killed
// exports left in its folder cleared away.
QString preparedTarget(const QString &path)
{
    // refuseTarget gives a reason only when the path may not be written; throwing it here, inside
    // run(), turns the refusal into a Failed outcome before the source is rewound or read.
    if (const auto why = refuseTarget(path))
        throw Failure{*why};
    const QFileInfo info(path);
    // For a symbolic link the canonical path of the file it names is used, so the part file and
    // the later replacement land beside that file rather than beside the link.
    QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    // Clearing happens in the folder of the resolved target, the same folder the part file is
    // written to.
    removeStaleParts(QFileInfo(target).absolutePath());
    return target;
}

// The suffix of the part name: dBASE, Paradox and xlsx parts carry their own extension, and every
// other format gets .tmp.
QString suffixOf(FileFormat format)
{
    switch (format) {
    case FileFormat::Dbase3:
    case FileFormat::Dbase4:
        return QStringLiteral(".dbf");
    case FileFormat::Paradox3:
    case FileFormat::Paradox4:
    case FileFormat::Paradox5:
    case FileFormat::Paradox7:
        return QStringLiteral(".db");
    case FileFormat::Xlsx:
        return QStringLiteral(".xlsx");
    default:
        return QStringLiteral(".tmp");
    }
}

} // namespace

Outcome writeFile(FileFormat format, const QString &path, TableSource &source,
                  const Progress &progress)
{
    return run([&]() -> qint64 {
        // PendingFile is built inside the lambda, so a refused target or a failure to make the
        // part file ends as a Failed Outcome, not an exception to the caller.
        PendingFile file(preparedTarget(path), suffixOf(format));
        qint64 rows = 0;
        switch (format) {
        case FileFormat::Text:
            rows = writeText(file, source, progress);
            break;
        case FileFormat::Csv:
            rows = writeCsv(file, source, progress);
            break;
        case FileFormat::Html:
            rows = writeHtml(file, source, progress);
            break;
        case FileFormat::Rtf:
            rows = writeRtf(file, source, progress);
            break;
        case FileFormat::Xlsx:
            rows = writeXlsx(file, source, progress);
            break;
        case FileFormat::Dbase3:
        case FileFormat::Dbase4:
            // Both dBASE levels share one writer, and the Boolean picks level IV; the Paradox
            // cases below differ only by the level number passed on.
            rows = writeDbf(file, format == FileFormat::Dbase4, source, progress);
            break;
        case FileFormat::Paradox3:
            rows = writeParadox(file, 3, source, progress);
            break;
        case FileFormat::Paradox4:
            rows = writeParadox(file, 4, source, progress);
            break;
        case FileFormat::Paradox5:
            rows = writeParadox(file, 5, source, progress);
            break;
        case FileFormat::Paradox7:
            rows = writeParadox(file, 7, source, progress);
            break;
        }
        // One last progress call reports rows of rows; a false answer still cancels here, before
        // commit, so the part is not put in place.
        if (progress && !progress(rows, rows))
            throw Cancelled{};
        // Commit happens only after the writer returned and the final progress call accepted,
        // which is what keeps an existing file until the new one is complete.
        file.commit();
        return rows;
    });
}

QStringList listDatabaseTables(const QString &path, QString *error)
{
    // An empty list is returned both on failure and when there are no tables, so a caller must
    // pass error to tell the two apart.
    try {
        return databaseTables(path);
    } catch (const Failure &f) {
        if (error)
            *error = f.message;
        return {};
    }
}

Outcome writeDatabaseTable(const QString &path, const QString &table, TableSource &source,
                           const Progress &progress)
{
    // The target is prepared inside the lambda, so a refused path reaches the Outcome like any
    // other failure.
    return run([&] { return addDatabaseTable(preparedTarget(path), table, source, progress); });
}

QStringList listWorkbookSheets(const QString &path, QString *error)
{
    try {
        return workbookSheets(path);
    } catch (const Failure &f) {
        if (error)
            *error = f.message;
        return {};
    }
}

Outcome addWorkbookSheet(const QString &path, const QString &sheet, TableSource &source,
                         const Progress &progress)
{
    // The same as writeDatabaseTable: preparation inside run() makes a refused workbook path a
    // Failed outcome.
    return run([&] { return addSheet(preparedTarget(path), sheet, source, progress); });
}

} // namespace ostrev::exporter
