// SPDX-License-Identifier: GPL-3.0-or-later
#include "columndelegate.h"

#include <QDoubleValidator>
#include <QEvent>
#include <QIntValidator>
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
    // A Yes/No column shows a check mark for a true value and an empty cell for false, whatever
    // type the value is stored as.
    if (m_style.yesNo)
        return value.toBool() ? QStringLiteral("\u2714") : QString();
    // With a fixed number of decimals, 0.866 and decimals 1 show "0.9". QString::number always
    // writes a dot. A null or empty value goes to the base formatting, so a blank cell stays
    // blank.
    if (m_style.decimals >= 0 && !value.isNull() && !value.toString().isEmpty())
        return QString::number(value.toDouble(), 'f', m_style.decimals);
    return QStyledItemDelegate::displayText(value, locale);
}

void ColumnDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The column's alignment replaces any alignment the base class took from the model.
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
        // The toggle goes straight to the model without opening an editor; setData's result
        // decides whether the event counts as handled.
        return model->setData(index, !index.data(Qt::EditRole).toBool(), Qt::EditRole);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *ColumnDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                      const QModelIndex &index) const
{
    if (m_style.yesNo)
        return nullptr; // switched in place
    // A plain line for every number: a spin box would round a power factor
    // of 0.866 to two decimals.
    auto *line = new QLineEdit(parent);
    line->setAlignment(m_style.alignment);
    line->setFrame(false);
    // The validator follows the type the model currently holds. A null value still carries its
    // type, so an empty number cell still gets a numeric validator.
    const QMetaType::Type type = QMetaType::Type(index.data(Qt::EditRole).metaType().id());
    if (type == QMetaType::Double || type == QMetaType::Float) {
        auto *validator = new QDoubleValidator(line);
        // C locale: the decimal separator is always the dot, matching the QLocale::c() parsing in
        // setModelData.
        validator->setLocale(QLocale::c());
        validator->setNotation(QDoubleValidator::StandardNotation);
        line->setValidator(validator);
    } else if (type == QMetaType::Int || type == QMetaType::LongLong) {
        auto *validator = new QIntValidator(line);
        validator->setLocale(QLocale::c());
        line->setValidator(validator);
    }
    return line;
}

void ColumnDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::EditRole);
    static_cast<QLineEdit *>(editor)->setText(value.isNull() ? QString() : value.toString());
}

void ColumnDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                  const QModelIndex &index) const
{
    // The conversion follows the type of the old value. Empty text stores a null of that type, so
    // clearing a number cell makes it NULL, not 0. Typing "0.866" into a Double column stores
    // 0.866. Other types store the trimmed text.
    const QString text = static_cast<QLineEdit *>(editor)->text().trimmed();
    const QVariant old = index.data(Qt::EditRole);
    const int type = old.metaType().id();
    QVariant value = text;
    if (text.isEmpty())
        value = QVariant(old.metaType());
    else if (type == QMetaType::Double || type == QMetaType::Float)
        value = QLocale::c().toDouble(text);
    else if (type == QMetaType::Int || type == QMetaType::LongLong)
        value = QLocale::c().toLongLong(text);
    model->setData(index, value, Qt::EditRole);
}

} // namespace ostrev
