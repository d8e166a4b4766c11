// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

namespace ostrev
{

// How a grid column shows its values: alignment, a fixed number of
// decimals ("0.0"), or a Yes/No value as a tick that a click switches.
class ColumnDelegate : public QStyledItemDelegate
{
    Q_OBJECT
  public:
    struct Style {
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        int decimals = -1; // -1: as stored
        bool yesNo = false;
    };
    explicit ColumnDelegate(Style style, QObject *parent = nullptr);

    QString displayText(const QVariant &value, const QLocale &locale) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

  private:
    Style m_style;
};

} // namespace ostrev
