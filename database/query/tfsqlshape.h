// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archivequery.h"

#include <QDialog>
#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QCompleter;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QStringListModel;
class QTabWidget;
class QToolBar;

namespace ostrev
{
class LookupCombo;

namespace archive
{
class BackgroundSelect;
}

namespace base
{
class ExpertHost;
class TDM;
class TFSQL;

// "Выбор данных": the fields and conditions of a query over the archive.
// It lives as long as the program and keeps every choice between openings.
class TFSQLShape : public QDialog
{
    Q_OBJECT
  public:
    TFSQLShape(TDM &dm, ExpertHost &host, QWidget *parent = nullptr);
    ~TFSQLShape() override;

    void setResultsWindow(TFSQL *results) { m_results = results; }

    // "Выполнить запрос": builds the statement and runs it; closes the
    // dialog when the rows are there.
    void AGenerateSQLExecute();
    // "Выделить все" / "Снять выделение" over the field boxes that are enabled.
    void ASelectExecute();
    void ADeSelectExecute();
    // Each condition locks the field it needs, ticked.
    void synchronise();
    // What the boxes say now.
    archive::QueryChoice choice() const;

    // The parts of the last statement built, for the export of the results.
    QString SQLSelectPart;
    QString SQLFromPart;
    // The last statement built, with its values (for the export and the
    // results window).
    std::optional<archive::ArchiveQuery> lastQuery() const { return m_last; }

    // The field boxes, in the order of the statement's fields.
    QCheckBox *CBDate, *CBTip, *CBID, *CBTest, *CBPositionCH, *CBNumber, *CBTotal, *CBNumPoint,
        *CBvoltP, *CBVoltPhase, *CBTokP, *CBTokPhase, *CBKM, *CBMeasure, *CBSKOMeasure,
        *CBCountMeasure, *CBmaxMeasure, *CBminMeasure;
    std::array<QCheckBox *, archive::kQueryFieldCount> fieldBoxes() const;

    QCheckBox *CheckBoxData, *CBMistakeCondition, *CBTipIdentB, *CBNumberB, *CBTotalB;
    QRadioButton *RBDateBelow, *RBDateAbove, *RBDateBetween;
    QDateEdit *DateBelow, *DateAbove, *DateFrom, *DateTo;
    QRadioButton *RBErrorBelow, *RBErrorAbove, *RBErrorBetween;
    QLineEdit *EErrorBelow, *EErrorAbove, *EErrorFrom, *EErrorTo;
    LookupCombo *DBLookupTip;
    QLineEdit *EIdentificator;
    QComboBox *DBLookupNumber;
    QComboBox *CBTotalList;
    QTabWidget *Pages;
    QAction *AGenerateSQL, *ASelect, *ADeSelect;

    // Limits the number list to this many entries per look-up.
    static constexpr int kNumbersOffered = 50;

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QWidget *buildFieldPage();
    QWidget *buildConditionPage();
    void enableOptions();
    void offerNumbers(const QString &typed);
    void tipChosen();
    bool run(const archive::ArchiveQuery &query);
    void rerunAfterRefresh();

    TDM &m_dm;
    ExpertHost &m_host;
    TFSQL *m_results = nullptr;
    QGroupBox *m_dateGroup, *m_errorGroup, *m_tipGroup, *m_numberGroup, *m_totalGroup;
    QStringListModel *m_numbers;
    QCompleter *m_completer;
    bool m_tipsBound = false;
    bool m_refreshing = false; // the worker re-reads the last query after F5
    std::optional<archive::ArchiveQuery> m_last;
    archive::BackgroundSelect *m_runner;
};

} // namespace base
} // namespace ostrev
