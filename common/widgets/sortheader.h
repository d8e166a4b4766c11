// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QHeaderView>

namespace ostrev
{

// Column titles that work as sort buttons. Each title keeps its own marker
// (none, ascending, descending): a click turns none or descending into
// ascending and ascending into descending, and the other titles keep theirs.
class SortHeader : public QHeaderView
{
    Q_OBJECT
  public:
    enum class Marker { None, Ascending, Descending };
    explicit SortHeader(QWidget *parent = nullptr);

    void setSortable(int section, bool sortable);
    void setMarker(int section, Marker marker);
    Marker marker(int section) const { return m_markers.value(section, Marker::None); }
    // The marker after a click on a title that shows `before`.
    static Marker next(Marker before);

  Q_SIGNALS:
    // A sortable title was clicked; the order is the one its marker now shows.
    void sortRequested(int section, Qt::SortOrder order);

  protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

  private:
    void titleClicked(int section);

    QHash<int, Marker> m_markers;
    QHash<int, bool> m_sortable;
};

} // namespace ostrev
