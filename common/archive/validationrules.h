// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariantMap>

namespace ostrev
{
class Database;

namespace archive
{

// The verdict of a rule on a row about to be stored. A refused row keeps
// what the operator typed; the message says why, in the box it names.
struct RuleVerdict {
    enum class Box { Information, Plain };
    bool accepted = true;
    QString message;
    Box box = Box::Plain;

    static RuleVerdict accept() { return {}; }
    static RuleVerdict refuse(const QString &message, Box box) { return {false, message, box}; }
};

inline const QString kFillAllFields = QStringLiteral("Необходимо заполнить все поля данных!!!");
inline const QString kDuplicateType =
    QStringLiteral("Запись с таким типом и идентификатором счетчика уже существует!!!");
inline const QString kNeedTestName = QStringLiteral("Необходимо ввести имя теста!");
inline const QString kDuplicatePointNumber = QStringLiteral("Повтор номера точки");
// A row changed here that another program deleted meanwhile.
inline const QString kRowGone = QStringLiteral(
    "Запись удалена в другой программе. Изменения не сохранены: нажмите \"Отмена\" и F5.");

// A meter type: every field filled, and no other type with the same name
// and designation. `pindex` is the row's own key, 0 for a new row.
RuleVerdict checkTip(Database &db, const QVariantMap &row, int pindex);

// A test program: it needs a name.
RuleVerdict checkTest(const QVariantMap &row);

// A test point: clamps the voltage and current percentages, numbers a point
// without a number after the last one of its test (the first point of an
// empty test gets 1), refuses a number the test already has, and settles the
// power factor and load code. Corrections are written back into `row`.
RuleVerdict checkTestPoint(Database &db, QVariantMap &row, int testKey, int pointKey);

} // namespace archive
} // namespace ostrev
