// SPDX-License-Identifier: GPL-3.0-or-later
#include "handbinder.h"

#include "database.h"
#include "numberedit.h"
#include "tdm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <cmath>

namespace ostrev
{

HandBinder::HandBinder(TDM &dm, QObject *parent) : QObject(parent), m_dm(dm) {}

void HandBinder::addNumber(NumberEdit *edit, const QString &field, bool whole)
{
    // The lambdas capture a copy of the entry: an edit pointer, a field and a flag, which are
    // fixed once added.
    m_numbers.append({edit, field, whole});
    const Number n = m_numbers.last();
    // Typing or the arrow keys write at once. Leaving the edit settles it (empty becomes 0, value
    // within limits), writes it, then normalizes the other edits and posts the row.
    connect(edit, &NumberEdit::valueEdited, this, [this, n] {
        write(n);
        Q_EMIT edited(n.edit, n.field);
    });
    connect(edit, &NumberEdit::left, this, [this, n] {
        n.edit->settle();
        write(n);
        leave(true);
    });
}

void HandBinder::addCheck(QCheckBox *box, const QString &field, bool normalize)
{
    m_checks.append({box, field});
    // clicked and activated fire only on the operator's actions, not on setChecked or
    // setCurrentIndex, so load() and store() do not write back or emit edited.
    connect(box, &QCheckBox::clicked, this, [this, box, field](bool on) {
        m_dm.setHandValue(field, on);
        Q_EMIT edited(box, field);
    });
    // Boxes added with normalize false are recorded so that leaving them posts the row without
    // filling empty edits.
    if (!normalize)
        m_postOnly.append(box);
    box->installEventFilter(this);
}

void HandBinder::addCombo(QComboBox *combo, const QString &field)
{
    m_combos.append({combo, field});
    connect(combo, &QComboBox::activated, this, [this, combo, field](int index) {
        m_dm.setHandValue(field, index);
        Q_EMIT edited(combo, field);
    });
    combo->installEventFilter(this);
}

void HandBinder::addLeave(QWidget *control)
{
    control->installEventFilter(this);
}

bool HandBinder::eventFilter(QObject *watched, QEvent *event)
{
    // Any watched control losing focus posts the row. The event is not consumed, so the control
    // still handles it.
    if (event->type() == QEvent::FocusOut)
        leave(!m_postOnly.contains(watched));
    return QObject::eventFilter(watched, event);
}

void HandBinder::write(const Number &n)
{
    // With no manual row, nothing is written.
    if (!m_dm.hasHandRow())
        return;
    const auto v = n.edit->value();
    QVariant stored;
    // An empty edit stores null. A whole-number field rounds with lround, so 2.5 becomes 3.
    if (v)
        stored = n.whole ? QVariant(static_cast<int>(std::lround(*v))) : QVariant(*v);
    const QVariant old = m_dm.handValue(n.field);
    // Values are compared as doubles, so an old 5 against a new 5.0 counts as the same and the row
    // is not touched. Two nulls are also the same.
    const bool same =
        old.isNull() ? stored.isNull() : !stored.isNull() && old.toDouble() == stored.toDouble();
    if (!same) // an unchanged value leaves the row as it was
        m_dm.setHandValue(n.field, stored);
}

void HandBinder::leave(bool normalize)
{
    if (normalize)
        NormalizeEmptyEdits();
    post();
}

void HandBinder::load()
{
    // The focused edit is skipped so the operator's half-typed text is kept.
    if (!m_dm.hasHandRow())
        return;
    for (const Number &n : m_numbers)
        if (!n.edit->hasFocus())
            n.edit->showValue(m_dm.handValue(n.field));
    for (const Check &c : m_checks)
        c.box->setChecked(m_dm.handValue(c.field).toBool());
    for (const Combo &c : m_combos)
        c.combo->setCurrentIndex(m_dm.handValue(c.field).toInt());
}

void HandBinder::NormalizeEmptyEdits()
{
    // Only empty edits are touched. settle turns them into 0 brought within limits, so limits
    // 1..10 give 1.
    for (const Number &n : m_numbers)
        if (!n.edit->value()) {
            n.edit->settle();
            write(n);
        }
}

void HandBinder::settleAll()
{
    for (const Number &n : m_numbers) {
        n.edit->settle();
        write(n);
    }
}

// The row is written first. Then every control bound to the field shows the value, without
// emitting edited.
void HandBinder::store(const QString &field, const QVariant &value)
{
    m_dm.setHandValue(field, value);
    for (const Number &n : m_numbers)
        if (n.field == field)
            n.edit->showValue(value);
    for (const Check &c : m_checks)
        if (c.field == field)
            c.box->setChecked(value.toBool());
    for (const Combo &c : m_combos)
        if (c.field == field)
            c.combo->setCurrentIndex(value.toInt());
}

void HandBinder::post()
{
    // Only DatabaseError is turned into postFailed; any other exception passes to the caller.
    try {
        m_dm.postHand();
    } catch (const DatabaseError &e) {
        Q_EMIT postFailed(e.message());
    }
}

// Returns the first number edit bound to the field, or nullptr.
NumberEdit *HandBinder::edit(const QString &field) const
{
    for (const Number &n : m_numbers)
        if (n.field == field)
            return n.edit;
    return nullptr;
}

} // namespace ostrev
