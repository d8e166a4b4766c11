// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

// What every writer and its callers share: the formats, the progress
// callback and how an export ended.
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

} // namespace ostrev::exporter
