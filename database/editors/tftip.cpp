// SPDX-License-Identifier: GPL-3.0-or-later
#include "tftip.h"

#include "basedm.h"
#include "codecombobox.h"
#include "codetables.h"
#include "datagrid.h"
#include "dialogs.h"
#include "experthost.h"
#include "gridwindows.h"
#include "navigatorbar.h"
#include "pointclipboard.h"

#include <QDataWidgetMapper>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace ostrev::base
{
namespace
{
// Shown as an information box, with no title, when the archive still refers to a type that a
// delete picks.
const QString kTipInUse = QStringLiteral(
    "Данные типа счетчика используются в архиве.Даный тип счетчика не может быть удален.");

// Builds a combo box holding only the listed codes, in the given order. Each entry's text comes
// from the code tables for the field, and the code itself is kept with the entry.
CodeComboBox *codeList(QWidget *parent, const QString &name, codes::Field field,
                       std::initializer_list<int> values)
{
    auto *box = new CodeComboBox(parent);
    box->setObjectName(name);
    for (int code : values)
        box->addCode(codes::editorText(field, code), code);
    return box;
}
} // namespace

// Builds the grid of types, the toolbar strip above it and the parameter panel to its right, then
// ties the panel to the grid's current row.
TFTip::TFTip(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent)
    : ChildWindow(host, settings, {"FTip", 4, false, false, true}, parent), m_dm(dm)
{
    setWindowTitle(QStringLiteral("Типы счетчиков"));
    DBTip = new DataGrid(this);
    DBTip->setObjectName("DBTip");
    DBTip->setModel(dm.ADOTip());
    showColumns(*DBTip, {{"PTip", "Тип счетчика"}, {"PIdentificator", "Идентификатор"}});
    // The marker only shows a sort on the type column; this line does not sort the model.
    DBTip->sortHeader()->setMarker(dm.ADOTip()->fieldIndex("PTip"), SortHeader::Marker::Ascending);
    DBTip->horizontalHeader()->setStretchLastSection(true);
    DBTip->setColumnWidth(dm.ADOTip()->fieldIndex("PTip"), 150);
    m_strip = new QWidget(this);
    m_strip->setObjectName("PToolStrip");
    ToolBar = new NavigatorBar(m_strip);
    ToolBar->setGrid(DBTip);
    // Both the strip and the toolbar are watched, so a click on either one reaches eventFilter.
    m_strip->installEventFilter(this);
    ToolBar->installEventFilter(this);
    // The navigator's delete command goes through the archive check in DataSetDelete1Execute.
    connect(ToolBar, &NavigatorBar::deleteRequested, this, &TFTip::DataSetDelete1Execute);
    registerGrid(DBTip, gridtable::tips());
    keepColumnWidthsOf(DBTip);

    auto *strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addStretch();
    strip->addWidget(ToolBar);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(2);
    body->addWidget(DBTip, 1);
    // buildPanel creates m_mapper, so it must run before the connects below use it.
    body->addWidget(buildPanel());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_strip);
    layout->addLayout(body);

    // The panel follows the type under the cursor.
    connect(DBTip, &DataGrid::currentRowChanged, m_mapper, &QDataWidgetMapper::setCurrentIndex);
    // After a reset the mapper has lost its row, so it is pointed again at whatever row the grid
    // now has as current.
    connect(dm.ADOTip(), &QAbstractItemModel::modelReset, this,
            [this] { m_mapper->setCurrentIndex(DBTip->currentRow()); });
    // On an empty model no row is chosen, and the panel stays unbound.
    if (dm.ADOTip()->rowCount() > 0)
        DBTip->moveToRow(0);
}

// The validator takes values from 0 to 1e9 with at most four decimals. The C locale means only a
// dot is a decimal separator, and standard notation refuses exponents, so "1e3" cannot be typed.
// The validator is parented to the edit, so it is deleted with it.
QLineEdit *TFTip::numberEdit(const QString &name)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    auto *validator = new QDoubleValidator(0, 1e9, 4, edit);
    validator->setLocale(QLocale::c());
    validator->setNotation(QDoubleValidator::StandardNotation);
    edit->setValidator(validator);
    return edit;
}

