// SPDX-License-Identifier: GPL-3.0-or-later
// The small pieces the test run window is built of.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QObject;
class QTableView;
class QWidget;

namespace ostrev
{
class NumberEdit;

namespace windowparts
{

inline QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

QGroupBox *group(const QString &title, QWidget *parent = nullptr);
// A read-only value, right-aligned.
QLineEdit *readOnlyValue(QWidget *parent);
NumberEdit *numberEdit(const char *name, double min, double max, int typed, int shown,
                       double step = 1);
QCheckBox *checkBox(const char *name, const QString &caption);
// A radio group: its buttons get the ids given, top to bottom.
QGroupBox *radioGroup(const QString &title, const QStringList &items, const QList<int> &ids,
                      QButtonGroup *&buttons, QObject *owner);
// Checks the button of `id`; with no such button, none is checked.
void checkId(QButtonGroup *buttons, int id);
// A read-only grid of whole rows over a data-aware model.
QTableView *dataGrid(QAbstractItemModel *model, QWidget *parent);

} // namespace windowparts
} // namespace ostrev
