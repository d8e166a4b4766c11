// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportactions.h"
#include "reportsets.h"
#include "runtables.h"

#include <QDialog>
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
} // namespace report

// "Работа с данными": the serial numbers and seats of the last run, saving
// it into the archive and printing its protocol.
class TFInitReport : public QDialog
{
    Q_OBJECT
    // The template list and the protocol actions, shared with the database
    // program's report window. First, so that the names below can refer to it.
    std::unique_ptr<report::ReportActions> m_actions;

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
    const QString &templateFolder() const { return m_actions->templateFolder(); }
    void RefreshTemplateList() { m_actions->RefreshTemplateList(); }
    void RestoreTemplate(const QString &name) { m_actions->RestoreTemplate(name); }
    void RefreshButtonClick() { m_actions->RefreshButtonClick(); }
    void APrintExecute() { m_actions->APrintExecute(); }
    void APreeViewExecute() { m_actions->APreeViewExecute(); }
    void APdfExecute() { m_actions->APdfExecute(); }
    void ADesignExecute() { m_actions->ADesignExecute(); }

    // The report engine object of the program's run (see ReportActions).
    report::Report &report() { return m_actions->report(); }
    void setReport(report::Report *report) { m_actions->setReport(report); }
    RunReportSets &reportSets() { return m_sets; }

    // How a prepared protocol leaves the window (the shared actions' own);
    // tests replace them so that no printer, preview or designer is involved.
    std::function<bool(report::Report &, QString *error)> &printProtocol;
    std::function<void(report::Report &)> &previewProtocol;
    std::function<void(report::Report &)> &openDesigner;
    // The PDF file to write; empty when the operator cancels.
    std::function<QString()> &choosePdfFile;

  protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

  private:
    void FormClose();

    TDM &m_dm;
    SettingsStore &m_registry;
    std::function<RunInputs()> m_runState;
    int m_lastSaved = 0;
    RunReportSets m_sets;
};

} // namespace ostrev
