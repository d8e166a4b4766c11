// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

namespace ostrev
{

class TDM;

// What a finished run gives people and machines, from the built run tables.
struct BatchReport {
    QString table;         // the readable results table
    QJsonObject json;      // the document of --json
    bool allPassed = true; // every seat measured and within its limits
};

BatchReport buildBatchReport(TDM &dm, int tipRow, int testRow);

} // namespace ostrev
