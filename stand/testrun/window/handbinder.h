// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class QCheckBox;
class QComboBox;
class QWidget;

namespace ostrev
{

class NumberEdit;
class TDM;

// Binds the manual panel's controls to the one row of manual settings
// (THand): shows the row, writes every change the operator makes at once,
// and saves the row when the operator leaves a control. Empty number edits
// are set to 0 when a control is left.
class HandBinder : public QObject
{
    Q_OBJECT
  public:
    explicit HandBinder(TDM &dm, QObject *parent = nullptr);

    // whole: the field holds whole numbers.
    void addNumber(NumberEdit *edit, const QString &field, bool whole);
    // normalize: leaving the box also sets empty number edits to 0.
    void addCheck(QCheckBox *box, const QString &field, bool normalize = true);
    void addCombo(QComboBox *combo, const QString &field);
    // A control that is not bound but whose leaving also saves the row.
    void addLeave(QWidget *control);

    // Shows the row; the number edit that has the focus keeps what is typed.
    void load();
    // Empty number edits get 0 (within their limits), written to the row.
    void NormalizeEmptyEdits();
    // Every number edit brought within its limits, as if left.
    void settleAll();
    // Writes a field and shows it.
    void store(const QString &field, const QVariant &value);
    // Saves pending changes of the row; a refusal is reported by postFailed.
    void post();

    NumberEdit *edit(const QString &field) const;

  Q_SIGNALS:
    // The operator changed a field through a control (the row has it).
    void edited(QObject *control, const QString &field);
    void postFailed(const QString &reason);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct Number {
        NumberEdit *edit;
        QString field;
        bool whole;
    };
    struct Check {
        QCheckBox *box;
        QString field;
    };
    struct Combo {
        QComboBox *combo;
        QString field;
    };
    void write(const Number &n);
    void leave(bool normalize);

    TDM &m_dm;
    QVector<Number> m_numbers;
    QVector<Check> m_checks;
    QVector<Combo> m_combos;
    QVector<QObject *> m_postOnly; // leaving these saves without normalizing
};

} // namespace ostrev
