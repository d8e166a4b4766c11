// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archivereportsets.h"
#include "archivetree.h"

#include <QDialog>
#include <memory>

class QAction;
class QComboBox;
class QToolButton;
class QTreeView;

namespace ostrev
{
class SettingsStore;

namespace report
{
class ReportActions;
}

namespace base
{
class ExpertHost;
class TDM;

// "Формирование отчетов": protocols of runs chosen from the archive. The
// runs and their seats are ticked in a tree; the template list and the
// protocol actions are the ones the stand program's data window has.
class TFInitReport : public QDialog
{
    Q_OBJECT
  public:
    TFInitReport(TDM &dm, SettingsStore &settings, ExpertHost &host, QWidget *parent = nullptr);
    ~TFInitReport() override;

    QTreeView *TV1 = nullptr;
    QAction *APrint = nullptr;
    QAction *APreeView = nullptr;
    QAction *APdf = nullptr;
    QAction *ADesign = nullptr;
    QAction *ASelectAll = nullptr;
    QAction *ADeSelectAll = nullptr;
    QComboBox *CBReport = nullptr;
    QToolButton *BRefresh = nullptr;

    archive::ArchiveTreeModel &tree() { return *m_tree; }
    report::ReportActions &actions() { return *m_actions; }
    ArchiveReportSets &reportSets() { return m_sets; }

    void FillArchiveTree();
    void ASelectAllExecute() { m_tree->tickAll(true); }
    void ADeSelectAllExecute() { m_tree->tickAll(false); }
    // The ticked runs and seats for the next protocol; false (and the
    // operator told) when nothing usable is ticked.
    bool SelectArchiveRows();

  protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void FormClose();

    TDM &m_dm;
    SettingsStore &m_settings;
    ExpertHost &m_host;
    std::unique_ptr<archive::ArchiveTreeModel> m_tree;
    ArchiveReportSets m_sets;
    archive::TreeSelection m_selection;
    std::unique_ptr<report::ReportActions> m_actions;
};

} // namespace base
} // namespace ostrev
