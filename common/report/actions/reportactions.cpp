// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportactions.h"

#include "defaulttemplate.h"
#include "dialogs.h"
#include "report.h"
#include "reportdesigner.h"
#include "settingsstore.h"
#include "templatelist.h"
#include "toolbaricons.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <exception>

namespace ostrev::report
{
namespace
{

// Value name the template choice is stored under, inside whichever key the window passes to
// restoreChoice and rememberChoice.
const QString kReportName = QStringLiteral("reportname");

// The operator's message, with the reason on a second line when there is one.
QString withReason(const QString &message, const QString &reason)
{
    // Example: message "A" with reason "B" gives "A\nB"; an empty reason leaves just "A", with no
    // trailing blank line.
    return reason.isEmpty() ? message : message + u'\n' + reason;
}

// Copies the item texts in display order, so an index into the list is also an index into the box,
// as setCurrentIndex in RestoreTemplate needs.
QStringList items(const QComboBox &box)
{
    QStringList list;
    for (int i = 0; i < box.count(); ++i)
        list << box.itemText(i);
    return list;
}

} // namespace

const QString ReportActions::kNoTemplateChosen =
    QString::fromUtf16(u"Необходимо выбрать шаблон для отчета.");
const QString ReportActions::kNoTemplateFile =
    QString::fromUtf16(u"Ошибка! Файл шаблона для отчета не найлен.");

// The stand and the archive word the failure differently; the constructor keeps the chosen text,
// and every failure message after loading uses it.
QString ReportActions::protocolFailedText(DataSetFlavour flavour)
{
    return flavour == DataSetFlavour::Stand ? QString::fromUtf16(u"Ошибка! Формирования протокола.")
                                            : QString::fromUtf16(u"Ошибка! Создания протокола.");
}

// m_report may take m_ownReport.get() here only because m_ownReport is declared, and so built,
// before m_report; reordering those members would leave m_report null.
ReportActions::ReportActions(QWidget *window, DataSetFlavour flavour)
    : m_window(window), m_protocolFailed(protocolFailedText(flavour)),
      m_templateFolder(workingTemplateFolder()),
      m_ownReport(std::make_unique<Report>(defaultTemplate(flavour))), m_report(m_ownReport.get())
{
    // Default output hooks; they are plain members, so a test can swap any of them after
    // construction and before the first action fires.
    printProtocol = [](Report &r, QString *error) { return r.printToDefaultPrinter(error); };
    previewProtocol = [this](Report &r) { r.showPreview(m_window); };
    openDesigner = [this](Report &r) { showDesigner(r); };
    // The dialog proposes the fixed file name inside m_pdfFolder, which stays empty until a PDF
    // has been chosen once.
    choosePdfFile = [this] {
        return QFileDialog::getSaveFileName(
            m_window, QString::fromUtf16(u"Сохранить протокол в PDF"),
            QDir(m_pdfFolder).filePath(QString::fromUtf16(u"Протокол.pdf")),
            QStringLiteral("PDF (*.pdf)"));
    };

    // Each action is parented to the window, which owns it; the object name matches the member
    // name and the tooltip repeats the text.
    auto action = [this](const char *name, const char16_t *text, ToolbarIcon icon) {
        auto *a = new QAction(toolbarIcon(icon), QString::fromUtf16(text), m_window);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(a->text());
        return a;
    };
    APrint = action("APrint", u"Печать", ToolbarIcon::Print);
    APreeView = action("APreeView", u"Предварительный просмотр", ToolbarIcon::Preview);
    APdf = action("APdf", u"Сохранить протокол в PDF", ToolbarIcon::Pdf);
    ADesign = action("ADesign", u"Дезайнер отчетов", ToolbarIcon::Designer);
    connect(APrint, &QAction::triggered, this, &ReportActions::APrintExecute);
    connect(APreeView, &QAction::triggered, this, &ReportActions::APreeViewExecute);
    connect(APdf, &QAction::triggered, this, &ReportActions::APdfExecute);
    connect(ADesign, &QAction::triggered, this, &ReportActions::ADesignExecute);

    // Label, list and refresh button share one margin-less row owned by the window, which places
    // it through templateRow(); the stretch of 1 gives the list the spare width.
    m_row = new QWidget(m_window);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QString::fromUtf16(u"Шаблон отчета"), m_row));
    CBReport = new QComboBox(m_row);
    CBReport->setObjectName("CBReport");
    CBReport->setMinimumWidth(220);
    row->addWidget(CBReport, 1);
    BRefresh = new QToolButton(m_row);
    BRefresh->setObjectName("BRefresh");
    BRefresh->setIcon(m_window->style()->standardIcon(QStyle::SP_BrowserReload));
    BRefresh->setToolTip(QString::fromUtf16(u"Обновить список"));
    row->addWidget(BRefresh);
    connect(BRefresh, &QToolButton::clicked, this, &ReportActions::RefreshButtonClick);
}

