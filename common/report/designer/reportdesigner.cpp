// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportdesigner.h"

#include "datasetfields.h"
#include "dialogs.h"
#include "expression.h"
#include "report.h"
#include "reportrender.h"
#include "samplerun.h"
#include "templatexml.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ostrev::report
{

namespace
{

// Used as the window caption, as the title of every question and error box, and as the first part
// of the window title.
const QString kCaption = QStringLiteral("Дизайнер отчетов");
// The bands tree stores the band index under this role and the object index under the next one.
// The page item stores -1 under both.
constexpr int kBandRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;
// Shares its value with kBandRole without clashing, because these roles are set only on items of
// the fields tree, never on the bands tree.
constexpr int kFieldSetRole = Qt::UserRole;
constexpr int kFieldAliasRole = Qt::UserRole + 1;

// Offered in both font boxes. The boxes are editable, so any other family can still be typed in.
const char *const kFontFamilies[] = {"Times New Roman",  "Arial",           "Courier New",
                                     "Liberation Serif", "Liberation Sans", "DejaVu Sans"};

// Display names for the band types, used in the tree, the band panel and the band menu. A type
// outside the switch gives an empty string.
QString russianBandName(BandType t)
{
    switch (t) {
    case BandType::ReportTitle:
        return QStringLiteral("Заголовок отчета");
    case BandType::PageHeader:
        return QStringLiteral("Верхний колонтитул");
    case BandType::ColumnHeader:
        return QStringLiteral("Заголовок колонок");
    case BandType::MasterData:
        return QStringLiteral("Данные (главные)");
    case BandType::DetailData:
        return QStringLiteral("Данные (подчиненные)");
    case BandType::SubDetailData:
        return QStringLiteral("Данные (третий уровень)");
    case BandType::ReportSummary:
        return QStringLiteral("Итог отчета");
    case BandType::PageFooter:
        return QStringLiteral("Нижний колонтитул");
    }
    return {};
}

// Picks the data set a new data band starts with: one set per level (master, detail, sub-detail).
// Every other band type gets an empty name.
QString defaultDataSet(BandType t)
{
    switch (t) {
    case BandType::MasterData:
        return kFRTip;
    case BandType::DetailData:
        return kFRPosition;
    case BandType::SubDetailData:
        return kFRResult;
    default:
        return {};
    }
}

// With keyboard tracking off, valueChanged fires when an edit is committed rather than on each
// keystroke. Typing "150" therefore applies 150 once, and never applies 1 or 15 on the way.
QDoubleSpinBox *mmSpin(double min, double max)
{
    auto *s = new QDoubleSpinBox;
    s->setRange(min, max);
    s->setDecimals(2);
    s->setSingleStep(0.5);
    s->setSuffix(QStringLiteral(" мм"));
    s->setKeyboardTracking(false);
    return s;
}

// With withDefault set, the first entry is empty, so an object whose own family is blank can show
// and pick that blank.
QComboBox *fontCombo(bool withDefault)
{
    auto *c = new QComboBox;
    c->setEditable(true);
    if (withDefault)
        c->addItem(QString());
    for (const char *f : kFontFamilies)
        c->addItem(QString::fromLatin1(f));
    return c;
}

// Text that is not among the items is still shown as edit text, so a family or data set name from
// a loaded template is not dropped.
void setCombo(QComboBox *c, const QString &text)
{
    const int i = c->findText(text);
    if (i >= 0)
        c->setCurrentIndex(i);
    else
        c->setEditText(text);
}

} // namespace

// The preview timer is single-shot with a 200 ms interval, so a burst of edits that each restart
// it ends in one refreshPreview. The widgets must exist before setTemplate fills them, so buildUi
// runs first. Without a report, the designer starts from a default-constructed template.
ReportDesigner::ReportDesigner(Report *report, QWidget *parent) : QWidget(parent), m_report(report)
{
    setWindowFlag(Qt::Window);
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(200);
    connect(m_previewTimer, &QTimer::timeout, this, &ReportDesigner::refreshPreview);
    buildUi();
    if (report)
        setTemplate(report->currentTemplate(), report->fileName());
    else
        setTemplate(ReportTemplate());
    resize(1300, 800);
}

ReportDesigner::~ReportDesigner() = default;

// Replaces everything being edited and starts again from the page selection with no unsaved
// changes. The tree must be rebuilt before select, because select looks up tree items by index.
void ReportDesigner::setTemplate(const ReportTemplate &t, const QString &fileName)
{
    m_template = t;
    m_fileName = fileName;
    m_modified = false;
    m_band = -1;
    m_object = -1;
    rebuildTree();
    select(-1);
    refreshPreview();
    updateTitle();
}

// Once any real data set is given, it replaces the sample run as the source of the field list and
// the preview.
void ReportDesigner::setDataSets(const ReportDataSets &sets)
{
    m_sets = sets;
    rebuildFieldList();
    refreshPreview();
}

// Real data sets take priority. The sample run fills in only while none are given, and with no
// sample either, the result is an empty set.
ReportDataSets ReportDesigner::effectiveSets() const
{
    if (!m_sets.all().empty())
        return m_sets;
    return m_sample ? m_sample->sets() : ReportDataSets();
}

// Toolbar actions only call the editing methods. The splitter holds the tree, the editors with the
// field list, and the preview, in that order.
void ReportDesigner::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto *tools = new QToolBar;
    m_saveAction = tools->addAction(QStringLiteral("Сохранить"), this, [this] { save(); });
    m_saveAction->setShortcut(QKeySequence::Save);
    tools->addAction(QStringLiteral("Сохранить как..."), this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить шаблон отчета"),
                                         m_fileName.isEmpty() ? m_folder : m_fileName,
                                         QStringLiteral("Шаблоны отчетов (*.fr3)"));
        if (!path.isEmpty())
            saveAs(path);
    });
    tools->addSeparator();
    tools->addAction(QStringLiteral("Текст"), this, [this] { addObject(ObjectKind::Text); });
    tools->addAction(QStringLiteral("Флажок"), this, [this] { addObject(ObjectKind::CheckBox); });
    tools->addAction(QStringLiteral("Линия"), this, [this] { addObject(ObjectKind::Line); });
    tools->addAction(QStringLiteral("Рамка"), this, [this] { addObject(ObjectKind::Rect); });
    auto *bandMenu = new QMenu(this);
    // Column headers are left out here and added per data level below, so that each header is
    // created already tied to its data band.
    for (BandType t :
         {BandType::ReportTitle, BandType::PageHeader, BandType::MasterData, BandType::DetailData,
          BandType::SubDetailData, BandType::ReportSummary, BandType::PageFooter})
        bandMenu->addAction(russianBandName(t), this, [this, t] { addBand(t); });
    for (BandType of : {BandType::MasterData, BandType::DetailData, BandType::SubDetailData})
        bandMenu->addAction(russianBandName(BandType::ColumnHeader) + " - " + russianBandName(of),
                            this, [this, of] { addBand(BandType::ColumnHeader, of); });
    auto *bandButton = new QToolButton;
    bandButton->setText(QStringLiteral("Полоса"));
    bandButton->setMenu(bandMenu);
    bandButton->setPopupMode(QToolButton::InstantPopup);
    tools->addWidget(bandButton);
    tools->addAction(QStringLiteral("Удалить"), this, [this] { deleteSelection(); });
    tools->addSeparator();
    tools->addAction(QStringLiteral("Обновить просмотр"), this, [this] { refreshPreview(); });
    layout->addWidget(tools);

    auto *split = new QSplitter(Qt::Horizontal);
    m_tree = new QTreeWidget;
    m_tree->setObjectName("bands");
    m_tree->setHeaderLabel(QStringLiteral("Полосы и объекты"));
    // Names are shown whole; a long one scrolls rather than being cut off.
    m_tree->setTextElideMode(Qt::ElideNone);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // While m_loading is set, selection changes are caused by the designer itself and are ignored.
    // This stops select from re-entering through the tree.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (!item || m_loading)
            return;
        select(item->data(0, kBandRole).toInt(), item->data(0, kObjectRole).toInt());
    });
    split->addWidget(m_tree);

    auto *middle = new QWidget;
    auto *middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    m_editors = new QStackedWidget;
    // The order in which the panels are added sets the stack indices loadEditors uses: 0 for the
    // page, 1 for a band, 2 for an object.
    m_editors->addWidget(buildPagePanel());
    m_editors->addWidget(buildBandPanel());
    m_editors->addWidget(buildObjectPanel());
    middleLayout->addWidget(m_editors, 3);
    middleLayout->addWidget(buildFieldPanel(), 2);
    split->addWidget(middle);
    split->addWidget(buildPreviewPanel());
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 3);
    split->setSizes({320, 460, 620});
    layout->addWidget(split, 1);
}

