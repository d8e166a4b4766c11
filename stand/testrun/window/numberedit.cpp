// SPDX-License-Identifier: GPL-3.0-or-later
#include "numberedit.h"

#include "manualrules.h"
#include "numbertexts.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <cmath>

namespace ostrev
{

NumberEdit::NumberEdit(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    updateValidator();
    // textEdited fires only on the operator's typing, not on setText, so showText never triggers
    // valueEdited. Incomplete text keeps the previous value and emits nothing.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.trimmed().isEmpty()) {
            m_value.reset();
        } else if (const auto typed = TypedNumber(text)) {
            m_value = typed;
        } else {
            return; // a sign or a point alone: no number yet
        }
        Q_EMIT valueEdited();
    });
}

void NumberEdit::setLimits(double minimum, double maximum)
{
    // The validator depends only on whether the minimum is negative, so it is rebuilt only when
    // that changes.
    const bool signChanged = (minimum < 0) != (m_min < 0);
    m_min = minimum;
    m_max = maximum;
    if (signChanged)
        updateValidator();
}

void NumberEdit::setPlaces(int typed, int shown)
{
    m_typed = typed;
    m_shown = shown;
    updateValidator();
    showText();
}

void NumberEdit::updateValidator()
{
    // For example, typed 2 with a negative minimum gives "-?\d*(\.\d{0,2})?", which accepts
    // "-12.3" but not "12.345".
    QString pattern = m_min < 0 ? QStringLiteral("-?\\d*") : QStringLiteral("\\d*");
    if (m_typed > 0)
        pattern += QStringLiteral("(\\.\\d{0,%1})?").arg(m_typed);
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
}

QString NumberEdit::rawText() const
{
    return m_value ? GeneralText(*m_value) : QString();
}

void NumberEdit::showText()
{
    // While focused, the edit shows the plain value for editing; otherwise it shows the display
    // format with the shown places.
    setText(!m_value ? QString() : hasFocus() ? rawText() : NumberDisplayText(*m_value, m_shown));
}

void NumberEdit::showValue(const QVariant &value)
{
    if (value.isValid() && !value.isNull())
        m_value = value.toDouble();
    else
        m_value.reset();
    showText();
}

double NumberEdit::settle()
{
    // Empty becomes 0, and the value is clamped to the limits and shown again.
    const double v = SettledValue(m_value, m_min, m_max);
    m_value = v;
    showText();
    return v;
}

void NumberEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    showText();
    // Selecting all lets a fresh entry replace the old value.
    selectAll();
}

void NumberEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // The text is reformatted before left is emitted, so whatever reacts to left sees the display
    // text.
    showText();
    Q_EMIT left();
}

void NumberEdit::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && !isReadOnly()) {
        const double sign = event->key() == Qt::Key_Up ? 1 : -1;
        const double scale = std::pow(10.0, m_typed);
        // The step is added to the value (empty counts as 0), then rounded to the typed places and
        // clamped. For example, 1.25 + 0.1 with 2 places gives 1.35.
        const double stepped = std::round((m_value.value_or(0) + sign * m_step) * scale) / scale;
        m_value = SettledValue(stepped, m_min, m_max);
        showText();
        Q_EMIT valueEdited();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace ostrev
