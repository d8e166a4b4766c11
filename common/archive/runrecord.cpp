// SPDX-License-Identifier: GPL-3.0-or-later
#include "runrecord.h"

#include "codetables.h"
#include "database.h"
#include "numbertexts.h"

#include <cmath>

namespace ostrev::archive
{

// The map has no PSecIndex; insertRun adds the seat's key before each TResult insert.
QVariantMap resultValues(const RunPoint &p)
{
    return {{"PPointNumber", p.pointNumber},
            {"PPersentU", p.percentU},
            {"PPhaseUA", p.phaseUA},
            {"PPhaseUB", p.phaseUB},
            {"PPhaseUC", p.phaseUC},
            {"PPersentI", p.percentI},
            {"PPhaseIA", p.phaseIA},
            {"PPhaseIB", p.phaseIB},
            {"PPhaseIC", p.phaseIC},
            {"PKM", p.km},
            {"PMeasure", p.measure},
            {"PSKOMeasure", p.sko},
            {"PMeasureMax", p.measureMax},
            {"PMeasureMin", p.measureMin},
            {"PCountMeasure", p.countMeasure},
            {"PTimeS", p.timeS},
            {"PAngle", p.angle}};
}

int insertRun(Database &db, const RunRecord &run)
{
    int key = 0;
    // Each TPositionCH row needs the new TMeasure key and each TResult row its seat's key, so the
    // inserts run in this order inside the one transaction.
    db.writeTransaction([&] {
        key = db.insert(
            "TMeasure",
            {{"PDate", run.date}, {"PPointerTip", run.typeKey}, {"PPointerTest", run.testKey}});
        for (const RunSeat &seat : run.seats) {
            const int seatKey = db.insert("TPositionCH", {{"PSecIndex", key},
                                                          {"PPositionCh", seat.position},
                                                          {"PNumber", seat.number},
                                                          {"PTotal", seat.total}});
            for (const RunPoint &p : seat.points) {
                QVariantMap row = resultValues(p);
                row.insert("PSecIndex", seatKey);
                db.insert("TResult", row);
            }
        }
    });
    return key;
}

bool readingOutOfLimits(long double lastReading, long double max, long double min)
{
    // Reading and limits are both narrowed to double first, so a reading equal to a limit at
    // double precision is inside it.
    const double value = static_cast<double>(lastReading);
    return value > static_cast<double>(max) || value < static_cast<double>(min);
}

bool storedOutOfLimits(double storedMean, double max, double min)
{
    return storedMean > max || storedMean < min;
}

double storedValue(long double value)
{
    // A mean of 1.0004 becomes 1.0 here, the value storedOutOfLimits then judges.
    return static_cast<double>(Round3(value));
}

int seatTotal(bool measured, bool failed)
{
    // No data wins over failed: seatTotal(false, true) is no data.
    if (!measured)
        return codes::kTotalNoData;
    return failed ? codes::kTotalBad : codes::kTotalGood;
}

QString VerdictText(int total)
{
    // No data takes the editor's text, the other totals the report's.
    if (total == codes::kTotalNoData)
        return codes::editorText(codes::Field::Total, total);
    return codes::reportText(codes::Field::Total, total);
}

QString PowerFactorText(double km, int lc)
{
    QString text = GeneralText(km);
    // Only a power factor of plus or minus 1 goes without a load letter; any other gets a space,
    // then L or C for the inductive or capacitive code and nothing for any other code, so (0.5,
    // other) gives "0.5 ".
    if (std::fabs(km) != 1.0) {
        text += u' ';
        if (lc == codes::kLcInductive)
            text += u'L';
        else if (lc == codes::kLcCapacitive)
            text += u'C';
    }
    return text;
}

} // namespace ostrev::archive
