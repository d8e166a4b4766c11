#pragma once

#include "reportsets.h"
#include "runtables.h"

#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace ostrev
{

class SettingsStore;
class TDM;

namespace report
{
class Report;
class ReportDesigner;
} // namespace report

// "Работа с данными": the serial numbers and seats of the last run, saving
// it into the archive and printing its protocol.
class TFInitReport : public QDialog
{
    Q_OBJECT
  public:
    // runState gives what the test run left: mode, seats in use, results and
    // the chosen type and test (the serial numbers and ticks come from here).
    TFInitReport(TDM &dm, SettingsStore &registry, std::function<RunInputs()> runState,
                 QWidget *parent = nullptr);
    ~TFInitReport() override;

    std::array<QLineEdit *, 4> ENUM{};  // [1..3]
    std::array<QCheckBox *, 4> CBnum{}; // [1..3]
    QComboBox *CBReport = nullptr;
    QToolButton *BRefresh = nullptr; // "Обновить список"
    QAction *APrint = nullptr;
    QAction *APreeView = nullptr;
    QAction *APdf = nullptr; // the protocol as a PDF file
    QAction *ADesign = nullptr;
    QAction *ADateInBase = nullptr;
    QAction *ASelectAll = nullptr;
    QAction *ADeSelectAll = nullptr;
    QLabel *LStatus = nullptr; // status line: the last save or PDF

    void LoadSeatSelection();
    bool CheckSeatSelection();
    // The run tables from the last run with this window's seats and numbers.
    void BuildRunTables();
    void ADateInBaseExecute();
    void ASelectAllExecute();
    void ADeSelectAllExecute();
    // A new run was started: it may be saved once.
    void ResetAllResults() { ADateInBase->setEnabled(true); }

    // The last saved run's TMeasure.PIndex (0 before any save).
    int lastSavedRun() const { return m_lastSaved; }

    // Protocols. The template folder is the working folder's "Report"
    // folder when the window was created.
    const QString &templateFolder() const { return m_templateFolder; }
    void RefreshTemplateList();
    void RestoreTemplate(const QString &name);
    void RefreshButtonClick();
    void APrintExecute();
    void APreeViewExecute();
    void APdfExecute();
    void ADesignExecute();

    // The report engine object of the program's run: the template last
    // loaded by print or preview (the built-in protocol before that), so the
    // designer edits what is printed next. Owned unless given.
    report::Report &report() { return *m_report; }
    void setReport(report::Report *report);
    RunReportSets &reportSets() { return m_sets; }

    // How a prepared protocol leaves the window; tests replace them so that
    // no printer, preview or designer window is involved.
    std::function<bool(report::Report &, QString *error)> printProtocol;
    std::function<void(report::Report &)> previewProtocol;
    std::function<void(report::Report &)> openDesigner;
    // The PDF file to write; empty when the operator cancels.
    std::function<QString()> choosePdfFile;

  protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

  private:
    void FormClose();
    enum class Output { Print, Preview, Pdf };
    void produce(Output output);
    void showDesigner(report::Report &report);
    void inform(const QString &text);

    TDM &m_dm;
    SettingsStore &m_registry;
    std::function<RunInputs()> m_runState;
    int m_lastSaved = 0;
    QString m_templateFolder;
    std::unique_ptr<report::Report> m_ownReport;
    report::Report *m_report = nullptr;
    RunReportSets m_sets;
    QPointer<report::ReportDesigner> m_designer;
    QString m_pdfFolder; // where the last PDF went
};

} // namespace ostrev
