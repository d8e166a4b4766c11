// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ostrev
{

// An automatic verification without windows, for production lines and tests:
//   OSTREV --batch --port DEVICE --type TYPE --test TEST --seats 1,3
//          --serials N1,N3 [--save] [--json FILE|-] [--protocol FILE.pdf
//          [--template NAME]] [--time-scale F] [--silence-timeout SECONDS]
//          [--transcript FILE]
struct BatchOptions {
    QString port;
    QString type; // TTip.PIndex or "PTip/PIdentificator"
    QString test; // TTest.PIndex or PNameTable
    QList<int> seats;
    QStringList serials; // one per seat, in the order of the seats
    bool save = false;
    QString json;     // file name, "-" for stdout, empty for none
    QString protocol; // PDF file name, empty for none
    QString templateName;
    double timeScale = 1.0;
    double silenceTimeoutSec = 60;
    QString transcript; // wire transcript file, empty for none

    bool jsonToStdout() const { return json == QStringLiteral("-"); }
};

// Exit statuses of a batch run.
enum BatchStatus {
    kBatchPassed = 0,      // every seat measured and passed
    kBatchFailed = 1,      // at least one seat failed or has no data
    kBatchBadInput = 2,    // bad arguments, a database error, or saving failed
    kBatchNotFinished = 3, // silence, a lost line, a stand error, or a signal
};

bool wantsBatch(int argc, char *argv[]);
// Parses the whole command line (program name first); on failure returns
// nullopt with the reason in *error.
std::optional<BatchOptions> parseBatchOptions(const QStringList &arguments, QString *error);
// A file the run will write: its folder exists and takes files, and the file
// itself, if there, is a writable file. Nullopt when fine, else the reason.
std::optional<QString> checkOutputFile(const QString &option, const QString &path);

} // namespace ostrev
