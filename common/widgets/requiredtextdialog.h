// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QPlainTextEdit;

namespace ostrev
{

// Asks for a text that may not be left empty, such as the reason for
// deleting archived runs: "OK" stays disabled until something other than
// blanks is typed.
class RequiredTextDialog : public QDialog
{
    Q_OBJECT
  public:
    RequiredTextDialog(const QString &caption, const QString &label, QWidget *parent = nullptr);
    // What was typed, without leading and trailing blanks.
    QString text() const;
    QPlainTextEdit *editor() const { return m_edit; }
    QDialogButtonBox *buttons() const { return m_buttons; }

  private:
    QPlainTextEdit *m_edit;
    QDialogButtonBox *m_buttons;
};

} // namespace ostrev
