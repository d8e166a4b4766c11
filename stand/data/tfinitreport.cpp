/*
 * A modal dialog for the last test run. The operator ticks which of three seats to report, types
 * their serial numbers, saves the run into the archive and turns it into a protocol through a .fr3
 * template. showEvent loads the ticks from the run state and the settings store and fills the
 * template list, and done writes both back. Print, preview and PDF all pass through produce: it
 * checks the seats, loads the chosen template, rebuilds the run tables, prepares the report from
 * m_sets and hands it to a replaceable output function. The report is the window's own until
 * setReport supplies another, and at most one designer is open at a time.
 */
#include "tfinitreport.h"

#include "database.h"
#include "dialogs.h"
#include "report.h"
#include "reportdesigner.h"
#include "settingsstore.h"
#include "tdm.h"
#include "toolbaricons.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrev
{
namespace
{
QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

// Settings key, under keys::kReport, that holds the name of the chosen template.
const QString kReportName = QStringLiteral("reportname");
const QString kNoTemplateChosen = QString::fromUtf16(u"Необходимо выбрать шаблон для отчета.");
const QString kNoTemplateFile = QString::fromUtf16(u"Ошибка! Файл шаблона для отчета не найлен.");
const QString kProtocolFailed = QString::fromUtf16(u"Ошибка! Формирования протокола.");

// The operator's message, with the reason on a second line when there is one.
QString withReason(const QString &message, const QString &reason)
{
    // For example, kProtocolFailed with reason "x" becomes two lines; an empty reason leaves the
    // message alone.
    return reason.isEmpty() ? message : message + u'\n' + reason;
}
} // namespace

TFInitReport::TFInitReport(TDM &dm, SettingsStore &registry, std::function<RunInputs()> runState,
                           QWidget *parent)
    : QDialog(parent), m_dm(dm), m_registry(registry), m_runState(std::move(runState)),
      m_templateFolder(TemplateFolder()), m_ownReport(std::make_unique<report::Report>()),
      m_report(m_ownReport.get()), m_sets(dm)
{
    // Default output functions; the header exposes them as public references so tests can swap in
    // their own.
    printProtocol = [](report::Report &r, QString *error) {
        return r.printToDefaultPrinter(error);
    };
    choosePdfFile = [this] {
        // Suggests a file in the folder of the last PDF; before the first one m_pdfFolder is
        // empty, and QDir of an empty path means the current directory.
        return QFileDialog::getSaveFileName(this, u16(u"Сохранить протокол в PDF"),
                                            QDir(m_pdfFolder).filePath(u16(u"Протокол.pdf")),
                                            QStringLiteral("PDF (*.pdf)"));
    };
    previewProtocol = [this](report::Report &r) { r.showPreview(this); };
    openDesigner = [this](report::Report &r) { showDesigner(r); };

    setObjectName("FInitReport");
    setWindowTitle(u16(u"Работа с данными"));
    setModal(true);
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
    APrint = action(u"Печать", ToolbarIcon::Print);
    APreeView = action(u"Предварительный просмотр", ToolbarIcon::Preview);
    APdf = action(u"Сохранить протокол в PDF", ToolbarIcon::Pdf);
    ADesign = action(u"Дезайнер отчетов", ToolbarIcon::Designer);
    bar->addSeparator();
    ADateInBase = action(u"Сохранить в базу данных", ToolbarIcon::SaveToArchive);
    bar->addSeparator();
    ASelectAll = action(u"Отметить все", ToolbarIcon::SelectAll);
    ADeSelectAll = action(u"Снять все отметки", ToolbarIcon::DeselectAll);
    layout->addWidget(bar);
    connect(APrint, &QAction::triggered, this, &TFInitReport::APrintExecute);
    connect(APreeView, &QAction::triggered, this, &TFInitReport::APreeViewExecute);
    connect(APdf, &QAction::triggered, this, &TFInitReport::APdfExecute);
    connect(ADesign, &QAction::triggered, this, &TFInitReport::ADesignExecute);
    connect(ADateInBase, &QAction::triggered, this, &TFInitReport::ADateInBaseExecute);
    connect(ASelectAll, &QAction::triggered, this, &TFInitReport::ASelectAllExecute);
    connect(ADeSelectAll, &QAction::triggered, this, &TFInitReport::ADeSelectAllExecute);

    auto *seats = new QGroupBox(u16(u"Номера счетчиков"), this);
    auto *form = new QFormLayout(seats);
    for (int s = 1; s <= 3; ++s) {
        CBnum[s] = new QCheckBox(u16(u"Канал ") + QString::number(s), seats);
        ENUM[s] = new QLineEdit(seats);
        ENUM[s]->setObjectName(QString("ENUM%1").arg(s));
        ENUM[s]->setMaxLength(15); // the archive's serial number column
        form->addRow(CBnum[s], ENUM[s]);
    }
    layout->addWidget(seats);

    auto *templates = new QHBoxLayout;
    templates->addWidget(new QLabel(u16(u"Шаблон отчета"), this));
    CBReport = new QComboBox(this);
    CBReport->setMinimumWidth(220);
    templates->addWidget(CBReport, 1);
    BRefresh = new QToolButton(this);
    BRefresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    BRefresh->setToolTip(u16(u"Обновить список"));
    templates->addWidget(BRefresh);
    layout->addLayout(templates);
    connect(BRefresh, &QToolButton::clicked, this, &TFInitReport::RefreshButtonClick);

    // The status line: what the last save or PDF did.
    LStatus = new QLabel(this);
    LStatus->setObjectName("LStatus");
    LStatus->setWordWrap(true);
    LStatus->setFrameShape(QFrame::StyledPanel);
    LStatus->setMinimumHeight(LStatus->fontMetrics().height() * 2 + 6);
    layout->addWidget(LStatus);
}

TFInitReport::~TFInitReport()
{
    delete m_designer; // it edits the report, which goes before the children
}

void TFInitReport::setReport(report::Report *report)
{
    // A null pointer goes back to the window's own report.
    m_report = report ? report : m_ownReport.get();
}

void TFInitReport::showEvent(QShowEvent *event)
{
    LoadSeatSelection();
    RefreshTemplateList();
    // The list is filled before the saved name is looked up, since RestoreTemplate searches only
    // the current entries.
    RestoreTemplate(m_registry.readString(keys::kReport, kReportName));
    QDialog::showEvent(event);
}

void TFInitReport::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TFInitReport::FormClose()
{
    for (int s = 1; s <= 3; ++s)
        m_registry.writeBool(keys::kReport, QString("CBname%1").arg(s), CBnum[s]->isChecked());
    // The template is stored by its shown name, which RestoreTemplate matches against on the next
    // show.
    m_registry.writeString(keys::kReport, kReportName, CBReport->currentText());
    m_registry.sync();
}

void TFInitReport::LoadSeatSelection()
{
    const RunInputs run = m_runState();
    for (int s = 1; s <= 3; ++s) {
        const bool used = run.seatUsed[s];
        ENUM[s]->setEnabled(used);
        CBnum[s]->setEnabled(used);
        CBnum[s]->setChecked(used &&
                             m_registry.readBool(keys::kReport, QString("CBname%1").arg(s), true));
    }
}

void TFInitReport::ASelectAllExecute()
{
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
    RunInputs run = m_runState();
    for (int s = 1; s <= 3; ++s) {
        run.seatReported[s] = CBnum[s]->isChecked();
        run.serial[s] = ENUM[s]->text();
    }
    ostrev::BuildRunTables(m_dm, run);
}

void TFInitReport::ADateInBaseExecute()
{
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
    for (int p = 0; p < m_dm.DBPositionCH.count(); ++p)
        seats << u16(u"место %1 — %2")
                     .arg(m_dm.DBPositionCH.value(p, "PPositionCH").toInt())
                     .arg(VerdictText(m_dm.DBPositionCH.value(p, "PTotal").toInt()));
    LStatus->setText(u16(u"Сохранено в базу данных (запись %1): %2.")
                         .arg(m_lastSaved)
                         .arg(seats.join(QStringLiteral(", "))));
}

// ---- protocols -------------------------------------------------------------

void TFInitReport::RefreshTemplateList()
{
    CBReport->clear();
    // Every entry whatever its kind (a folder named "x.fr3" too), in the
    // order the file system gives them.
    const QDir folder(m_templateFolder);
    // entryList gives names relative to the folder, which produce appends to m_templateFolder.
    CBReport->addItems(folder.entryList(
        {QStringLiteral("*.fr3")},
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted));
}

void TFInitReport::RestoreTemplate(const QString &name)
{
    // An empty name leaves the selection alone. Otherwise the last matching entry is chosen, or
    // entry 0 when none matches: "b.fr3" in ["a.fr3", "c.fr3"] selects "a.fr3".
    if (name.isEmpty())
        return;
    int chosen = 0;
    for (int i = 0; i < CBReport->count(); ++i)
        if (CBReport->itemText(i) == name)
            chosen = i;
    CBReport->setCurrentIndex(chosen);
}

void TFInitReport::RefreshButtonClick()
{
    // Keeps the same template selected across the re-read, when it still exists.
    const QString current = CBReport->currentText();
    RefreshTemplateList();
    RestoreTemplate(current);
}

void TFInitReport::APrintExecute()
{
    produce(Output::Print);
}

void TFInitReport::APreeViewExecute()
{
    produce(Output::Preview);
}

void TFInitReport::APdfExecute()
{
    produce(Output::Pdf);
}

void TFInitReport::ADesignExecute()
{
    // Opens the designer on the current report without checking seats or template.
    openDesigner(*m_report);
}

void TFInitReport::inform(const QString &text)
{
    Dialogs::current().message(this, Dialogs::Icon::Plain, {}, text);
}

// Each step can stop the protocol with a message. Cancelling the file dialog stops silently, and
// m_pdfFolder is remembered before the export runs.
void TFInitReport::produce(Output output)
{
    if (!CheckSeatSelection())
        return;
    const QString name = CBReport->currentText();
    if (name.isEmpty()) {
        inform(kNoTemplateChosen);
        return;
    }
    QString pdfFile;
    if (output == Output::Pdf) {
        pdfFile = choosePdfFile();
        if (pdfFile.isEmpty())
            return;
        m_pdfFolder = QFileInfo(pdfFile).absolutePath();
    }
    report::TemplateError loadError;
    // The path is built by plain concatenation, so m_templateFolder must end with a separator.
    if (!m_report->loadFromFile(m_templateFolder + name, &loadError)) {
        // A template that exists but cannot be read or understood is the
        // operator's to fix: say which file and where, never crash.
        inform(loadError.kind == report::TemplateError::Kind::Missing
                   ? kNoTemplateFile
                   : withReason(kProtocolFailed, loadError.message()));
        return;
    }
    QString reason;
    bool done = false;
    try {
        BuildRunTables();
        // If prepare fails, done stays false and reason holds prepare's explanation.
        if (m_report->prepare(m_sets.sets(), &reason)) {
            switch (output) {
            case Output::Print:
                done = printProtocol(*m_report, &reason);
                break;
            case Output::Preview:
                // Preview has no failure result, so it always counts as done.
                previewProtocol(*m_report);
                done = true;
                break;
            case Output::Pdf:
                done = m_report->exportPdf(pdfFile, &reason);
                if (done)
                    LStatus->setText(u16(u"Протокол сохранен: ") +
                                     QDir::toNativeSeparators(pdfFile));
                break;
            }
        }
    } catch (const DatabaseError &e) {
        reason = e.message();
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    // Every path that did not finish ends here; a failure with no reason shows the bare message.
    if (!done)
        inform(withReason(kProtocolFailed, reason));
}

void TFInitReport::showDesigner(report::Report &r)
{
    // At most one designer: a second request brings the open one forward.
    if (m_designer) {
        m_designer->raise();
        m_designer->activateWindow();
        return;
    }
    auto *designer = new report::ReportDesigner(&r, this);
    // The designer deletes itself when closed and blocks every other window while open.
    designer->setAttribute(Qt::WA_DeleteOnClose);
    designer->setWindowModality(Qt::ApplicationModal);
    designer->setTemplateFolder(m_templateFolder);
    // The preview shows the last built run; before any, a sample one.
    if (m_dm.DBMeasure.count() > 0)
        designer->setDataSets(m_sets.sets());
    // A template saved into the folder becomes the one printed next.
    connect(designer, &report::ReportDesigner::templateSaved, this, [this](const QString &path) {
        const QFileInfo saved(path);
        // QDir compares canonical paths. A template saved elsewhere only refreshes the list,
        // keeping the current choice; one saved into the template folder becomes the selection.
        if (QDir(saved.absolutePath()) != QDir(m_templateFolder)) {
            RefreshButtonClick();
            return;
        }
        RefreshTemplateList();
        RestoreTemplate(saved.fileName());
    });
    m_designer = designer;
    designer->show();
}

} // namespace ostrev
