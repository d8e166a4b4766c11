// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtables.h"

#include "codetables.h"
#include "database.h"
#include "numbertexts.h"
#include "rounding.h"
#include "tdm.h"

#include <QDateTime>
#include <cmath>

namespace ostrev
{

QString VerdictText(int total)
{
    if (total == codes::kTotalNoData)
        return codes::editorText(codes::Field::Total, total);
    return codes::reportText(codes::Field::Total, total);
}

QString PowerFactorText(double km, int lc)
{
    QString text = GeneralText(km);
    if (std::fabs(km) != 1.0) {
        text += u' ';
        if (lc == codes::kLcInductive)
            text += u'L';
        else if (lc == codes::kLcCapacitive)
            text += u'C';
    }
    return text;
}

namespace
{

void appendMeasure(TDM &dm, const RunInputs &in)
{
    auto tip = [&](const char *field) { return dm.tipValue(in.tipRow, field); };
    dm.DBMeasure.append({{"PDate", QDateTime::currentDateTime()},
                         {"PPointerTip", tip("PIndex")},
                         {"PPointerTest", dm.testValue(in.testRow, "PIndex")},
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

// Adds the seat's measured points and answers the seat's verdict: no data
// when no point has a value (a meter that was never measured is no pass),
// bad when one of them is outside its limits, good otherwise.
int appendSeatResults(TDM &dm, const RunInputs &in, int seat, int positionKey)
{
    bool failed = false;
    bool measured = false;
    const MemTable &buf = dm.ADOTestBuf;
    for (int row = 0; row < buf.count(); ++row) {
        const int n = buf.value(row, "PNumPoint").toInt();
        const SeatPointValue v = in.results ? in.results(n, seat) : SeatPointValue{};
        if (v.middle == -201)
            continue;
        measured = true;
        auto from = [&](const char *field) { return buf.value(row, field); };
        const double measure = static_cast<double>(Round3(v.middle));
        const double max = from("PMeasureMax").toDouble();
        const double min = from("PMeasureMin").toDouble();
        dm.DBResult.append({{"PSecIndex", positionKey},
                            {"PPointNumber", n},
                            {"PPersentU", from("PPersentU")},
                            {"PPhaseUA", from("PPhaseUA")},
                            {"PPhaseUB", from("PPhaseUB")},
                            {"PPhaseUC", from("PPhaseUC")},
                            {"PPersentI", from("PPersentI")},
                            {"PPhaseIA", from("PPhaseIA")},
                            {"PPhaseIB", from("PPhaseIB")},
                            {"PPhaseIC", from("PPhaseIC")},
                            {"PKM", PowerFactorText(from("PKM").toDouble(), from("PLC").toInt())},
                            {"PMeasure", measure},
                            {"PSKOMeasure", static_cast<double>(Round3(v.sko))},
                            {"PTimeS", from("PTimeS")},
                            {"PAngle", static_cast<int>(roundHalfEven(from("PAngle").toDouble()))},
                            {"PMeasureMax", max},
                            {"PMeasureMin", min},
                            {"PCountMeasure", from("PCountMeasure")}});
        if (measure > max || measure < min)
            failed = true;
    }
    if (!measured)
        return codes::kTotalNoData;
    return failed ? codes::kTotalBad : codes::kTotalGood;
}

} // namespace

void BuildRunTables(TDM &dm, const RunInputs &in)
{
    if (in.mode == 3)
        return;
    dm.DBResult.clear();
    dm.DBPositionCH.clear();
    dm.DBMeasure.clear();
    dm.setRunLinks(false);
    try {
        appendMeasure(dm, in);
        const int runKey = dm.DBMeasure.current("PIndex").toInt();
        for (int seat = 1; seat <= 3; ++seat) {
            if (!in.seatUsed[seat] || !in.seatReported[seat])
                continue;
            const int key = dm.DBPositionCH.append(
                {{"PSecIndex", runKey}, {"PPositionCH", seat}, {"PNumber", in.serial[seat]}});
            const int row = dm.DBPositionCH.currentRow();
            dm.DBPositionCH.setValue(row, "PTotal", appendSeatResults(dm, in, seat, key));
        }
    } catch (...) {
        dm.setRunLinks(true);
        dm.ADOTestBuf.setCurrentRow(0);
        throw;
    }
    dm.setRunLinks(true);
    dm.DBMeasure.setCurrentRow(0);
    dm.ADOTestBuf.setCurrentRow(0);
}

int CopyRunToDatabase(TDM &dm)
{
    Database &db = dm.db();
    int firstRun = 0;
    db.writeTransaction([&] {
        for (int m = 0; m < dm.DBMeasure.count(); ++m) {
            dm.DBMeasure.setCurrentRow(m); // the links narrow the children to this run
            const int run =
                db.insert("TMeasure", {{"PDate", dm.DBMeasure.value(m, "PDate")},
                                       {"PPointerTip", dm.DBMeasure.value(m, "PPointerTip")},
                                       {"PPointerTest", dm.DBMeasure.value(m, "PPointerTest")}});
            if (firstRun == 0)
                firstRun = run;
            for (int p = 0; p < dm.DBPositionCH.count(); ++p) {
                dm.DBPositionCH.setCurrentRow(p);
                auto seat = [&](const char *f) { return dm.DBPositionCH.value(p, f); };
                const int position = db.insert("TPositionCH", {{"PSecIndex", run},
                                                               {"PPositionCh", seat("PPositionCH")},
                                                               {"PNumber", seat("PNumber")},
                                                               {"PTotal", seat("PTotal")}});
                for (int r = 0; r < dm.DBResult.count(); ++r) {
                    QVariantMap row;
                    for (const char *f :
                         {"PPointNumber", "PPersentU", "PPhaseUA", "PPhaseUB", "PPhaseUC",
                          "PPersentI", "PPhaseIA", "PPhaseIB", "PPhaseIC", "PKM", "PMeasure",
                          "PSKOMeasure", "PMeasureMax", "PMeasureMin", "PCountMeasure", "PTimeS",
                          "PAngle"})
                        row.insert(f, dm.DBResult.value(r, f));
                    row.insert("PSecIndex", position);
                    db.insert("TResult", row);
                }
            }
        }
    });
    return firstRun;
}

} // namespace ostrev
