// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "datasetfields.h"
#include "reportdataset.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QToolButton;
class QWidget;

namespace ostrev
{
class SettingsStore;

namespace report
{
class Report;
class ReportDesigner;

// The protocol part both report windows share: the template list
// "Шаблон отчета" with "Обновить список", its remembered choice, and the
// print, preview, PDF and designer actions with their checks and messages.
// A window places the controls, and says how its selection is checked and
// which data sets a protocol reads.
class ReportActions : public QObject
{
    Q_OBJECT
  public:
    // window: parent of the controls, message boxes and the designer. The
    // flavour picks the built-in protocol and the failure message of the
    // program (the stand's and the database program's differ).
    ReportActions(QWidget *window, DataSetFlavour flavour);
    ~ReportActions() override;

    QAction *APrint = nullptr;    // "Печать"
    QAction *APreeView = nullptr; // "Предварительный просмотр"
    QAction *APdf = nullptr;      // the protocol as a PDF file
    QAction *ADesign = nullptr;   // "Дезайнер отчетов"
    QComboBox *CBReport = nullptr;
    QToolButton *BRefresh = nullptr; // "Обновить список"
    // "Шаблон отчета", the list and the refresh button in one row.
    QWidget *templateRow() const { return m_row; }

    const QString &templateFolder() const { return m_templateFolder; }
    void RefreshTemplateList();
    void RestoreTemplate(const QString &name);
    void RefreshButtonClick();
    // Showing the window: the list afresh, then the remembered choice
    // ("reportname" under key); closing writes the choice back.
    void restoreChoice(const SettingsStore &settings, const QString &key);
    void rememberChoice(SettingsStore &settings, const QString &key) const;

    void APrintExecute();
    void APreeViewExecute();
    void APdfExecute();
    void ADesignExecute();

    // The report engine object: the template last loaded by print, preview
    // or PDF (the built-in protocol before that), so the designer edits what
    // prints next. Owned unless given.
    Report &report() { return *m_report; }
    void setReport(Report *report);

    // The window's part. checkSelection shows its own message and answers
    // false to stop; buildData runs inside the error trap before preparing
    // (it may throw); dataSets are what the protocol reads; designerDataSets
    // feed the designer's preview (nothing: a sample run).
    std::function<bool()> checkSelection = [] { return true; };
    std::function<void()> buildData = [] {};
    std::function<ReportDataSets()> dataSets = [] { return ReportDataSets(); };
    std::function<std::optional<ReportDataSets>()> designerDataSets = [] {
        return std::optional<ReportDataSets>();
    };
    // A PDF was written.
    std::function<void(const QString &file)> pdfWritten = [](const QString &) {};

    // How a prepared protocol leaves the window; tests replace them so that
    // no printer, preview or designer window is involved.
    std::function<bool(Report &, QString *error)> printProtocol;
    std::function<void(Report &)> previewProtocol;
    std::function<void(Report &)> openDesigner;
    // The PDF file to write; empty when the operator cancels.
    std::function<QString()> choosePdfFile;

    // The messages.
    static const QString kNoTemplateChosen;
    static const QString kNoTemplateFile;
    static QString protocolFailedText(DataSetFlavour flavour);

  private:
    enum class Output { Print, Preview, Pdf };
    void produce(Output output);
    void showDesigner(Report &report);
    void inform(const QString &text);

    QWidget *m_window;
    QString m_protocolFailed;
    QString m_templateFolder;
    std::unique_ptr<Report> m_ownReport;
    Report *m_report = nullptr;
    QWidget *m_row = nullptr;
    QPointer<ReportDesigner> m_designer;
    QString m_pdfFolder; // where the last PDF went
};

} // namespace report
} // namespace ostrev