QWidget *ReportDesigner::buildPagePanel()
{
    auto *box = new QGroupBox(QStringLiteral("Страница"));
    auto *form = new QFormLayout(box);
    m_paper = new QComboBox;
    for (PaperSize p : {PaperSize::A4, PaperSize::A5, PaperSize::Letter, PaperSize::Custom})
        m_paper->addItem(paperSizeName(p), static_cast<int>(p));
    form->addRow(QStringLiteral("Формат"), m_paper);
    m_paperWidth = mmSpin(10, 2000);
    m_paperHeight = mmSpin(10, 2000);
    form->addRow(QStringLiteral("Ширина"), m_paperWidth);
    form->addRow(QStringLiteral("Высота"), m_paperHeight);
    m_orientation = new QComboBox;
    m_orientation->addItems({QStringLiteral("Книжная"), QStringLiteral("Альбомная")});
    form->addRow(QStringLiteral("Ориентация"), m_orientation);
    const QString marginNames[] = {QStringLiteral("Поле слева"), QStringLiteral("Поле сверху"),
                                   QStringLiteral("Поле справа"), QStringLiteral("Поле снизу")};
    // The spin boxes follow left, top, right, bottom. applyPage reads them back by these same
    // indices.
    for (int i = 0; i < 4; ++i) {
        m_margins[i] = mmSpin(0, 500);
        form->addRow(marginNames[i], m_margins[i]);
        connect(m_margins[i], &QDoubleSpinBox::valueChanged, this, &ReportDesigner::applyPage);
    }
    m_pageFont = fontCombo(false);
    form->addRow(QStringLiteral("Шрифт"), m_pageFont);
    m_pageFontSize = new QDoubleSpinBox;
    m_pageFontSize->setRange(1, 200);
    m_pageFontSize->setKeyboardTracking(false);
    form->addRow(QStringLiteral("Размер шрифта"), m_pageFontSize);
    connect(m_paper, &QComboBox::currentIndexChanged, this, &ReportDesigner::applyPage);
    connect(m_paperWidth, &QDoubleSpinBox::valueChanged, this, &ReportDesigner::applyPage);
    connect(m_paperHeight, &QDoubleSpinBox::valueChanged, this, &ReportDesigner::applyPage);
    connect(m_orientation, &QComboBox::currentIndexChanged, this, &ReportDesigner::applyPage);
    connect(m_pageFont, &QComboBox::currentTextChanged, this, &ReportDesigner::applyPage);
    connect(m_pageFontSize, &QDoubleSpinBox::valueChanged, this, &ReportDesigner::applyPage);
    return box;
}

// Every control writes back through applyBand. loadEditors enables only the controls that make
// sense for the selected band type.
QWidget *ReportDesigner::buildBandPanel()
{
    auto *box = new QGroupBox(QStringLiteral("Полоса"));
    auto *form = new QFormLayout(box);
    m_bandType = new QLabel;
    form->addRow(QStringLiteral("Тип"), m_bandType);
    m_bandName = new QLineEdit;
    form->addRow(QStringLiteral("Имя"), m_bandName);
    m_bandHeight = mmSpin(0, 2000);
    form->addRow(QStringLiteral("Высота"), m_bandHeight);
    m_bandDataSet = new QComboBox;
    m_bandDataSet->setEditable(true);
    m_bandDataSet->addItems({kFRTip, kFRPosition, kFRResult});
    form->addRow(QStringLiteral("Набор данных"), m_bandDataSet);
    m_bandHeaderOf = new QComboBox;
    for (BandType t : {BandType::MasterData, BandType::DetailData, BandType::SubDetailData})
        m_bandHeaderOf->addItem(russianBandName(t), static_cast<int>(t));
    form->addRow(QStringLiteral("Заголовок для"), m_bandHeaderOf);
    m_bandRepeat = new QCheckBox(QStringLiteral("Повторять на каждой странице"));
    form->addRow(QString(), m_bandRepeat);
    connect(m_bandName, &QLineEdit::textEdited, this, &ReportDesigner::applyBand);
    connect(m_bandHeight, &QDoubleSpinBox::valueChanged, this, &ReportDesigner::applyBand);
    connect(m_bandDataSet, &QComboBox::currentTextChanged, this, &ReportDesigner::applyBand);
    connect(m_bandHeaderOf, &QComboBox::currentIndexChanged, this, &ReportDesigner::applyBand);
    connect(m_bandRepeat, &QCheckBox::toggled, this, &ReportDesigner::applyBand);
    return box;
}

