// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportdataset.h"

#include <QDateTime>
#include <memory>

namespace ostrev::report
{

// A made-up verification run in memory: one meter type, some seats, some
// points per seat. The designer previews with it when no run is at hand;
// tests and benchmarks build their protocols from it.
struct SampleRun {
    std::unique_ptr<MemoryDataSet> tip;
    std::unique_ptr<MemoryDataSet> position;
    std::unique_ptr<MemoryDataSet> result;
    ReportDataSets sets() const { return {tip.get(), position.get(), result.get()}; }
};

struct SampleRunOptions {
    int seats = 2;
    int points = 5;
    QDateTime date = QDateTime(QDate(2024, 3, 15), QTime(10, 30));
};

SampleRun makeSampleRun(const SampleRunOptions &options = {});

// The values makeSampleRun stores, so a test can look for them.
QString sampleSerial(int seat);            // seat 1..
int sampleTotal(int seat);                 // 1 good, 2 bad
double sampleMeasure(int seat, int point); // point 1..
double sampleSko(int seat, int point);
int samplePercentU(int point);
double samplePercentI(int point);
QString samplePowerFactor(int point);
int sampleTime(int point);
double sampleMax(int point);
double sampleMin(int point);

} // namespace ostrev::report
