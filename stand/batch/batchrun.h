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
struct BatchOptions {
    QString port;
    QString type; // TTip.PIndex or "PTip/PIdentificator"
    QString test; // TTest.PIndex or PNameTable
    QList<int> seats;
    QStringList serials;
    bool save = false;
    QString json;     // file name, "-" for stdout, empty for none
    QString protocol; // PDF file name, empty for none
    QString templateName;
    double timeScale = 1.0;
    int silenceTimeoutSec = 60;
    QString transcript; // wire transcript file, empty for none
};

// Exit statuses of a batch run.
enum BatchStatus {
    kBatchPassed = 0,      // every judged seat passed
    kBatchFailed = 1,      // at least one seat failed
    kBatchBadInput = 2,    // bad arguments or a database error
    kBatchNotFinished = 3, // silence, or a stand error that stopped the run
};

bool wantsBatch(int argc, char *argv[]);
// Parses the arguments after the program name; on failure returns nullopt
// with the reason in *error.
std::optional<BatchOptions> parseBatchOptions(const QStringList &arguments, QString *error);
// Runs the verification in the working folder's archive; returns the exit
// status. Needs a running QCoreApplication.
int runBatch(const BatchOptions &options);

} // namespace ostrev