QWidget *ReportDesigner::buildObjectPanel()
{
    auto *box = new QGroupBox(QStringLiteral("Объект"));
    auto *form = new QFormLayout(box);
    m_objectKind = new QLabel;
    form->addRow(QStringLiteral("Вид"), m_objectKind);
    m_objectName = new QLineEdit;
    m_objectName->setObjectName("objectName");
    form->addRow(QStringLiteral("Имя"), m_objectName);
    m_text = new QPlainTextEdit;
    m_text->setObjectName("text");
    m_text->setTabChangesFocus(true);
    m_text->setMaximumHeight(90);
    form->addRow(QStringLiteral("Текст"), m_text);
    m_field = new QLineEdit;
    m_field->setObjectName("field");
    form->addRow(QStringLiteral("Поле"), m_field);

    auto *geometry = new QWidget;
    auto *grid = new QHBoxLayout(geometry);
    grid->setContentsMargins(0, 0, 0, 0);
    const QString tips[] = {QStringLiteral("Слева"), QStringLiteral("Сверху"),
                            QStringLiteral("Ширина"), QStringLiteral("Высота")};
    // The range reaches into negative values because a line's width and height may be negative.
    // applyObject clamps them to zero for every other kind.
    for (int i = 0; i < 4; ++i) {
        m_geometry[i] = mmSpin(-2000, 2000);
        m_geometry[i]->setToolTip(tips[i]);
        grid->addWidget(m_geometry[i]);
        connect(m_geometry[i], &QDoubleSpinBox::valueChanged, this, &ReportDesigner::applyObject);
    }
    form->addRow(QStringLiteral("X, Y, Ш, В"), geometry);

    m_font = fontCombo(true);
    form->addRow(QStringLiteral("Шрифт"), m_font);
    auto *style = new QWidget;
    auto *styleRow = new QHBoxLayout(style);
    styleRow->setContentsMargins(0, 0, 0, 0);
    m_fontSize = new QDoubleSpinBox;
    // Zero shows the special text that says the object uses the page's font size.
    m_fontSize->setRange(0, 200);
    m_fontSize->setSpecialValueText(QStringLiteral("как у страницы"));
    m_fontSize->setKeyboardTracking(false);
    m_bold = new QCheckBox(QStringLiteral("Ж"));
    m_italic = new QCheckBox(QStringLiteral("К"));
    m_underline = new QCheckBox(QStringLiteral("Ч"));
    styleRow->addWidget(m_fontSize);
    styleRow->addWidget(m_bold);
    styleRow->addWidget(m_italic);
    styleRow->addWidget(m_underline);
    form->addRow(QStringLiteral("Размер"), style);
    auto *alignRow = new QWidget;
    auto *alignLayout = new QHBoxLayout(alignRow);
    alignLayout->setContentsMargins(0, 0, 0, 0);
    m_align = new QComboBox;
    m_align->addItems({QStringLiteral("влево"), QStringLiteral("по центру"),
                       QStringLiteral("вправо"), QStringLiteral("по ширине")});
    m_valign = new QComboBox;
    m_valign->addItems(
        {QStringLiteral("сверху"), QStringLiteral("посередине"), QStringLiteral("снизу")});
    m_wordWrap = new QCheckBox(QStringLiteral("перенос"));
    alignLayout->addWidget(m_align);
    alignLayout->addWidget(m_valign);
    alignLayout->addWidget(m_wordWrap);
    form->addRow(QStringLiteral("Выравнивание"), alignRow);

    auto *frameRow = new QWidget;
    auto *frameLayout = new QHBoxLayout(frameRow);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    const QString sides[] = {QStringLiteral("слева"), QStringLiteral("сверху"),
                             QStringLiteral("справа"), QStringLiteral("снизу")};
    // The check boxes follow left, top, right, bottom, matching the frame flag arrays in
    // loadEditors and applyObject.
    for (int i = 0; i < 4; ++i) {
        m_frameSides[i] = new QCheckBox(sides[i]);
        frameLayout->addWidget(m_frameSides[i]);
        connect(m_frameSides[i], &QCheckBox::toggled, this, &ReportDesigner::applyObject);
    }
    form->addRow(QStringLiteral("Рамка"), frameRow);
    m_frameWidth = new QDoubleSpinBox;
    m_frameWidth->setRange(0, 20);
    m_frameWidth->setSingleStep(0.25);
    m_frameWidth->setSuffix(QStringLiteral(" пт"));
    m_frameWidth->setKeyboardTracking(false);
    form->addRow(QStringLiteral("Толщина линии"), m_frameWidth);
    m_frameColor = new QLineEdit;
    form->addRow(QStringLiteral("Цвет линии"), m_frameColor);
    m_fill = new QLineEdit;
    m_fill->setPlaceholderText(QStringLiteral("нет (#rrggbb, highlight)"));
    form->addRow(QStringLiteral("Заливка"), m_fill);
    m_textColor = new QLineEdit;
    form->addRow(QStringLiteral("Цвет текста"), m_textColor);
    m_decimals = new QSpinBox;
    // -1 is the special value, shown as taking the number of decimals from the data.
    m_decimals->setRange(-1, 15);
    m_decimals->setSpecialValueText(QStringLiteral("как в данных"));
    form->addRow(QStringLiteral("Знаков после точки"), m_decimals);
    m_dateFormat = new QLineEdit;
    m_dateFormat->setPlaceholderText(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    form->addRow(QStringLiteral("Формат даты"), m_dateFormat);

    connect(m_objectName, &QLineEdit::textEdited, this, &ReportDesigner::applyObject);
    connect(m_text, &QPlainTextEdit::textChanged, this, &ReportDesigner::applyObject);
    connect(m_field, &QLineEdit::textEdited, this, &ReportDesigner::applyObject);
    connect(m_font, &QComboBox::currentTextChanged, this, &ReportDesigner::applyObject);
    connect(m_fontSize, &QDoubleSpinBox::valueChanged, this, &ReportDesigner::applyObject);
    for (QCheckBox *c : {m_bold, m_italic, m_underline, m_wordWrap})
        connect(c, &QCheckBox::toggled, this, &ReportDesigner::applyObject);
    connect(m_align, &QComboBox::currentIndexChanged, this, &ReportDesigner::applyObject);
    connect(m_valign, &QComboBox::currentIndexChanged, this, &ReportDesigner::applyObject);
    connect(m_frameWidth, &QDoubleSpinBox::valueChanged, this, &ReportDesigner::applyObject);
    for (QLineEdit *e : {m_frameColor, m_fill, m_textColor, m_dateFormat})
        connect(e, &QLineEdit::textEdited, this, &ReportDesigner::applyObject);
    connect(m_decimals, &QSpinBox::valueChanged, this, &ReportDesigner::applyObject);
    return box;
}

QWidget *ReportDesigner::buildFieldPanel()
{
    auto *box = new QGroupBox(QStringLiteral("Поля и системные значения"));
    auto *layout = new QVBoxLayout(box);
    m_fields = new QTreeWidget;
    m_fields->setObjectName("fields");
    m_fields->setHeaderHidden(true);
    layout->addWidget(m_fields);
    auto *insert = new QPushButton(QStringLiteral("Вставить в текст"));
    layout->addWidget(insert);
    // Items without an alias are the data set headings and the "Системные" heading, so activating
    // them does nothing. System values carry an alias but no set, so their expression is inserted
    // as it is. Field items go through insertField.
    auto insertCurrent = [this] {
        const QTreeWidgetItem *item = m_fields->currentItem();
        if (!item || item->data(0, kFieldAliasRole).toString().isEmpty())
            return;
        const QString set = item->data(0, kFieldSetRole).toString();
        const QString alias = item->data(0, kFieldAliasRole).toString();
        if (set.isEmpty())
            insertText(alias);
        else
            insertField(set, alias);
    };
    connect(insert, &QPushButton::clicked, this, insertCurrent);
    connect(m_fields, &QTreeWidget::itemDoubleClicked, this, insertCurrent);
    return box;
}

QWidget *ReportDesigner::buildPreviewPanel()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Просмотр: страница")));
    m_previewPage = new QSpinBox;
    m_previewPage->setMinimum(1);
    bar->addWidget(m_previewPage);
    m_previewPages = new QLabel;
    bar->addWidget(m_previewPages);
    m_zoom = new QComboBox;
    m_zoom->setObjectName("zoom");
    // The whole page fitted into the panel first; fixed scales scroll.
    m_zoom->addItem(QStringLiteral("Страница целиком"), 0);
    for (int z : {50, 75, 100, 150})
        m_zoom->addItem(QStringLiteral("%1 %").arg(z), z);
    m_zoom->setCurrentIndex(0);
    bar->addWidget(m_zoom);
    bar->addStretch();
    layout->addLayout(bar);
    auto *scroll = new QScrollArea;
    m_previewScroll = scroll;
    // The filter lets eventFilter re-render when the viewport is resized while the page is fitted.
    scroll->viewport()->installEventFilter(this);
    scroll->setBackgroundRole(QPalette::Dark);
    m_previewImage = new QLabel;
    m_previewImage->setObjectName("previewImage");
    scroll->setWidget(m_previewImage);
    scroll->setAlignment(Qt::AlignCenter);
    layout->addWidget(scroll, 1);
    m_previewNote = new QLabel;
    m_previewNote->setObjectName("previewNote");
    m_previewNote->setWordWrap(true);
    layout->addWidget(m_previewNote);
    connect(m_previewPage, &QSpinBox::valueChanged, this, &ReportDesigner::showPreviewPage);
    connect(m_zoom, &QComboBox::currentIndexChanged, this, &ReportDesigner::showPreviewPage);
    return panel;
}

