// SPDX-License-Identifier: GPL-3.0-or-later
#include "sftable.h"

#include "dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrev::base
{

// Builds the widgets once. prepare() refills them before each use, so one instance can serve
// several exports.
SFTable::SFTable(QWidget *parent) : QDialog(parent)
{
    setObjectName("SFTable");
    setWindowTitle(QStringLiteral("Сохранение таблицы"));
    setModal(true);
    LTable = new QLabel(this);
    LTable->setObjectName("LTable");
    LTable->setWordWrap(true);
    ListBoxTable = new QListWidget(this);
    ListBoxTable->setObjectName("ListBoxTable");
    LNewTable = new QLabel(QStringLiteral("Новая таблица"), this);
    LNewTable->setObjectName("LNewTable");
    ETable = new QLineEdit(this);
    ETable->setObjectName("ETable");
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // The accepted signal goes to this class's overridden accept(), so OK passes through the name
    // check instead of closing the dialog straight away.
    connect(buttons, &QDialogButtonBox::accepted, this, &SFTable::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SFTable::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LTable);
    layout->addWidget(ListBoxTable, 1);
    layout->addWidget(LNewTable);
    layout->addWidget(ETable);
    layout->addWidget(buttons);
    resize(212, 246);
}

// Sets the title and the lower label again along with the list and the name, so nothing left over
// from an earlier use stays on screen.
void SFTable::prepare(const QString &upperLabel, const QStringList &tables)
{
    setWindowTitle(QStringLiteral("Сохранение таблицы"));
    LTable->setText(upperLabel);
    LNewTable->setText(QStringLiteral("Новая таблица"));
    ListBoxTable->clear();
    ListBoxTable->addItems(tables);
    // An empty list has no row to select, so nothing is made current.
    if (ListBoxTable->count() > 0)
        ListBoxTable->setCurrentRow(0);
    ETable->clear();
    ETable->setReadOnly(false);
    ETable->setFocus();
}

QString SFTable::tableName() const
{
    return ETable->text();
}

// With no check set, any name closes the dialog, an empty one included.
void SFTable::accept()
{
    if (m_check) {
        // A returned reason is shown as a warning under the dialog's title. The dialog then stays
        // open with focus back in the name field.
        if (const auto why = m_check(tableName())) {
            Dialogs::current().message(this, Dialogs::Icon::Warning, windowTitle(), *why);
            ETable->setFocus();
            return;
        }
    }
    QDialog::accept();
}

} // namespace ostrev::base
