// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <optional>

namespace ostrev
{

// A number edit of the manual panel: limits, the places the operator may
// type, the places it shows, and a step for the arrow keys. While it has the
// focus it shows the value as typed; otherwise in its display format.
class NumberEdit : public QLineEdit
{
    Q_OBJECT
  public:
    explicit NumberEdit(QWidget *parent = nullptr);

    void setLimits(double minimum, double maximum);
    void setMinimum(double minimum) { setLimits(minimum, m_max); }
    void setMaximum(double maximum) { setLimits(m_min, maximum); }
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    // typed: places the operator may type (0 for whole numbers); shown:
    // places of the display format, -1 for at most 7 without trailing zeros.
    void setPlaces(int typed, int shown);
    void setStep(double step) { m_step = step; }

    // The value as the edit holds it; nothing while empty.
    std::optional<double> value() const { return m_value; }
    // Shows a stored value (an invalid or null variant empties the edit).
    void showValue(const QVariant &value);
    // The operator leaves the edit: empty becomes 0 and the value is brought
    // within the limits. Returns the value kept.
    double settle();

  Q_SIGNALS:
    // The operator changed the value: typing or the arrow keys.
    void valueEdited();
    // The edit lost the focus.
    void left();

  protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void updateValidator();
    void showText();
    QString rawText() const;

    double m_min = 0;
    double m_max = 0;
    int m_typed = 2;
    int m_shown = 2;
    double m_step = 1;
    std::optional<double> m_value;
};

} // namespace ostrev