// Example: a master data band with data set FRTip and name M1 is labelled "Данные (главные): FRTip
// [M1]". A column header shows the band it heads in parentheses.
QString ReportDesigner::bandLabel(const Band &b)
{
    QString s = russianBandName(b.type);
    if (isDataBand(b.type))
        s += QStringLiteral(": ") + b.dataSet;
    if (b.type == BandType::ColumnHeader)
        s += QStringLiteral(" (") + russianBandName(b.headerOf) + u')';
    if (!b.name.isEmpty())
        s += QStringLiteral(" [") + b.name + u']';
    return s;
}

// The part after the colon is at most 40 characters of the object's text, with line breaks turned
// into spaces so the label stays on one row. Lines and frames show only their kind and name.
QString ReportDesigner::objectLabel(const ReportObject &o)
{
    QString kind;
    switch (o.kind) {
    case ObjectKind::Text:
        kind = QStringLiteral("Текст");
        break;
    case ObjectKind::CheckBox:
        kind = QStringLiteral("Флажок");
        break;
    case ObjectKind::Line:
        kind = QStringLiteral("Линия");
        break;
    case ObjectKind::Rect:
        kind = QStringLiteral("Рамка");
        break;
    case ObjectKind::Picture:
        kind = QStringLiteral("Рисунок");
        break;
    }
    QString s = kind;
    if (!o.name.isEmpty())
        s += QStringLiteral(" ") + o.name;
    if (o.kind != ObjectKind::Line && o.kind != ObjectKind::Rect)
        s += QStringLiteral(": ") + o.text.left(40).replace(u'\n', u' ');
    return s;
}

// Top-level item 0 is always the page, so band b sits at top-level index b + 1 and object o is
// child o of that item. select, applyBand and applyObject all rely on this layout. m_loading stays
// set while the tree is cleared and refilled, so the tree's signals do not change the selection.
void ReportDesigner::rebuildTree()
{
    m_loading = true;
    m_tree->clear();
    auto *page = new QTreeWidgetItem(m_tree, {QStringLiteral("Страница")});
    page->setData(0, kBandRole, -1);
    page->setData(0, kObjectRole, -1);
    for (int b = 0; b < static_cast<int>(m_template.bands.size()); ++b) {
        const Band &band = m_template.bands[static_cast<size_t>(b)];
        auto *item = new QTreeWidgetItem(m_tree, {bandLabel(band)});
        item->setData(0, kBandRole, b);
        item->setData(0, kObjectRole, -1);
        for (int o = 0; o < static_cast<int>(band.objects.size()); ++o) {
            auto *child =
                new QTreeWidgetItem(item, {objectLabel(band.objects[static_cast<size_t>(o)])});
            child->setData(0, kBandRole, b);
            child->setData(0, kObjectRole, o);
        }
    }
    m_tree->expandAll();
    m_loading = false;
    rebuildFieldList();
}

