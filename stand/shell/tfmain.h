// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "linkhost.h"
#include "runenvironment.h"

#include <QMainWindow>
#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QGroupBox;

namespace ostrev
{

class SettingsStore;
class TDM;
class TFTest;

// What the main window needs of the serial port and the link.
class PortControl
{
  public:
    virtual ~PortControl() = default;
    virtual void setComNo(int comNo) = 0; // closes an open port of another number
    virtual void purge() = 0;
    virtual bool isOpen() const = 0;
    virtual void open() = 0;
    virtual void sendStatusRequest() = 0; // ">" at once, outside the queue
};

// The stand program's main window: choice of meter type, test program and
// seats, the warm-up settings, the port and the three run modes.
class TFMain : public QMainWindow, public RunEnvironment
{
    Q_OBJECT
  public:
    // Builds the window. It starts working once wire() has joined it to the
    // link, the port and the test run window and FormCreate() has run.
    TFMain(TDM &dm, SettingsStore &registry, QWidget *parent = nullptr);
    ~TFMain() override;
    void wire(RunState &run, PortControl &port, TFTest &test);
    // The creation handler: settings, port, lookups, status request.
    void FormCreate();

    // Run state shared with the test run window and the link.
    RunState &run() { return *m_run; }
    QString StartDir;

    // Actions and controls other windows and tests reach by name.
    QAction *AHand = nullptr;
    QAction *AAutoRegul = nullptr;
    QAction *AAutoMistake = nullptr;
    QAction *ABase = nullptr;
    QAction *ARefr = nullptr;
    QAction *MCom1 = nullptr;
    QAction *MCom2 = nullptr;
    QAction *AAbout = nullptr;
    QMenu *MCheck = nullptr; // "&Проверка"
    QComboBox *DBTipF = nullptr;
    QComboBox *DBLTest = nullptr;
    QListWidget *CBUseCh = nullptr;
    QCheckBox *CBProgon = nullptr;
    QLineEdit *DBTimeSProg = nullptr;
    QLineEdit *DBperUProg = nullptr;
    QLineEdit *DBPerIProg = nullptr;
    QLineEdit *DBInom = nullptr;
    QLabel *LError = nullptr; // left part of the status panel
    QLabel *Lmode = nullptr;

    void AHandExecute();
    void AAutoRegulExecute();
    void AAutoMistakeExecute();
    void ABaseExecute();
    void ARefrExecute();
    void Mcom1Click();
    void MCom2Click();
    bool CheckRunStart();
    bool ConnectPort();
    void NormalizeWarmupEdits();
    void DBTipFCloseUp();
    void DBLTestCloseUp();

    // Closes the window without the question about a running test (the
    // program was told to end).
    void closeWithoutAsking();
    // A test runs in the test run window: the source may be on.
    bool runActive() const;

    // The chosen meter type and test program (PIndex), 0 for none.
    int chosenTip() const;
    int chosenTest() const;
    // Row of the chosen type in the type list, -1 for none.
    int chosenTipRow() const;

    // The stand answered a status request: the run modes become usable.
    void enableRunModes() override;
    void setLmode(const QString &caption);

    // RunEnvironment
    bool seatTicked(int seat) const override;
    void tickSeat(int seat) override;
    bool warmupOn() const override;
    QString warmupTimeText() const override;
    QString warmupVoltageText() const override;
    QString warmupCurrentText() const override;
    int tipRow() const override { return chosenTipRow(); }
    int testRow() const override;
    void setErrorText(const QString &text) override;
    void setModeCaption(const QString &text) override { setLmode(text); }
    void showMessage(MessageKind kind, const QString &text, const QString &caption) override;
    bool askYesNo(const QString &text, const QString &caption) override;

    static QString noConnectionCaption();

  Q_SIGNALS:
    // The main window has closed: the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildUi();
    QWidget *buildTypeParameters();
    QWidget *buildWarmup();
    void buildMenus();
    void FormClose();
    void bindLookups();
    void showTypeParameters();
    void updateWarmupEnabled();
    void showWarmup();
    void postHand();
    void warmupEditLeft(QLineEdit *edit, const QString &field, double min, double max,
                        int decimals);
    void DBPerIProgChange();
    bool openRun(int mode);
    void chooseTip(int pindex);
    void chooseTest(int pindex);
    void showDatabaseError(const QString &text);

    TDM &m_dm;
    SettingsStore &m_registry;
    RunState m_ownRun; // until wire() hands over the link's
    RunState *m_run = &m_ownRun;
    TFTest *m_test = nullptr;
    PortControl *m_port = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    std::array<QLineEdit *, 7> m_typeFields{};
    bool m_askOnClose = true;
};

} // namespace ostrev
