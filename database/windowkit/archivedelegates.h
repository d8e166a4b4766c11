// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

namespace ostrev::base
{

// A centred cell; a yes/no column shows a check mark instead of a number.
class CenteredDelegate : public QStyledItemDelegate
{
    Q_OBJECT
  public:
    explicit CenteredDelegate(bool yesNo = false, QObject *parent = nullptr)
        : QStyledItemDelegate(parent), m_yesNo(yesNo)
    {
    }

    QString displayText(const QVariant &value, const QLocale &locale) const override;

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

  private:
    bool m_yesNo;
};

// The error of a stored result: centred, and filled pink with black text
// when its size exceeds the size of the row's upper limit.
class ErrorCellDelegate : public CenteredDelegate
{
    Q_OBJECT
  public:
    // `limitColumn`: the model column of the row's upper limit.
    explicit ErrorCellDelegate(int limitColumn, QObject *parent = nullptr)
        : CenteredDelegate(false, parent), m_limitColumn(limitColumn)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    static QColor highlight() { return QColor(255, 215, 215); }

  private:
    int m_limitColumn;
};

} // namespace ostrev::base
