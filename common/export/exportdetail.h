// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tablewriters.h"

#include <QByteArray>
#include <QString>
#include <stdexcept>

// Pieces the writers share; not for use outside this library.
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

// A file being written under a temporary name next to its final place.
// commit() moves it there (replacing what was there); otherwise it is
// removed when this goes away.
class PendingFile
{
  public:
    // suffix: what the temporary name must end in (some libraries add or
    // expect an extension).
    explicit PendingFile(const QString &finalPath, const QString &suffix = {});
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    const QString &path() const { return m_temp; }
    QByteArray nativePath() const;
    void commit();

  private:
    QString m_final;
    QString m_temp;
    bool m_done = false;
};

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

qint64 writeXlsx(const QString &path, TableSource &source, const Progress &progress);
qint64 writeDbf(const QString &path, bool dbase4, TableSource &source, const Progress &progress);
qint64 writeParadox(const QString &path, int version, TableSource &source,
                    const Progress &progress);

} // namespace ostrev::exporter::detail