// The widgets are created first and the mapper last, because every mapping needs both the widget
// and the model column of its field.
QWidget *TFTip::buildPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName("PParam");
    panel->setFixedWidth(231);
    auto *form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setVerticalSpacing(3);
    DBMaker = new QLineEdit(panel);
    DBMaker->setObjectName("DBMaker");
    DBMaker->setStyleSheet("QLineEdit { background: #FFF8DC; }");
    DBClassT = numberEdit("DBClassT");
    DBUnom = numberEdit("DBUnom");
    DBInom = numberEdit("DBInom");
    DBImax = numberEdit("DBImax");
    DBPhase = codeList(panel, "DBPhase", codes::Field::Phase, {1, 2, 3});
    DBEnergy = codeList(panel, "DBEnergy", codes::Field::Energy, {1, 2});
    DBReductRate = numberEdit("DBReductRate");
    DBIdentReductRate =
        codeList(panel, "DBIdentReductRate", codes::Field::IdentReductRate, {1, 2, 3});
    form->addRow(QStringLiteral("Изготовитель "), DBMaker);
    form->addRow(QStringLiteral("Класс точности"), DBClassT);
    form->addRow(QStringLiteral("Номинальное напряжение, В\n(фазное)"), DBUnom);
    form->addRow(QStringLiteral("Номинальный ток, А"), DBInom);
    form->addRow(QStringLiteral("Максимальный ток, А"), DBImax);
    form->addRow(QStringLiteral("Схема включения"), DBPhase);
    form->addRow(QStringLiteral("Энергия"), DBEnergy);
    form->addRow(QStringLiteral("Постоянная счетчика"), DBReductRate);
    form->addRow(QStringLiteral("Единица измерения постоянной \nсчетчика"), DBIdentReductRate);

    auto *heading = new QLabel(QStringLiteral("Параметры:"), panel);
    heading->setStyleSheet("QLabel { font-weight: bold; }");
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addStretch();

    archive::RuleTableModel *model = m_dm.ADOTip();
    m_mapper = new QDataWidgetMapper(this);
    m_mapper->setModel(model);
    // Under AutoSubmit, an edit is written to the model when its widget loses focus.
    m_mapper->setSubmitPolicy(QDataWidgetMapper::AutoSubmit);
    const QList<QPair<QWidget *, const char *>> bound = {{DBMaker, "PMaker"},
                                                         {DBClassT, "PClassT"},
                                                         {DBUnom, "PUnom"},
                                                         {DBInom, "PInom"},
                                                         {DBImax, "PImax"},
                                                         {DBPhase, "PPhase"},
                                                         {DBEnergy, "PEnergy"},
                                                         {DBReductRate, "PReductRate"},
                                                         {DBIdentReductRate, "PIdentReductRate"}};
    for (const auto &[widget, field] : bound) {
        // fieldIndex supplies the model column for the field name, so the mapping does not depend
        // on column order.
        m_mapper->addMapping(widget, model->fieldIndex(field));
        // A combo box also submits on "activated", so a choice from the list reaches the model at
        // once instead of waiting for focus to leave.
        if (auto *list = qobject_cast<CodeComboBox *>(widget))
            connect(list, &QComboBox::activated, m_mapper, &QDataWidgetMapper::submit);
    }
    return panel;
}

// Does nothing unless the grid has focus.
void TFTip::DataSetDelete1Execute()
{
    if (focusWidget() != DBTip)
        return;
    // The callback gets the key of each row in scope. It returns true when the archive lets that
    // type be deleted. Otherwise it shows kTipInUse and returns false, and that row stays.
    deleteRowsInScope(*DBTip, host(), [this](int key) {
        if (archive::deleteTipUnlessUsed(m_dm.db(), key))
            return true;
        Dialogs::current().message(this, Dialogs::Icon::Information, QString(), kTipInUse);
        return false;
    });
    // Reloads the types, so the grid and the mapped panel show what is left after the deletes.
    reselect(*m_dm.ADOTip(), host());
}

bool TFTip::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the toolbar strip drops the grid's selection.
    if ((watched == ToolBar || watched == m_strip) && event->type() == QEvent::MouseButtonRelease)
        DBTip->clearSelection();
    // The event always goes on to ChildWindow, so clearing the selection never swallows the click.
    return ChildWindow::eventFilter(watched, event);
}

} // namespace ostrev::base
