// SPDX-License-Identifier: GPL-3.0-or-later
#include "sortheader.h"

#include <QPainter>
#include <QStyleOptionHeader>

namespace ostrev
{

SortHeader::SortHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    connect(this, &QHeaderView::sectionClicked, this, &SortHeader::titleClicked);
}

void SortHeader::setSortable(int section, bool sortable)
{
    // Sections never set count as sortable, since titleClicked reads this map with true as the
    // default.
    m_sortable[section] = sortable;
}

void SortHeader::setMarker(int section, Marker marker)
{
    m_markers[section] = marker;
    updateSection(section);
}

SortHeader::Marker SortHeader::next(Marker before)
{
    // None and Descending both give Ascending; only Ascending gives Descending.
    return before == Marker::Ascending ? Marker::Descending : Marker::Ascending;
}

void SortHeader::titleClicked(int section)
{
    if (!m_sortable.value(section, true))
        return;
    // Example: a title showing Ascending becomes Descending, and sortRequested carries
    // Qt::DescendingOrder; the other titles' markers are untouched.
    const Marker after = next(marker(section));
    setMarker(section, after);
    Q_EMIT sortRequested(section,
                         after == Marker::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QSize SortHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // Room for the arrow, which is drawn 10 pixels wide starting 14 pixels left of the section's
    // right edge.
    size.rwidth() += 18;
    return size;
}

void SortHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // Saving and restoring keeps the base painter state from leaking into the arrow drawing.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    const Marker m = marker(logicalIndex);
    // Sections narrower than 20 pixels get no arrow.
    if (m == Marker::None || rect.width() < 20)
        return;
    QStyleOptionHeader arrow;
    arrow.initFrom(this);
    arrow.rect = QRect(rect.right() - 14, rect.center().y() - 4, 10, 8);
    // Qt's header arrows point the other way round from the marker's name.
    arrow.sortIndicator =
        m == Marker::Ascending ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
    style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, painter, this);
}

} // namespace ostrev
