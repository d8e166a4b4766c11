#pragma once

#include "runtables.h"

#include <QDialog>
#include <array>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace ostrev {

class SettingsStore;
class TDM;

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

    std::array<QLineEdit *, 4> ENUM{};  // [1..3]
    std::array<QCheckBox *, 4> CBnum{}; // [1..3]
    QComboBox *CBReport = nullptr;
    QAction *APrint = nullptr;
    QAction *APreeView = nullptr;
    QAction *ADesign = nullptr;
    QAction *ADateInBase = nullptr;
    QAction *ASelectAll = nullptr;
    QAction *ADeSelectAll = nullptr;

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

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void FormClose();

    TDM &m_dm;
    SettingsStore &m_registry;
    std::function<RunInputs()> m_runState;
    int m_lastSaved = 0;
};

} // namespace ostrev