void ReportDesigner::rebuildFieldList()
{
    // A sample run is made only when there are no real sets and none was made before, so it is
    // built once and then reused.
    if (m_sets.all().empty() && !m_sample)
        m_sample = std::make_unique<SampleRun>(makeSampleRun({2, 8}));
    m_fields->clear();
    const ReportDataSets sets = effectiveSets();
    for (const ReportDataSet *set : sets.all()) {
        auto *top = new QTreeWidgetItem(m_fields, {set->name()});
        for (const ReportField &f : set->visibleFields()) {
            auto *item = new QTreeWidgetItem(top, {f.alias});
            item->setData(0, kFieldSetRole, set->name());
            item->setData(0, kFieldAliasRole, f.alias);
        }
    }
    auto *system = new QTreeWidgetItem(m_fields, {QStringLiteral("Системные")});
    const std::pair<const char *, QString> systemValues[] = {
        {"[Date]", QStringLiteral("Дата отчета")},
        {"[Time]", QStringLiteral("Время отчета")},
        {"[Page#]", QStringLiteral("Номер страницы")},
        {"[TotalPages#]", QStringLiteral("Всего страниц")},
        {"[Line#]", QStringLiteral("Номер строки")},
    };
    // Only the alias role is set, with the bracketed expression, so insertCurrent treats these
    // items as plain text to insert.
    for (const auto &[expr, caption] : systemValues) {
        auto *item = new QTreeWidgetItem(system, {caption + QStringLiteral("  ") + expr});
        item->setData(0, kFieldAliasRole, QString::fromLatin1(expr));
    }
    m_fields->expandAll();
}

// Out-of-range indices fall back rather than fail. A bad band selects the page, and a bad object
// selects its band. Example: select(2, 5) on a band with 3 objects becomes (2, -1).
void ReportDesigner::select(int band, int object)
{
    const int bands = static_cast<int>(m_template.bands.size());
    if (band < -1 || band >= bands)
        band = -1;
    if (band >= 0 &&
        (object < -1 ||
         object >= static_cast<int>(m_template.bands[static_cast<size_t>(band)].objects.size())))
        object = -1;
    if (band < 0)
        object = -1;
    m_band = band;
    m_object = object;
    // Keep the tree's current item in step without re-entering here.
    m_loading = true;
    // The offset of one skips the page item. For band -1 this gives item 0, the page itself.
    QTreeWidgetItem *item = m_tree->topLevelItem(band + 1);
    if (item && object >= 0)
        item = item->child(object);
    m_tree->setCurrentItem(item);
    m_loading = false;
    loadEditors();
    showPreviewPage();
}

// Returns a pointer into the band's object vector. Adding or erasing objects or bands invalidates
// it, so callers use it right away.
ReportObject *ReportDesigner::currentObject()
{
    if (m_band < 0 || m_object < 0)
        return nullptr;
    return &m_template.bands[static_cast<size_t>(m_band)].objects[static_cast<size_t>(m_object)];
}

// m_loading covers the whole fill, so each setValue or setText here does not trigger applyPage,
// applyBand or applyObject and write a half-loaded state back into the template.
void ReportDesigner::loadEditors()
{
    m_loading = true;
    if (m_band < 0) {
        m_editors->setCurrentIndex(0);
        const PageSetup &p = m_template.page;
        m_paper->setCurrentIndex(m_paper->findData(static_cast<int>(p.paper)));
        m_paperWidth->setValue(p.width);
        m_paperHeight->setValue(p.height);
        // Only a custom paper has editable dimensions. For the standard sizes the boxes just show
        // the size applyPage took from the paper.
        m_paperWidth->setEnabled(p.paper == PaperSize::Custom);
        m_paperHeight->setEnabled(p.paper == PaperSize::Custom);
        m_orientation->setCurrentIndex(p.orientation == PageOrientation::Landscape ? 1 : 0);
        const double margins[] = {p.marginLeft, p.marginTop, p.marginRight, p.marginBottom};
        for (int i = 0; i < 4; ++i)
            m_margins[i]->setValue(margins[i]);
        setCombo(m_pageFont, p.fontFamily);
        m_pageFontSize->setValue(p.fontSize);
    } else if (m_object < 0) {
        m_editors->setCurrentIndex(1);
        const Band &b = m_template.bands[static_cast<size_t>(m_band)];
        m_bandType->setText(russianBandName(b.type));
        m_bandName->setText(b.name);
        m_bandHeight->setValue(b.height);
        setCombo(m_bandDataSet, b.dataSet);
        m_bandDataSet->setEnabled(isDataBand(b.type));
        m_bandHeaderOf->setCurrentIndex(m_bandHeaderOf->findData(static_cast<int>(b.headerOf)));
        m_bandHeaderOf->setEnabled(b.type == BandType::ColumnHeader);
        m_bandRepeat->setChecked(b.repeatOnEveryPage);
        m_bandRepeat->setEnabled(b.type == BandType::ColumnHeader);
    } else {
        m_editors->setCurrentIndex(2);
        const ReportObject &o = *currentObject();
        const bool text = o.kind == ObjectKind::Text;
        const bool line = o.kind == ObjectKind::Line;
        // Takes the first word of the label and drops the colon. For example, "Текст: abc" gives
        // "Текст:" and then "Текст", even when the object has no name.
        m_objectKind->setText(objectLabel(o).section(u' ', 0, 0).remove(u':'));
        m_objectName->setText(o.name);
        // The text box is used only by text objects, and the field box only by check boxes, which
        // keep their field reference in the same text member.
        m_text->setPlainText(text ? o.text : QString());
        m_field->setText(o.kind == ObjectKind::CheckBox ? o.text : QString());
        const double g[] = {o.left, o.top, o.width, o.height};
        for (int i = 0; i < 4; ++i)
            m_geometry[i]->setValue(g[i]);
        setCombo(m_font, o.fontFamily);
        m_fontSize->setValue(o.fontSize);
        m_bold->setChecked(o.bold);
        m_italic->setChecked(o.italic);
        m_underline->setChecked(o.underline);
        m_align->setCurrentIndex(static_cast<int>(o.hAlign));
        m_valign->setCurrentIndex(static_cast<int>(o.vAlign));
        m_wordWrap->setChecked(o.wordWrap);
        const int sides[] = {frame::Left, frame::Top, frame::Right, frame::Bottom};
        for (int i = 0; i < 4; ++i)
            m_frameSides[i]->setChecked(o.frame & sides[i]);
        m_frameWidth->setValue(o.frameWidth);
        m_frameColor->setText(o.frameColor);
        m_fill->setText(o.fill);
        m_textColor->setText(o.textColor);
        m_decimals->setValue(o.decimals);
        m_dateFormat->setText(o.dateFormat);

        m_text->setEnabled(text);
        m_field->setEnabled(o.kind == ObjectKind::CheckBox);
        // Font, alignment, number and date settings apply only to text objects, so every other
        // kind shows them disabled.
        for (QWidget *w : std::initializer_list<QWidget *>{m_font, m_fontSize, m_bold, m_italic,
                                                           m_underline, m_align, m_valign,
                                                           m_wordWrap, m_decimals, m_dateFormat})
            w->setEnabled(text);
        for (QCheckBox *c : m_frameSides)
            c->setEnabled(!line);
        m_fill->setEnabled(!line);
        m_textColor->setEnabled(text || o.kind == ObjectKind::CheckBox);
    }
    m_loading = false;
}

