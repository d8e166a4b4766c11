// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportsdialog.h"

#include "basedm.h"
#include "database.h"
#include "dialogs.h"
#include "experthost.h"
#include "reportactions.h"
#include "settingsstore.h"
#include "toolbaricons.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace ostrev::base
{
namespace
{
// Shown by SelectArchiveRows when the tree has nothing ticked.
const QString kNothingTicked =
    QString::fromUtf16(u"Нет выбранных счетчиков для создания отчета из \"Архива\".");
// Help topic opened by F1 in keyPressEvent.
constexpr int kHelpTopic = 14;
} // namespace

TFInitReport::TFInitReport(TDM &dm, SettingsStore &settings, ExpertHost &host, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_settings(settings), m_host(host),
      m_tree(std::make_unique<archive::ArchiveTreeModel>(dm.db())),
      m_actions(std::make_unique<report::ReportActions>(this, report::DataSetFlavour::Archive))
{
    setObjectName("FInitReport");
    setWindowTitle(QString::fromUtf16(u"Формирование отчетов"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    // The report actions own these controls; the dialog exposes them under its own member names.
    APrint = m_actions->APrint;
    APreeView = m_actions->APreeView;
    APdf = m_actions->APdf;
    ADesign = m_actions->ADesign;
    ADesign->setToolTip(QString::fromUtf16(u"Дизайнер отчетов"));
    CBReport = m_actions->CBReport;
    BRefresh = m_actions->BRefresh;
    // Stores m_selection, which buildData then reads, so the check has to succeed before the rows
    // are built.
    m_actions->checkSelection = [this] { return SelectArchiveRows(); };
    // Inside the protocol's error trap: a failure reading the rows is a
    // protocol that could not be made.
    m_actions->buildData = [this] { m_sets.select(m_dm.db(), m_selection); };
    m_actions->dataSets = [this] { return m_sets.sets(); };
    // The designer gets the sets only while a select has succeeded and FormClose has not yet
    // closed them.
    m_actions->designerDataSets = [this] {
        return m_sets.isOpen() ? std::optional(m_sets.sets()) : std::nullopt;
    };

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    bar->setIconSize(QSize(24, 24));
    bar->addActions({APrint, APreeView, APdf, ADesign});
    // Takes up the free width, so the select-all pair sits at the bar's right end.
    auto *spring = new QWidget(bar);
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spring);
    ASelectAll =
        bar->addAction(toolbarIcon(ToolbarIcon::SelectAll), QString::fromUtf16(u"Отметить все"));
    ASelectAll->setObjectName("ASelectAll");
    ADeSelectAll = bar->addAction(toolbarIcon(ToolbarIcon::DeselectAll),
                                  QString::fromUtf16(u"Снять все отметки"));
    ADeSelectAll->setObjectName("ADeSelectAll");
    connect(ASelectAll, &QAction::triggered, this, &TFInitReport::ASelectAllExecute);
    connect(ADeSelectAll, &QAction::triggered, this, &TFInitReport::ADeSelectAllExecute);
    layout->addWidget(bar);

    TV1 = new QTreeView(this);
    TV1->setObjectName("TV1");
    TV1->setModel(m_tree.get());
    // Runs read as the tree scrolls and seats read as a run opens: a failure
    // there reaches the operator once, and the tree stays as it was.
    connect(m_tree.get(), &archive::ArchiveTreeModel::readFailed, this,
            [this](const QString &message) { m_host.showError(message); });
    TV1->setHeaderHidden(true);
    TV1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TV1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TV1->setAllColumnsShowFocus(true);
    TV1->setFrameShape(QFrame::NoFrame);
    TV1->setIndentation(19);
    TV1->setUniformRowHeights(true); // scrolling a long list stays cheap
    TV1->setMinimumSize(460, 420);
    layout->addWidget(TV1, 1);
    layout->addWidget(m_actions->templateRow());
}

TFInitReport::~TFInitReport()
{
    // Destroys the actions here, while m_sets still exists, because their designer can still be
    // showing those sets.
    m_actions.reset(); // its designer previews the report sets, which go first
}

void TFInitReport::FillArchiveTree()
{
    m_tree->reload();
}

// Returns false after telling the operator why: an error icon when reading the ticks fails, a
// plain message when nothing is ticked. Otherwise m_selection holds the ticked runs and seats.
bool TFInitReport::SelectArchiveRows()
{
    try {
        m_selection = m_tree->selection();
    } catch (const DatabaseError &e) {
        Dialogs::current().message(this, Dialogs::Icon::Error, {}, e.message());
        return false;
    }
    if (m_selection.isEmpty()) {
        Dialogs::current().message(this, Dialogs::Icon::Plain, {}, kNothingTicked);
        return false;
    }
    return true;
}

// Reloads the tree on each opening, so runs archived since the last opening appear, then restores
// the template chosen last time.
void TFInitReport::showEvent(QShowEvent *event)
{
    try {
        FillArchiveTree();
    } catch (const DatabaseError &e) {
        // The window still opens: the template list and the designer work
        // without the archive.
        Dialogs::current().message(this, Dialogs::Icon::Error, {}, e.message());
    }
    m_actions->restoreChoice(m_settings, keys::kDatabaseReport);
    QDialog::showEvent(event);
}

// Running FormClose here means each way of closing that goes through done saves the template
// choice and releases the rows.
void TFInitReport::done(int result)
{
    FormClose();
    QDialog::done(result);
}

// Closing the sets frees the rows read for the last protocol and withdraws them from the designer;
// sync writes the remembered choice out at once.
void TFInitReport::FormClose()
{
    m_sets.close();
    m_actions->rememberChoice(m_settings, keys::kDatabaseReport);
    m_settings.sync();
}

void TFInitReport::keyPressEvent(QKeyEvent *event)
{
    // F1 is consumed here; every other key, Escape included, goes on to QDialog's handling.
    if (event->key() == Qt::Key_F1) {
        m_host.showHelp(kHelpTopic);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace ostrev::base
