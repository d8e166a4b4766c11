// SPDX-License-Identifier: GPL-3.0-or-later
#include "aboutbox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace ostrev::base
{

// Builds the whole box here. On the left is a 64-pixel standard style icon kept at the top. On the
// right are the title, the description and the OK button, which a stretch pushes down to the
// bottom right.
AboutBox::AboutBox(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("О программе "));
    // Drops the title-bar help button Qt may add to dialogs, so OK or the window's close button
    // are the ways out.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(64, 64));
    picture->setAlignment(Qt::AlignTop);
    auto *title = new QLabel(QStringLiteral("Программа \"База данных OSTREV v1.0\""), this);
    title->setObjectName("title");
    QFont font = title->font();
    font.setBold(true);
    font.setItalic(true);
    // The title is 1.2 times the label's default point size; a 9-point default gives 10.8 points.
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    auto *text = new QLabel(
        QStringLiteral("Обеспечивает хранение, сортировку, \nэкспорт и импорт данных. "), this);
    text->setObjectName("text");
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    // OK only accepts; the caller runs the box modally with exec and ignores the result.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *right = new QVBoxLayout;
    right->addWidget(title);
    right->addWidget(text);
    right->addStretch();
    right->addWidget(ok, 0, Qt::AlignRight);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addLayout(right);
}

} // namespace ostrev::base