// Builds a new page setup from every control and keeps it only if some content area is left.
// Otherwise it reloads the editors, which puts the controls back to the stored page.
void ReportDesigner::applyPage()
{
    if (m_loading)
        return;
    PageSetup p = m_template.page;
    p.paper = static_cast<PaperSize>(m_paper->currentData().toInt());
    if (p.paper == PaperSize::Custom) {
        p.width = m_paperWidth->value();
        p.height = m_paperHeight->value();
    } else {
        // A standard paper always takes its size from the paper table, whatever the width and
        // height boxes hold.
        const QSizeF s = paperSizeMm(p.paper);
        p.width = s.width();
        p.height = s.height();
    }
    p.orientation =
        m_orientation->currentIndex() == 1 ? PageOrientation::Landscape : PageOrientation::Portrait;
    p.marginLeft = m_margins[0]->value();
    p.marginTop = m_margins[1]->value();
    p.marginRight = m_margins[2]->value();
    p.marginBottom = m_margins[3]->value();
    // A blank family entry keeps the previous family instead of clearing it.
    if (!m_pageFont->currentText().trimmed().isEmpty())
        p.fontFamily = m_pageFont->currentText().trimmed();
    p.fontSize = m_pageFontSize->value();
    // A page without room for the report cannot be saved or printed.
    if (p.contentWidth() <= 0 || p.contentHeight() <= 0) {
        loadEditors();
        return;
    }
    m_template.page = p;
    loadEditors(); // the paper's size shows in the width and height
    changed();
}

void ReportDesigner::applyBand()
{
    // Works only while a band itself is selected. Object edits go through applyObject.
    if (m_loading || m_band < 0 || m_object >= 0)
        return;
    Band &b = m_template.bands[static_cast<size_t>(m_band)];
    b.name = m_bandName->text();
    b.height = m_bandHeight->value();
    // A cleared data set name keeps the old one, so a data band never loses its data set.
    if (isDataBand(b.type) && !m_bandDataSet->currentText().trimmed().isEmpty())
        b.dataSet = m_bandDataSet->currentText().trimmed();
    if (b.type == BandType::ColumnHeader) {
        const auto of = static_cast<BandType>(m_bandHeaderOf->currentData().toInt());
        // Two headers of one data band would make the file unreadable.
        const Band *other = m_template.columnHeaderOf(of);
        // The new target is taken only when no other band already heads that data band. Otherwise
        // the previous headerOf stays.
        if (!other || other == &b)
            b.headerOf = of;
        b.repeatOnEveryPage = m_bandRepeat->isChecked();
    }
    // Refreshes only the band's tree label, leaving the tree intact so the selection and m_loading
    // state are kept.
    if (QTreeWidgetItem *item = m_tree->topLevelItem(m_band + 1))
        item->setText(0, bandLabel(b));
    changed();
}

void ReportDesigner::applyObject()
{
    // The object is looked up before the m_loading check, but it is used only after that check
    // passes.
    ReportObject *o = currentObject();
    if (m_loading || !o)
        return;
    o->name = m_objectName->text();
    if (o->kind == ObjectKind::Text)
        o->text = m_text->toPlainText();
    if (o->kind == ObjectKind::CheckBox && !m_field->text().trimmed().isEmpty())
        o->text = m_field->text().trimmed();
    o->left = m_geometry[0]->value();
    o->top = m_geometry[1]->value();
    const bool line = o->kind == ObjectKind::Line;
    // A line keeps signed extents so it can run in any direction. Other kinds clamp them, for
    // example -3 becomes 0.
    o->width = line ? m_geometry[2]->value() : std::max(0.0, m_geometry[2]->value());
    o->height = line ? m_geometry[3]->value() : std::max(0.0, m_geometry[3]->value());
    if (o->kind == ObjectKind::Text) {
        o->fontFamily = m_font->currentText().trimmed();
        o->fontSize = m_fontSize->value();
        o->bold = m_bold->isChecked();
        o->italic = m_italic->isChecked();
        o->underline = m_underline->isChecked();
        o->hAlign = static_cast<HAlign>(m_align->currentIndex());
        o->vAlign = static_cast<VAlign>(m_valign->currentIndex());
        o->wordWrap = m_wordWrap->isChecked();
        o->decimals = m_decimals->value();
        o->dateFormat = m_dateFormat->text();
    }
    if (!line) {
        const int sides[] = {frame::Left, frame::Top, frame::Right, frame::Bottom};
        o->frame = 0;
        for (int i = 0; i < 4; ++i)
            if (m_frameSides[i]->isChecked())
                o->frame |= sides[i];
        const QString fill = m_fill->text().trimmed();
        // An empty fill or the word "none" clears the fill. Any other text is stored only when
        // isValidColorSpec accepts it, so an invalid entry keeps the previous fill.
        if (fill.isEmpty() || fill == QLatin1String("none"))
            o->fill.clear();
        else if (isValidColorSpec(fill))
            o->fill = fill;
    }
    o->frameWidth = m_frameWidth->value();
    // A colour is taken once it is complete; half-typed ones wait.
    if (isValidColorSpec(m_frameColor->text()))
        o->frameColor = m_frameColor->text().trimmed();
    if (isValidColorSpec(m_textColor->text()))
        o->textColor = m_textColor->text().trimmed();
    // Only the object's own label is rewritten, so the tree and its current item stay as they are
    // while typing.
    if (QTreeWidgetItem *band = m_tree->topLevelItem(m_band + 1))
        if (QTreeWidgetItem *item = band->child(m_object))
            item->setText(0, objectLabel(*o));
    changed();
}

