// SPDX-License-Identifier: GPL-3.0-or-later
#include "validationrules.h"

#include "archivestatements.h"

#include <cmath>

namespace ostrev::archive
{
namespace
{

bool isEmptyText(const QVariant &v)
{
    return v.isNull() || v.toString().isEmpty();
}

bool isZero(const QVariant &v)
{
    // A non-numeric text converts to 0 and so counts as unset as well.
    return v.isNull() || v.toDouble() == 0.0;
}

} // namespace

RuleVerdict checkTip(Database &db, const QVariantMap &row, int pindex)
{
    using Box = RuleVerdict::Box;
    for (const char *text : {"PTip", "PIdentificator", "PMaker"})
        if (isEmptyText(row.value(text)))
            return RuleVerdict::refuse(kFillAllFields, Box::Information);
    for (const char *number : {"PClassT", "PUnom", "PInom", "PReductRate", "PIdentReductRate",
                               "PPhase", "PEnergy", "PImax"})
        if (isZero(row.value(number)))
            return RuleVerdict::refuse(kFillAllFields, Box::Information);

    // A type is unique by PTip and PIdentificator: two matches, or one match that is not the row
    // being checked, refuse it.
    const QList<int> same =
        tipKeysNamed(db, row.value("PTip").toString(), row.value("PIdentificator").toString());
    if (same.size() >= 2 || (same.size() == 1 && same.first() != pindex))
        return RuleVerdict::refuse(kDuplicateType, Box::Information);
    return RuleVerdict::accept();
}

RuleVerdict checkTest(const QVariantMap &row)
{
    if (isEmptyText(row.value("PNameTable")))
        return RuleVerdict::refuse(kNeedTestName, RuleVerdict::Box::Plain);
    return RuleVerdict::accept();
}

RuleVerdict checkTestPoint(Database &db, QVariantMap &row, int testKey, int pointKey)
{
    // Values above the limits are clipped, not refused: 150 percent U becomes 120.
    if (row.value("PPersentU").toDouble() > 120)
        row["PPersentU"] = 120;
    if (row.value("PPersentI").toDouble() > 1000)
        row["PPersentI"] = 1000.0;

    // An unset number becomes one past the highest in the test, so points 1 and 3 give 4.
    if (isZero(row.value("PNumPoint"))) {
        // The first point of an empty test continues the count from nothing.
        const QVariant max = maxPointNumber(db, testKey);
        row["PNumPoint"] = max.isNull() ? 1 : max.toInt() + 1;
    }
    // The number, typed or derived, is then checked against the test's other points.
    if (pointNumberTaken(db, testKey, pointKey, row.value("PNumPoint").toInt()))
        return RuleVerdict::refuse(kDuplicatePointNumber, RuleVerdict::Box::Plain);

    // An unset power factor means 1; PLC then follows it, so PKM 0.5 with PLC 0 gets PLC 1, and
    // PKM 1 with PLC 2 gets PLC 0.
    if (isZero(row.value("PKM")))
        row["PKM"] = 1.0;
    const bool unity = std::fabs(row.value("PKM").toDouble()) == 1.0;
    const int lc = row.value("PLC").toInt();
    if (!unity && lc == 0)
        row["PLC"] = 1;
    else if (unity && lc != 0)
        row["PLC"] = 0;
    return RuleVerdict::accept();
}

} // namespace ostrev::archive
