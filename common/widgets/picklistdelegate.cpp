// SPDX-License-Identifier: GPL-3.0-or-later
#include "picklistdelegate.h"

#include <QComboBox>

namespace ostrev
{

PickListDelegate::PickListDelegate(Items items, QObject *parent, Qt::Alignment alignment)
    : QStyledItemDelegate(parent), m_items(std::move(items)), m_alignment(alignment)
{
}

void PickListDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Overrides whatever alignment the model reports, so every cell of the column lines up the
    // same way.
    option->displayAlignment = m_alignment;
}

QString PickListDelegate::textOf(const QVariant &code) const
{
    // Codes compare as strings, so an integer 1 matches a stored string "1". The first matching
    // item wins, and a null code never matches.
    for (const auto &item : m_items)
        if (!code.isNull() && item.second.toString() == code.toString())
            return item.first;
    return code.toString();
}

QString PickListDelegate::displayText(const QVariant &value, const QLocale &) const
{
    return textOf(value);
}

QWidget *PickListDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                        const QModelIndex &) const
{
    auto *box = new QComboBox(parent);
    for (const auto &item : m_items)
        box->addItem(item.first, item.second);
    return box;
}

void PickListDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = static_cast<QComboBox *>(editor);
    const QString code = index.data(Qt::EditRole).toString();
    // There is no break, so with repeated codes the last match is selected; with no match the box
    // keeps the item it already shows.
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toString() == code)
            box->setCurrentIndex(i);
}

void PickListDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    auto *box = static_cast<QComboBox *>(editor);
    // The index is -1 only when the list has no items; the model is then left as it was.
    if (box->currentIndex() >= 0)
        model->setData(index, box->currentData(), Qt::EditRole);
}

} // namespace ostrev
