// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtables.h"

#include "database.h"
#include "rounding.h"
#include "tdm.h"

#include <QDateTime>

namespace ostrev
{

namespace
{

// The seat's measured points (a point without a value is left out) and its
// verdict.
archive::RunSeat seatRecord(const TDM &dm, const RunInputs &in, int seat)
{
    archive::RunSeat s;
    s.position = seat;
    s.number = in.serial[seat];
    bool failed = false;
    const MemTable &buf = dm.ADOTestBuf;
    // Walks the visible buffer rows in order. The point's number comes from PNumPoint, not from
    // the row index.
    for (int row = 0; row < buf.count(); ++row) {
        const int n = buf.value(row, "PNumPoint").toInt();
        // Without a results function every point reads -201 and is skipped, so the seat has no
        // points.
        const SeatPointValue v = in.results ? in.results(n, seat) : SeatPointValue{};
        if (v.middle == -201)
            continue;
        auto from = [&](const char *field) { return buf.value(row, field); };
        archive::RunPoint p;
        p.pointNumber = n;
        p.percentU = from("PPersentU");
        p.phaseUA = from("PPhaseUA");
        p.phaseUB = from("PPhaseUB");
        p.phaseUC = from("PPhaseUC");
        p.percentI = from("PPersentI");
        p.phaseIA = from("PPhaseIA");
        p.phaseIB = from("PPhaseIB");
        p.phaseIC = from("PPhaseIC");
        p.km = archive::PowerFactorText(from("PKM").toDouble(), from("PLC").toInt());
        p.measure = archive::storedValue(v.middle);
        p.sko = archive::storedValue(v.sko);
        p.timeS = from("PTimeS");
        // Rounds half to even, e.g. 12.5 gives 12 and 13.5 gives 14.
        p.angle = static_cast<int>(roundHalfEven(from("PAngle").toDouble()));
        p.measureMax = from("PMeasureMax").toDouble();
        p.measureMin = from("PMeasureMin").toDouble();
        p.countMeasure = from("PCountMeasure");
        // One point out of its limits fails the whole seat.
        if (archive::storedOutOfLimits(p.measure, p.measureMax, p.measureMin))
            failed = true;
        s.points.append(p);
    }
    // The verdict gets two facts: whether any point was kept and whether any failed.
    s.total = archive::seatTotal(!s.points.isEmpty(), failed);
    return s;
}

void appendMeasure(TDM &dm, const RunInputs &in, const archive::RunRecord &run)
{
    auto tip = [&](const char *field) { return dm.tipValue(in.tipRow, field); };
    dm.DBMeasure.append({{"PDate", run.date},
                         {"PPointerTip", run.typeKey},
                         {"PPointerTest", run.testKey},
                         {"PTip", tip("PTip").toString()},
                         {"PIdentificator", tip("PIdentificator").toString()},
                         {"PMaker", tip("PMaker").toString()},
                         {"PClassT", tip("PClassT")},
                         {"PUnom", tip("PUnom")},
                         {"PInom", tip("PInom")},
                         {"PReductRate", tip("PReductRate")},
                         {"PIdentReductRate", tip("PIdentReductRate")},
                         {"PPhase", tip("PPhase")},
                         {"PEnergy", tip("PEnergy")},
                         {"PImax", tip("PImax")}});
}

void appendSeat(TDM &dm, int runKey, const archive::RunSeat &seat)
{
    // The seat row's key becomes the PSecIndex of each of its result rows. runKey ties the seat to
    // its DBMeasure row.
    const int key = dm.DBPositionCH.append({{"PSecIndex", runKey},
                                            {"PPositionCH", seat.position},
                                            {"PNumber", seat.number},
                                            {"PTotal", seat.total}});
    for (const archive::RunPoint &p : seat.points) {
        QVariantMap row = archive::resultValues(p);
        row.insert("PSecIndex", key);
        dm.DBResult.append(row);
    }
}

} // namespace

archive::RunRecord BuildRunRecord(TDM &dm, const RunInputs &in)
{
    archive::RunRecord run;
    run.date = QDateTime::currentDateTime();
    run.typeKey = dm.tipValue(in.tipRow, "PIndex");
    run.testKey = dm.testValue(in.testRow, "PIndex");
    // Only seats 1..3 that are both used and ticked for the report are taken. Index 0 of the
    // arrays is unused.
    for (int seat = 1; seat <= 3; ++seat)
        if (in.seatUsed[seat] && in.seatReported[seat])
            run.seats.append(seatRecord(dm, in, seat));
    return run;
}

void BuildRunTables(TDM &dm, const RunInputs &in)
{
    // Manual mode leaves the tables and LastRun as they were.
    if (in.mode == 3)
        return;
    dm.ClearRunTables();
    // The links stay off while the tables are filled. They are switched back on on both the normal
    // and the failing path.
    dm.setRunLinks(false);
    try {
        archive::RunRecord run = BuildRunRecord(dm, in);
        appendMeasure(dm, in, run);
        // append leaves the new row current, so this reads the PIndex of the run just added.
        const int runKey = dm.DBMeasure.current("PIndex").toInt();
        for (const archive::RunSeat &seat : run.seats)
            appendSeat(dm, runKey, seat);
        // LastRun is replaced only after all three tables are filled. A failure leaves the
        // previous record.
        dm.LastRun = std::move(run);
    } catch (...) {
        // The tables may be partly filled here. The links and the buffer cursor are restored
        // before the error goes on.
        dm.setRunLinks(true);
        dm.ADOTestBuf.setCurrentRow(0);
        throw;
    }
    dm.setRunLinks(true);
    // With the links back on, the cursors go to the first rows.
    dm.DBMeasure.setCurrentRow(0);
    dm.ADOTestBuf.setCurrentRow(0);
}

int CopyRunToDatabase(TDM &dm)
{
    // With no run recorded, nothing is written and 0 is returned.
    if (!dm.LastRun)
        return 0;
    return archive::insertRun(dm.db(), *dm.LastRun);
}

} // namespace ostrev
