// SPDX-License-Identifier: GPL-3.0-or-later
#include "standreportwindow.h"

#include "database.h"
#include "dialogs.h"
#include "report.h"
#include "settingsstore.h"
#include "tdm.h"
#include "toolbaricons.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrev
{
namespace
{
// Turns a null-terminated UTF-16 literal into a QString; the operator-facing texts below are
// written as u"..." literals and pass through here.
QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

} // namespace

// m_actions is declared before the printProtocol…choosePdfFile references, and members are built
// in declaration order, so the references bind to members of an already constructed ReportActions.
TFInitReport::TFInitReport(TDM &dm, SettingsStore &registry, std::function<RunInputs()> runState,
                           QWidget *parent)
    : QDialog(parent),
      m_actions(std::make_unique<report::ReportActions>(this, report::DataSetFlavour::Stand)),
      printProtocol(m_actions->printProtocol), previewProtocol(m_actions->previewProtocol),
      openDesigner(m_actions->openDesigner), choosePdfFile(m_actions->choosePdfFile), m_dm(dm),
      m_registry(registry), m_runState(std::move(runState)), m_sets(dm)
{
    // These public fields point at the shared object's widgets and actions, so code that reaches
    // for CBReport or APrint on this window uses the same objects the shared actions own and wire.
    CBReport = m_actions->CBReport;
    BRefresh = m_actions->BRefresh;
    APrint = m_actions->APrint;
    APreeView = m_actions->APreeView;
    APdf = m_actions->APdf;
    ADesign = m_actions->ADesign;
    // The shared actions call back into this window to check the seats, rebuild the run tables and
    // fetch the data sets before each protocol.
    m_actions->checkSelection = [this] { return CheckSeatSelection(); };
    m_actions->buildData = [this] { BuildRunTables(); };
    m_actions->dataSets = [this] { return m_sets.sets(); };
    // The designer previews the last built run; before any, a sample one.
    m_actions->designerDataSets = [this] {
        // An empty DBMeasure yields nullopt rather than empty data sets, so the designer falls
        // back to its sample data.
        return m_dm.DBMeasure.count() > 0 ? std::optional(m_sets.sets()) : std::nullopt;
    };
    // After a PDF is written, its path is shown in the status line with the platform's separators.
    m_actions->pdfWritten = [this](const QString &file) {
        LStatus->setText(u16(u"Протокол сохранен: ") + QDir::toNativeSeparators(file));
    };

    setObjectName("FInitReport");
    setWindowTitle(u16(u"Работа с данными"));
    setModal(true);
    // With only the title and close hints, the dialog gets no minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    bar->setIconSize(QSize(24, 24));
    auto action = [&](const char16_t *hint, ToolbarIcon icon) {
        QAction *a = bar->addAction(toolbarIcon(icon), u16(hint));
        a->setToolTip(u16(hint));
        return a;
    };
    // The four protocol actions come from the shared object; only the three actions below are
    // created and connected here.
    bar->addActions({APrint, APreeView, APdf, ADesign});
    bar->addSeparator();
    ADateInBase = action(u"Сохранить в базу данных", ToolbarIcon::SaveToArchive);
    bar->addSeparator();
    ASelectAll = action(u"Отметить все", ToolbarIcon::SelectAll);
    ADeSelectAll = action(u"Снять все отметки", ToolbarIcon::DeselectAll);
    layout->addWidget(bar);
    connect(ADateInBase, &QAction::triggered, this, &TFInitReport::ADateInBaseExecute);
    connect(ASelectAll, &QAction::triggered, this, &TFInitReport::ASelectAllExecute);
    connect(ADeSelectAll, &QAction::triggered, this, &TFInitReport::ADeSelectAllExecute);

    auto *seats = new QGroupBox(u16(u"Номера счетчиков"), this);
    auto *form = new QFormLayout(seats);
    // Seats are numbered 1 to 3; index 0 of ENUM and CBnum stays null and is never touched.
    for (int s = 1; s <= 3; ++s) {
        CBnum[s] = new QCheckBox(u16(u"Канал ") + QString::number(s), seats);
        ENUM[s] = new QLineEdit(seats);
        ENUM[s]->setObjectName(QString("ENUM%1").arg(s));
        ENUM[s]->setMaxLength(15); // the archive's serial number column
        form->addRow(CBnum[s], ENUM[s]);
    }
    layout->addWidget(seats);

    // The template label, list and refresh button, built by the shared actions.
    layout->addWidget(m_actions->templateRow());

    // The status line: what the last save or PDF did.
    LStatus = new QLabel(this);
    LStatus->setObjectName("LStatus");
    LStatus->setWordWrap(true);
    LStatus->setFrameShape(QFrame::StyledPanel);
    // Room for two lines of wrapped text plus a small margin, so the label keeps its height while
    // it is empty.
    LStatus->setMinimumHeight(LStatus->fontMetrics().height() * 2 + 6);
    layout->addWidget(LStatus);
}

TFInitReport::~TFInitReport()
{
    // Members are destroyed in reverse declaration order, so without this reset m_actions,
    // declared first, would outlive m_sets, whose tables its designer may still show.
    m_actions.reset(); // its designer previews the run tables, which go first
}

void TFInitReport::showEvent(QShowEvent *event)
{
    LoadSeatSelection();
    // Selects the template name saved under the report key when the window last closed.
    m_actions->restoreChoice(m_registry, keys::kReport);
    QDialog::showEvent(event);
}

void TFInitReport::done(int result)
{
    // accept, reject and the close button all end in done, so the ticks and the template are saved
    // however the window closes.
    FormClose();
    QDialog::done(result);
}

void TFInitReport::FormClose()
{
    for (int s = 1; s <= 3; ++s)
        m_registry.writeBool(keys::kReport, QString("CBname%1").arg(s), CBnum[s]->isChecked());
    m_actions->rememberChoice(m_registry, keys::kReport);
    m_registry.sync();
}

void TFInitReport::LoadSeatSelection()
{
    const RunInputs run = m_runState();
    for (int s = 1; s <= 3; ++s) {
        const bool used = run.seatUsed[s];
        ENUM[s]->setEnabled(used);
        CBnum[s]->setEnabled(used);
        // A seat unused in the run is disabled and unticked; for a used seat the default is true,
        // so a seat never stored before starts ticked.
        CBnum[s]->setChecked(used &&
                             m_registry.readBool(keys::kReport, QString("CBname%1").arg(s), true));
    }
}

void TFInitReport::ASelectAllExecute()
{
    // Only seats the run used are ticked; disabled ones stay clear.
    for (int s = 1; s <= 3; ++s)
        if (CBnum[s]->isEnabled())
            CBnum[s]->setChecked(true);
}

void TFInitReport::ADeSelectAllExecute()
{
    for (int s = 1; s <= 3; ++s)
        CBnum[s]->setChecked(false);
}

bool TFInitReport::CheckSeatSelection()
{
    // Two checks in order: at least one seat ticked, then a serial for each ticked seat. With
    // seats 1 and 3 ticked and ENUM[3] empty, the second message appears and false is returned.
    if (!CBnum[1]->isChecked() && !CBnum[2]->isChecked() && !CBnum[3]->isChecked()) {
        Dialogs::current().message(this, Dialogs::Icon::Plain, {},
                                   u16(u"Нет выбранных счетчиков."));
        return false;
    }
    for (int s = 1; s <= 3; ++s) {
        if (CBnum[s]->isChecked() && ENUM[s]->text().isEmpty()) {
            Dialogs::current().message(this, Dialogs::Icon::Plain, {},
                                       u16(u"Необходимо ввести номера всех выбранных счетчиков."));
            return false;
        }
    }
    return true;
}

void TFInitReport::BuildRunTables()
{
    // A fresh copy of the run state each time, with this window's ticks and serials laid over it,
    // so edits made after the dialog opened are picked up.
    RunInputs run = m_runState();
    for (int s = 1; s <= 3; ++s) {
        run.seatReported[s] = CBnum[s]->isChecked();
        run.serial[s] = ENUM[s]->text();
    }
    ostrev::BuildRunTables(m_dm, run);
}

void TFInitReport::ADateInBaseExecute()
{
    // The save action stays enabled after a failure so the save can be retried; after a success it
    // is disabled until ResetAllResults.
    if (!CheckSeatSelection())
        return;
    try {
        BuildRunTables();
        m_lastSaved = CopyRunToDatabase(m_dm);
    } catch (const DatabaseError &e) {
        // Nothing of the run was written; the operator may correct and save again.
        LStatus->setText(u16(u"Не сохранено в базу данных."));
        Dialogs::current().message(this, Dialogs::Icon::Error, {}, e.message());
        return;
    }
    ADateInBase->setEnabled(false);
    QStringList seats;
    // One "seat — verdict" entry per DBPositionCH row, joined by commas after the saved record's
    // index.
    for (int p = 0; p < m_dm.DBPositionCH.count(); ++p)
        seats << u16(u"место %1 — %2")
                     .arg(m_dm.DBPositionCH.value(p, "PPositionCH").toInt())
                     .arg(VerdictText(m_dm.DBPositionCH.value(p, "PTotal").toInt()));
    LStatus->setText(u16(u"Сохранено в базу данных (запись %1): %2.")
                         .arg(m_lastSaved)
                         .arg(seats.join(QStringLiteral(", "))));
}

} // namespace ostrev