// m_designer is a QPointer, so a designer already closed (and deleted through WA_DeleteOnClose)
// leaves it null and this delete does nothing.
ReportActions::~ReportActions()
{
    delete m_designer; // it edits the report, which goes first
}

void ReportActions::setReport(Report *report)
{
    // Null falls back to the owned report, so m_report is never null.
    m_report = report ? report : m_ownReport.get();
}

void ReportActions::RefreshTemplateList()
{
    CBReport->clear();
    CBReport->addItems(listTemplates(m_templateFolder));
}

void ReportActions::RestoreTemplate(const QString &name)
{
    // restoredTemplateIndex receives the listed names, the wanted name and the current index, and
    // its answer becomes the selection.
    CBReport->setCurrentIndex(
        restoredTemplateIndex(items(*CBReport), name, CBReport->currentIndex()));
}

void ReportActions::RefreshButtonClick()
{
    // Read before the list is cleared, because clearing drops the current text.
    const QString current = CBReport->currentText();
    RefreshTemplateList();
    RestoreTemplate(current);
}

void ReportActions::restoreChoice(const SettingsStore &settings, const QString &key)
{
    // The list is filled first so the stored name is matched against the files present now.
    RefreshTemplateList();
    RestoreTemplate(settings.readString(key, kReportName));
}

void ReportActions::rememberChoice(SettingsStore &settings, const QString &key) const
{
    // Stores the visible text, which is empty when no template is listed.
    settings.writeString(key, kReportName, CBReport->currentText());
}

void ReportActions::APrintExecute()
{
    produce(Output::Print);
}

void ReportActions::APreeViewExecute()
{
    produce(Output::Preview);
}

void ReportActions::APdfExecute()
{
    produce(Output::Pdf);
}

void ReportActions::ADesignExecute()
{
    openDesigner(*m_report);
}

void ReportActions::inform(const QString &text)
{
    Dialogs::current().message(m_window, Dialogs::Icon::Plain, {}, text);
}

void ReportActions::produce(Output output)
{
    // The window's check, a chosen template and, for PDF, the target file all come before loading,
    // so a refusal or a cancel touches neither the report nor the data.
    if (!checkSelection())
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
        // Remembered so the next save dialog starts in this folder.
        m_pdfFolder = QFileInfo(pdfFile).absolutePath();
    }
    TemplateError loadError;
    // The path is the folder and the name joined by plain concatenation, so the folder string has
    // to end with a separator.
    if (!m_report->loadFromFile(m_templateFolder + name, &loadError)) {
        // A template that exists but cannot be read or understood is the
        // operator's to fix: say which file and where, never crash.
        inform(loadError.kind == TemplateError::Kind::Missing
                   ? kNoTemplateFile
                   : withReason(m_protocolFailed, loadError.message()));
        return;
    }
    QString reason;
    // done stays false unless the chosen output succeeds; a false prepare leaves it false and
    // shows prepare's reason.
    bool done = false;
    try {
        buildData();
        if (m_report->prepare(dataSets(), &reason)) {
            switch (output) {
            case Output::Print:
                done = printProtocol(*m_report, &reason);
                break;
            case Output::Preview:
                previewProtocol(*m_report);
                // The preview returns no result, so reaching it counts as success.
                done = true;
                break;
            case Output::Pdf:
                done = m_report->exportPdf(pdfFile, &reason);
                // The window hears of the file only after the export succeeded.
                if (done)
                    pdfWritten(pdfFile);
                break;
            }
        }
    } catch (const std::exception &e) {
        // Database failures carry the operator's text as UTF-8 too.
        reason = QString::fromUtf8(e.what());
    }
    // One message covers every failure after loading (prepare, print, export or a thrown
    // exception), with its reason when there is one.
    if (!done)
        inform(withReason(m_protocolFailed, reason));
}

void ReportActions::showDesigner(Report &r)
{
    // One designer at a time: a live one is brought forward instead of opening another.
    if (m_designer) {
        m_designer->raise();
        m_designer->activateWindow();
        return;
    }
    auto *designer = new ReportDesigner(&r, m_window);
    // Deletion on close nulls m_designer, so the next call builds a fresh designer.
    designer->setAttribute(Qt::WA_DeleteOnClose);
    designer->setWindowModality(Qt::ApplicationModal);
    designer->setTemplateFolder(m_templateFolder);
    // setDataSets is called only when the window supplies sets.
    if (const std::optional<ReportDataSets> sets = designerDataSets())
        designer->setDataSets(*sets);
    // A template saved into the folder becomes the one printed next.
    connect(designer, &ReportDesigner::templateSaved, this, [this](const QString &path) {
        const QFileInfo saved(path);
        // A file saved outside the template folder only refreshes the list and keeps the current
        // choice; one saved inside it is selected by its file name. The connection's context is
        // this, so the lambda stops firing once ReportActions is gone.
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

} // namespace ostrev::report
