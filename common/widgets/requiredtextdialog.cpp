// SPDX-License-Identifier: GPL-3.0-or-later
#include "requiredtextdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrev
{

RequiredTextDialog::RequiredTextDialog(const QString &caption, const QString &label,
                                       QWidget *parent)
    : QDialog(parent), m_edit(new QPlainTextEdit(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(caption);
    auto *prompt = new QLabel(label, this);
    prompt->setWordWrap(true);
    // The buddy lets a mnemonic in the label, if it has one, move the focus to the edit.
    prompt->setBuddy(m_edit);
    // Tab leaves the edit for the buttons instead of typing a tab character.
    m_edit->setTabChangesFocus(true);
    m_edit->setMinimumHeight(m_edit->fontMetrics().lineSpacing() * 4);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_edit);
    layout->addWidget(m_buttons);
    QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok);
    // Disabled while the edit is empty; since text() trims, typing only blanks keeps it disabled.
    ok->setEnabled(false);
    connect(m_edit, &QPlainTextEdit::textChanged, this,
            [this, ok] { ok->setEnabled(!text().isEmpty()); });
    // Checked again, so an accepted signal that arrives while only blanks are typed leaves the
    // dialog open.
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!text().isEmpty())
            accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_edit->setFocus();
    resize(420, sizeHint().height());
}

QString RequiredTextDialog::text() const
{
    return m_edit->toPlainText().trimmed();
}

} // namespace ostrev