// Every edit ends here. The report gets the edited template at once, even before it is saved. The
// title gains its "*". The preview is only scheduled, and listeners are told through
// templateChanged.
void ReportDesigner::changed()
{
    m_modified = true;
    if (m_report)
        m_report->setTemplate(m_template, m_fileName);
    updateTitle();
    schedulePreview();
    Q_EMIT templateChanged();
}

void ReportDesigner::schedulePreview()
{
    // Restarting the single-shot timer pushes the refresh back by another 200 ms with each edit.
    m_previewTimer->start();
}

void ReportDesigner::addObject(ObjectKind kind)
{
    // With only the page selected, the object goes into the first band. With no bands at all,
    // nothing is added.
    int band = m_band;
    if (band < 0) {
        if (m_template.bands.empty())
            return;
        band = 0;
    }
    std::vector<ReportObject> &objects = m_template.bands[static_cast<size_t>(band)].objects;
    ReportObject o;
    o.kind = kind;
    const QString prefix = objectKindName(kind);
    // Takes the smallest number from 1 whose name is unused within this band. For example, if
    // prefix1 and prefix2 exist, the new object gets prefix3. Objects in other bands are not
    // checked.
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (std::none_of(objects.begin(), objects.end(),
                         [&](const ReportObject &x) { return x.name == name; })) {
            o.name = name;
            break;
        }
    }
    switch (kind) {
    case ObjectKind::Text:
        o.width = 40;
        o.height = 5;
        o.text = QStringLiteral("Текст");
        break;
    case ObjectKind::CheckBox:
        o.width = 5;
        o.height = 5;
        // Check boxes and pictures start with a field reference in the form set."alias", which
        // insertField also writes for check boxes.
        o.text = QStringLiteral("FRResult.\"Фаза UA\"");
        o.frame = frame::All;
        break;
    case ObjectKind::Line:
        o.width = 40;
        break;
    case ObjectKind::Rect:
        o.width = 40;
        o.height = 5;
        o.frame = frame::All;
        break;
    case ObjectKind::Picture:
        o.width = 25;
        o.height = 25;
        o.text = QStringLiteral("FRProtocol.\"QR-код\"");
        break;
    }
    objects.push_back(o);
    // The tree is rebuilt before select so the new child item exists when select looks it up.
    rebuildTree();
    select(band, static_cast<int>(objects.size()) - 1);
    changed();
}

void ReportDesigner::addBand(BandType type, BandType headerOf)
{
    // Each band type is added once. For column headers the check is once per data band they head.
    // A repeat request just selects the existing band.
    for (int i = 0; i < static_cast<int>(m_template.bands.size()); ++i) {
        const Band &b = m_template.bands[static_cast<size_t>(i)];
        if (b.type == type && (type != BandType::ColumnHeader || b.headerOf == headerOf)) {
            select(i); // there is one already
            return;
        }
    }
    Band b;
    b.type = type;
    b.name = bandTypeName(type) + u'1';
    b.height = type == BandType::ReportTitle ? 20 : 5;
    b.dataSet = defaultDataSet(type);
    b.headerOf = headerOf;
    // Shown in the order the bands print.
    auto rank = [](const Band &x) {
        if (x.type == BandType::ColumnHeader)
            return static_cast<int>(x.headerOf) * 2 - 1;
        return static_cast<int>(x.type) * 2;
    };
    auto at = m_template.bands.begin();
    // Using <= places the new band after any existing band of equal rank.
    while (at != m_template.bands.end() && rank(*at) <= rank(b))
        ++at;
    const int index = static_cast<int>(at - m_template.bands.begin());
    m_template.bands.insert(at, b);
    rebuildTree();
    select(index);
    changed();
}

void ReportDesigner::deleteSelection()
{
    if (m_band < 0)
        return;
    auto &bands = m_template.bands;
    // After an object is deleted, the object now at the same index is selected, or the new last
    // one. If the band became empty, next is -1 and the band itself is selected.
    if (m_object >= 0) {
        auto &objects = bands[static_cast<size_t>(m_band)].objects;
        objects.erase(objects.begin() + m_object);
        const int band = m_band;
        const int next = std::min(m_object, static_cast<int>(objects.size()) - 1);
        rebuildTree();
        select(band, next);
    } else {
        const Band &b = bands[static_cast<size_t>(m_band)];
        // The user is asked only when the band still has objects. An empty band is deleted without
        // a question, and answering no cancels the delete.
        if (!b.objects.empty() &&
            !Dialogs::current().question(this, Dialogs::Icon::Warning, kCaption,
                                         QStringLiteral("Удалить полосу \"%1\" вместе с ее "
                                                        "объектами?")
                                             .arg(bandLabel(b))))
            return;
        bands.erase(bands.begin() + m_band);
        rebuildTree();
        select(-1);
    }
    changed();
}

void ReportDesigner::insertField(const QString &dataSet, const QString &alias)
{
    ReportObject *o = currentObject();
    // For a check box, the reference goes into the field box and is applied straight away. Every
    // other kind receives the expression as text.
    if (o && o->kind == ObjectKind::CheckBox) {
        m_field->setText(QStringLiteral("%1.\"%2\"").arg(dataSet, alias));
        applyObject();
        return;
    }
    insertText(fieldExpression(dataSet, alias));
}

void ReportDesigner::insertText(const QString &expression)
{
    ReportObject *o = currentObject();
    // Only text objects accept inserted text. Otherwise the call does nothing.
    if (!o || o->kind != ObjectKind::Text)
        return;
    m_text->insertPlainText(expression); // applies through textChanged
}

