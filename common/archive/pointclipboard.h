// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "validationrules.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace ostrev
{
class Database;

namespace archive
{

// The copy buffer of test points: what a point is, without its number and
// its test, so it can be pasted into any test.
using PointCopy = QVariantMap;

// The buffer's fields, each filled from the point field beside it.
const QList<QPair<QString, QString>> &pointCopyFields(); // buffer field, point field

PointCopy copyOfPoint(const QVariantMap &point);

struct PasteResult {
    QList<int> storedKeys; // the points stored, in buffer order
    RuleVerdict stoppedBy; // accepted when every copy was stored
};

// Appends the copies to a test, numbered after its largest point number (a
// test without points starts at 1). Each point passes the point rules and is
// stored on its own: a refused one ends the paste and those before it stay.
PasteResult pastePoints(Database &db, int testKey, const QList<PointCopy> &copies);

// Deletes a meter type or a test program unless a run refers to it; the
// check and the delete are one transaction, so a run saved at that moment
// cannot end up pointing at a deleted row. False when it stays.
bool deleteTipUnlessUsed(Database &db, int tipKey);
bool deleteTestUnlessUsed(Database &db, int testKey);

} // namespace archive
} // namespace ostrev
