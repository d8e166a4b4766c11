// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivedelegates.h"

#include "errorhighlight.h"

#include <QDateTime>
#include <QPainter>
#include <QRegularExpression>

namespace ostrev::base
{

QString CenteredDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    // A stored moment: SQLite hands it over as its ISO text, the server as a
    // date and time. Both are shown the way the operators write them.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d[T ]\\d\\d:"));
    // A text counts as a stored moment only if it starts with four digits, dash, two digits, dash,
    // two digits, then T or a space, two digits and a colon. A text that matches but does not
    // convert to a valid moment falls back to the default text.
    if (value.typeId() == QMetaType::QDateTime ||
        (value.typeId() == QMetaType::QString && stamp.match(value.toString()).hasMatch())) {
        const QDateTime moment = value.toDateTime();
        if (moment.isValid())
            return moment.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    }
    return QStyledItemDelegate::displayText(value, locale);
}

void CenteredDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Every cell is centred, whatever the model's own alignment.
    option->displayAlignment = Qt::AlignCenter;
    if (m_yesNo) {
        const QVariant value = index.data();
        option->features |= QStyleOptionViewItem::HasCheckIndicator;
        // A null value shows unchecked, and any other value shows checked when it converts to
        // true: 0 gives unchecked, 1 gives checked. The text is cleared so only the mark is drawn.
        option->checkState = !value.isNull() && value.toBool() ? Qt::Checked : Qt::Unchecked;
        option->text.clear();
    }
}

void ErrorCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    // The plain cell is painted first. Only when the error is beyond the limit read from
    // m_limitColumn of the same row is it painted over with the fill and the text again.
    CenteredDelegate::paint(painter, option, index);
    const QVariant limit = index.sibling(index.row(), m_limitColumn).data();
    if (!archive::errorBeyondLimit(index.data(), limit))
        return;
    const QRect r = option.rect;
    // save and restore keep this pen and font from reaching the cells painted after.
    painter->save();
    painter->fillRect(r, highlight());
    painter->setPen(Qt::black);
    painter->setFont(option.font);
    const QString text = displayText(index.data(), option.locale);
    const QFontMetrics metrics(option.font);
    // Centred on whole pixels, as the other cells of the grid are.
    const int x =
        qRound(r.left() + r.width() / 2.0) - qRound(metrics.horizontalAdvance(text) / 2.0);
    const int y = qRound(r.top() + r.height() / 2.0) - qRound(metrics.height() / 2.0);
    painter->drawText(QRect(x, y, metrics.horizontalAdvance(text) + 1, metrics.height()),
                      Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

} // namespace ostrev::base