// Also called directly, for example by the toolbar. Stopping the timer first prevents a pending
// scheduled refresh from preparing the report a second time.
void ReportDesigner::refreshPreview()
{
    m_previewTimer->stop();
    if (m_sets.all().empty() && !m_sample)
        m_sample = std::make_unique<SampleRun>(makeSampleRun({2, 8}));
    m_previewError.clear();
    // A failed preparation gives no preview. The message is then kept in m_previewError and shown
    // in the note below the page.
    m_preview = prepareReport(m_template, effectiveSets(), {}, &m_previewError);
    const int pages = m_preview ? m_preview->pageCount() : 0;
    // Signals are blocked so that lowering the maximum, which may pull the current page down, does
    // not render before the note is set. showPreviewPage runs once at the end instead.
    m_previewPage->blockSignals(true);
    m_previewPage->setMaximum(std::max(1, pages));
    m_previewPage->blockSignals(false);
    m_previewPages->setText(QStringLiteral("из %1").arg(pages));
    m_previewNote->setText(previewMessage());
    showPreviewPage();
}

// Shows the preparation error when there is no preview, otherwise the preview's warnings, one per
// line.
QString ReportDesigner::previewMessage() const
{
    if (!m_preview)
        return m_previewError;
    return m_preview->warnings.join(u'\n');
}

// A fixed zoom scales 96 dpi, so 50 % gives 48 dpi. With no preview yet, the 75 % value of 72 dpi
// is used.
double ReportDesigner::previewDpi() const
{
    const int zoom = m_zoom->currentData().toInt();
    if (zoom > 0 || !m_preview)
        return 96.0 * (zoom > 0 ? zoom : 75) / 100.0;
    // Fitted: the page's larger side decides, a few pixels kept for the frame.
    const QSizeF mm = m_preview->page.orientedSize();
    const QSize room = m_previewScroll->viewport()->size() - QSize(8, 8);
    if (mm.isEmpty() || room.isEmpty())
        return 72.0;
    const double dpi =
        std::min(room.width() / (mm.width() / 25.4), room.height() / (mm.height() / 25.4));
    return std::clamp(dpi, 10.0, 300.0);
}

// Only re-renders in fit mode. At fixed zooms a resize does not change the image.
bool ReportDesigner::eventFilter(QObject *watched, QEvent *event)
{
    if (m_previewScroll && watched == m_previewScroll->viewport() &&
        event->type() == QEvent::Resize && m_zoom->currentData().toInt() == 0)
        showPreviewPage();
    return QWidget::eventFilter(watched, event);
}

void ReportDesigner::showPreviewPage()
{
    if (!m_preview || m_preview->pages.empty()) {
        m_previewImage->setPixmap(QPixmap());
        m_previewImage->adjustSize();
        return;
    }
    const double dpi = previewDpi();
    // The spin box counts from 1 and the pages from 0. The index is also clamped, in case the page
    // count changed since the spin's maximum was set.
    const int page = std::clamp(m_previewPage->value() - 1, 0, m_preview->pageCount() - 1);
    QImage image = renderPageImage(*m_preview, page, dpi);
    // Outline what the selected object became on this page.
    const ReportObject *selected =
        (m_band >= 0 && m_object >= 0)
            ? &m_template.bands[static_cast<size_t>(m_band)].objects[static_cast<size_t>(m_object)]
            : nullptr;
    // Prepared items are matched by object name, so every copy on the page is outlined, for
    // example one per data row. Objects without a name are never outlined.
    if (selected && !selected->name.isEmpty()) {
        QPainter p(&image);
        QPen pen(QColor(220, 0, 0));
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        // Item rectangles are in millimetres. Multiplying by dpi / 25.4 gives pixels, and the
        // one-pixel growth keeps the dashed outline just outside the item.
        const double dpm = dpi / 25.4;
        for (const PreparedItem &it : m_preview->pages[static_cast<size_t>(page)].items)
            if (it.objectName == selected->name) {
                const QRectF r = it.rect.normalized();
                p.drawRect(QRectF(r.x() * dpm, r.y() * dpm, r.width() * dpm, r.height() * dpm)
                               .adjusted(-1, -1, 1, 1));
            }
    }
    m_previewImage->setPixmap(QPixmap::fromImage(image));
    m_previewImage->adjustSize();
}

bool ReportDesigner::save()
{
    // An untitled template asks for a path first. Cancelling the dialog returns false without
    // saving.
    if (m_fileName.isEmpty()) {
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить шаблон отчета"), m_folder,
                                         QStringLiteral("Шаблоны отчетов (*.fr3)"));
        return !path.isEmpty() && saveAs(path);
    }
    return saveAs(m_fileName);
}

bool ReportDesigner::saveAs(const QString &path)
{
    QString target = path;
    // A path without the .fr3 suffix, compared case-insensitively, gets it appended. For example,
    // "a.txt" becomes "a.txt.fr3" and "A.FR3" stays as it is.
    if (QFileInfo(target).suffix().compare(QLatin1String("fr3"), Qt::CaseInsensitive) != 0)
        target += QStringLiteral(".fr3");
    QString error;
    // On failure, the error is shown and the file name and modified flag stay as they were.
    if (!saveTemplate(m_template, target, &error)) {
        Dialogs::current().message(this, Dialogs::Icon::Error, kCaption, error);
        return false;
    }
    m_fileName = target;
    m_modified = false;
    if (m_report)
        m_report->setTemplate(m_template, m_fileName);
    updateTitle();
    Q_EMIT templateSaved(target);
    return true;
}

void ReportDesigner::updateTitle()
{
    const QString name = m_fileName.isEmpty() ? QStringLiteral("встроенный шаблон")
                                              : QFileInfo(m_fileName).fileName();
    // Example: "Дизайнер отчетов - protocol.fr3*" while unsaved changes exist.
    setWindowTitle(QStringLiteral("%1 - %2%3").arg(kCaption, name, m_modified ? "*" : ""));
}

void ReportDesigner::closeEvent(QCloseEvent *event)
{
    // Closing is refused only when the user chooses to save and the save fails or its dialog is
    // cancelled. Answering no closes without saving, though the report already holds the edited
    // template.
    if (m_modified &&
        Dialogs::current().question(this, Dialogs::Icon::Warning, kCaption,
                                    QStringLiteral("Сохранить изменения в шаблоне отчета?")) &&
        !save()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace ostrev::report
