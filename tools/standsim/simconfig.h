// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace standsim
{

// The error a meter on one seat shows, in percent: normally distributed with
// `mean` and standard deviation `spread`. An absent seat gives no pulses: it
// sends nothing, or, with `absentError` set, that error code once a period.
struct SeatModel {
    double mean = 0.0;
    double spread = 0.05;
    bool present = true;
    int absentError = 0;
};

// The stand's own delays, in milliseconds before the time scale.
struct Timing {
    int replyLatency = 50;           // from a key to the display reply
    int keyWindow = 250;             // how long an ambiguous byte waits for its successor
    int startDelay = 300;            // from the start key to the measurement confirmation
    int resumeAfterOutput = 2500;    // outputs switched on again, or phases changed
    int resumeAfterFrequency = 6000; // frequency or mains synchronisation changed
};

// A scheduled fault. Syntax (also in --help and the README):
//   KIND[:VALUE][:seat=N][:after=N | :at=MS | :on=WORD]
// KIND is err (VALUE = code 1..18), silence (VALUE = ms), garbage (VALUE =
// byte count), nozero or close. after=N fires right after the N-th
// measurement reply, at=MS that long after start, on=WORD just before the
// first reply whose text contains WORD; without a trigger it fires at once.
struct FaultSpec {
    enum class Kind { Err, Silence, Garbage, NoZero, Close };
    enum class Trigger { Now, AfterReplies, AtTime, OnWord };

    Kind kind = Kind::Err;
    int value = 0;
    int seat = 0;
    Trigger trigger = Trigger::Now;
    qint64 count = 0; // replies for AfterReplies, ms for AtTime
    QString word;     // for OnWord
    QString text;     // as given, for the log
};

std::optional<FaultSpec> parseFault(const QString &description, QString *error);

// "N:MEAN:SPREAD" of --seat; seat numbers are 1..3.
bool parseSeatSpec(const QString &description, int *seat, SeatModel *model, QString *error);

// "N" or "N:CODE" of --absent.
bool parseAbsentSpec(const QString &description, int *seat, int *code, QString *error);

struct SimConfig {
    double timeScale = 1.0;
    quint32 seed = 1;
    quint8 status = 0xC0;
    std::array<SeatModel, 3> seats{};
    int periodMs = 0;    // 0: from the commanded measuring time
    double strayY = 0.2; // share of replies that carry a stray "Y"
    Timing timing;
    QList<FaultSpec> faults;
};

} // namespace standsim
