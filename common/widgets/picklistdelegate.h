// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPair>
#include <QStyledItemDelegate>

namespace ostrev
{

// A column that stores codes and shows their texts; editing offers the texts
// in a drop-down list. A code without a text shows as it is.
class PickListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
  public:
    using Items = QList<QPair<QString, QVariant>>; // text, stored code
    PickListDelegate(Items items, QObject *parent = nullptr,
                     Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

    QString displayText(const QVariant &value, const QLocale &locale) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    QString textOf(const QVariant &code) const;

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

  private:
    Items m_items;
    Qt::Alignment m_alignment;
};

} // namespace ostrev
