// SPDX-License-Identifier: GPL-3.0-or-later
#include "testrunwindowparts.h"

#include "gridmodels.h"
#include "numberedit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace ostrev::windowparts
{
namespace
{

// Cells of the data-aware grids: check boxes centred, and a cell with its own
// verdict colour keeps it in the highlighted row.
class GridCellDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        // The selected flag is cleared only on the copy used for painting, so a cell with its own
        // colour paints as unselected while the rest of its row stays highlighted.
        if (index.data(kOwnColourRole).toBool())
            o.state &= ~QStyle::State_Selected;
        const QWidget *w = option.widget;
        QStyle *style = w ? w->style() : nullptr;
        if (!style) {
            // The base class paints from the untouched option, so on this path an own-colour cell
            // is painted as selected.
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QVariant check = index.data(Qt::CheckStateRole);
        if (!check.isValid()) {
            style->drawControl(QStyle::CE_ItemViewItem, &o, painter, w);
            return;
        }
        // The built-in indicator and the text are removed so that only the background is drawn
        // here, and the check box is painted once, centred, below.
        o.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        o.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, w);
        const int size = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
        QStyleOptionViewItem box(o);
        // For example, QRect(0, 0, 100, 24) has the centre (49, 11), so a 13-pixel indicator gets
        // size / 2 = 6 and a 13×13 box at (43, 5).
        box.rect =
            QRect(o.rect.center().x() - size / 2, o.rect.center().y() - size / 2, size, size);
        // The box never takes the selected look, so the check stays readable inside a highlighted
        // row.
        box.state &= ~QStyle::State_Selected;
        // Any check value other than Qt::Checked, including partly checked, is drawn as off.
        box.state |= check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, w);
    }
};

} // namespace

QGroupBox *group(const QString &title, QWidget *parent)
{
    auto *g = new QGroupBox(title, parent);
    return g;
}

QLineEdit *readOnlyValue(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The fixed width stops the field from stretching with its layout, so value fields of equal
    // width line up.
    e->setFixedWidth(80);
    return e;
}

// The edit is created without a parent and belongs to whatever widget or layout it is placed in;
// the object name lets findChild locate it by `name`.
NumberEdit *numberEdit(const char *name, double min, double max, int typed, int shown, double step)
{
    auto *e = new NumberEdit;
    e->setObjectName(QString::fromLatin1(name));
    e->setLimits(min, max);
    e->setPlaces(typed, shown);
    e->setStep(step);
    e->setFixedWidth(90);
    return e;
}

QCheckBox *checkBox(const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QGroupBox *radioGroup(const QString &title, const QStringList &items, const QList<int> &ids,
                      QButtonGroup *&buttons, QObject *owner)
{
    auto *box = group(title);
    auto *layout = new QVBoxLayout(box);
    // The button group is a QObject, not a widget, so `owner` rather than the box owns it; each
    // call makes a new group and overwrites the caller's pointer.
    buttons = new QButtonGroup(owner);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], box);
        layout->addWidget(b);
        // When `ids` is shorter than `items`, the later buttons take their index as id; for
        // example, three items with ids {5} get 5, 1 and 2.
        buttons->addButton(b, ids.value(i, i));
    }
    return box;
}

void checkId(QButtonGroup *buttons, int id)
{
    if (QAbstractButton *b = buttons->button(id)) {
        if (!b->isChecked())
            b->setChecked(true);
    } else if (QAbstractButton *c = buttons->checkedButton()) {
        // An exclusive group will not let its checked button be unchecked, so exclusivity is
        // switched off for the uncheck and back on after, which leaves no button checked.
        buttons->setExclusive(false);
        c->setChecked(false);
        buttons->setExclusive(true);
    }
}

QTableView *dataGrid(QAbstractItemModel *model, QWidget *parent)
{
    auto *v = new QTableView(parent);
    v->setModel(model);
    // The delegate is parented to the view and is destroyed with it; the model is not given to the
    // view and keeps its own owner.
    v->setItemDelegate(new GridCellDelegate(v));
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->verticalHeader()->hide();
    // Rows are the font height plus 8 pixels, for example 16 + 8 = 24 for a 16-pixel font.
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 8);
    // Without this, the header section of the selected row's column would also light up.
    v->horizontalHeader()->setHighlightSections(false);
    v->setAlternatingRowColors(false);
    return v;
}

} // namespace ostrev::windowparts
