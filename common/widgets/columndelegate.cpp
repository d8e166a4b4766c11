#include "columndelegate.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace ostrev
{

ColumnDelegate::ColumnDelegate(Style style, QObject *parent)
    : QStyledItemDelegate(parent), m_style(style)
{
}

QString ColumnDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    if (m_style.yesNo)
        return value.toBool() ? QStringLiteral("\u2714") : QString();
    if (m_style.decimals >= 0 && !value.isNull() && !value.toString().isEmpty())
        return QString::number(value.toDouble(), 'f', m_style.decimals);
    return QStyledItemDelegate::displayText(value, locale);
}

void ColumnDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = m_style.alignment;
}

bool ColumnDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A Yes/No cell switches with a double click or the space bar.
    if (m_style.yesNo && (index.flags() & Qt::ItemIsEditable) &&
        (event->type() == QEvent::MouseButtonDblClick ||
         (event->type() == QEvent::KeyPress &&
          static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space))) {
        return model->setData(index, !index.data(Qt::EditRole).toBool(), Qt::EditRole);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *ColumnDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    if (m_style.yesNo)
        return nullptr; // switched in place
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setAlignment(m_style.alignment);
    return editor;
}

} // namespace ostrev
