// SPDX-License-Identifier: GPL-3.0-or-later
#include "pointclipboard.h"

#include "archivestatements.h"
#include "database.h"

namespace ostrev::archive
{

// Buffer names match the point's own names except the three phase voltages and three phase
// currents. The same list drives both copying and pasting, so a field added here travels both
// ways.
const QList<QPair<QString, QString>> &pointCopyFields()
{
    // A function-local static is built once, on the first call, and every caller gets a reference
    // to that one list.
    static const QList<QPair<QString, QString>> fields = {{"PPersentU", "PPersentU"},
                                                          {"UA", "PPhaseUA"},
                                                          {"UB", "PPhaseUB"},
                                                          {"UC", "PPhaseUC"},
                                                          {"PPersentI", "PPersentI"},
                                                          {"IA", "PPhaseIA"},
                                                          {"IB", "PPhaseIB"},
                                                          {"IC", "PPhaseIC"},
                                                          {"PKM", "PKM"},
                                                          {"PLC", "PLC"},
                                                          {"PTimeS", "PTimeS"},
                                                          {"PMeasureMax", "PMeasureMax"},
                                                          {"PMeasureMin", "PMeasureMin"},
                                                          {"PCountMeasure", "PCountMeasure"},
                                                          {"PFrequency", "PFrequency"}};
    return fields;
}

PointCopy copyOfPoint(const QVariantMap &point)
{
    PointCopy copy;
    // A point field the map lacks becomes an invalid QVariant in the copy. The point's number and
    // its test key are not in the list, so a copy never carries them.
    for (const auto &[bufferField, pointField] : pointCopyFields())
        copy.insert(bufferField, point.value(pointField));
    return copy;
}

PasteResult pastePoints(Database &db, int testKey, const QList<PointCopy> &copies)
{
    PasteResult result;
    for (const PointCopy &copy : copies) {
        // Each copy gets its own write transaction, so points stored before a refused copy stay
        // stored.
        db.writeTransaction([&] {
            // The lock is taken inside the same transaction as the read of the largest number and
            // the insert.
            lockForRuleCheck(db, "TTestPoint");
            const QVariant max = maxPointNumber(db, testKey);
            QVariantMap point{{"PSecIndex", testKey},
                              {"PNumPoint", max.isNull() ? 1 : max.toInt() + 1}};
            for (const auto &[bufferField, pointField] : pointCopyFields())
                point.insert(pointField, copy.value(bufferField));
            // The verdict is overwritten for each copy, so after a full paste it holds the last
            // copy's accepted verdict.
            result.stoppedBy = checkTestPoint(db, point, testKey, 0);
            if (result.stoppedBy.accepted)
                result.storedKeys << db.insert("TTestPoint", point);
        });
        // A refused copy ends the loop, and the copies after it are never tried.
        if (!result.stoppedBy.accepted)
            break;
    }
    return result;
}

namespace
{
bool deleteUnlessUsed(Database &db, const QString &table, int key, bool (*used)(Database &, int))
{
    bool deleted = false;
    db.writeTransaction([&] {
        lockForRuleCheck(db, "TMeasure");
        // Returning here only leaves the lambda, so nothing is deleted and `deleted` stays false.
        if (used(db, key))
            return;
        deleteRow(db, table, key);
        deleted = true;
    });
    return deleted;
}
} // namespace

bool deleteTipUnlessUsed(Database &db, int tipKey)
{
    return deleteUnlessUsed(db, "TTip", tipKey, &tipUsedInArchive);
}

bool deleteTestUnlessUsed(Database &db, int testKey)
{
    return deleteUnlessUsed(db, "TTest", testKey, &testUsedInArchive);
}

} // namespace ostrev::archive
