// SPDX-License-Identifier: GPL-3.0-or-later
#include "baseprogram.h"

#include "basedm.h"
#include "database.h"
#include "dialogs.h"
#include "gridcommands.h"
#include "reportsdialog.h"
#include "testeditor.h"
#include "tfarchiv.h"
#include "tfexpert.h"
#include "tfjournal.h"
#include "tfsql.h"
#include "tfsqlshape.h"
#include "tftip.h"

#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace ostrev::base
{

BaseProgram::BaseProgram(Database &db, SettingsStore &settings, QString workFolder)
    : m_db(db), m_settings(settings), m_workFolder(std::move(workFolder))
{
}

// Members are destroyed in reverse declaration order, which would free m_dm before m_expert;
// resetting the frame first reverses that. The raw pointers to windows parented to the frame are
// not used after this.
BaseProgram::~BaseProgram()
{
    // The windows go before the data module they show.
    m_expert.reset();
    // m_dm is null when create never got as far as making the data module.
    if (m_dm)
        m_dm->DataModuleDestroy();
}

// The frame is made first because the later objects are parented to it. If DataModuleCreate fails,
// the error gets kLostDataPrefix before the reason and the frame is left for the destructor.
bool BaseProgram::create(QString *error)
{
    m_expert = std::make_unique<TFExpert>(m_settings, QDir(m_workFolder).filePath("help"));
    m_dm = std::make_unique<TDM>(m_db);
    QString reason;
    if (!m_dm->DataModuleCreate(&reason)) {
        if (error)
            *error = kLostDataPrefix + reason;
        return false;
    }
    // A refusal from the archive rules is shown over the active child window: an Information
    // verdict with the information icon, any other kind with the plain icon.
    m_dm->setRefusalHandler([this](const archive::RuleVerdict &verdict) {
        Dialogs::current().message(m_expert->mdiArea()->activeSubWindow(),
                                   verdict.box == archive::RuleVerdict::Box::Information
                                       ? Dialogs::Icon::Information
                                       : Dialogs::Icon::Plain,
                                   QString(), verdict.message);
    });
    m_dm->setFailureHandler([this](const QString &text) { m_expert->showError(text); });
    m_expert->setDataModule(m_dm.get());
    // These three are parented to the frame and freed with it; this class only keeps raw pointers
    // to them.
    m_sqlShape = new TFSQLShape(*m_dm, *m_expert, m_expert.get());
    m_gridCommands = new GridCommands(m_db, m_expert.get());
    m_expert->onTableCommand(
        [this](QAction *action, DataGrid *grid) { m_gridCommands->run(action, grid); });
    m_reports = new TFInitReport(*m_dm, m_settings, *m_expert, m_expert.get());
    m_expert->onReport([this] { m_reports->exec(); });
    // m_sql is null until createChildren has run, so the two calls after it must stay below it.
    createChildren();
    m_sqlShape->setResultsWindow(m_sql);
    m_sql->setSelectAction(m_expert->ASelect);
    m_expert->onSelect([this] { m_sqlShape->exec(); });
    m_expert->onJournal([this] { showJournal(); });
    return true;
}

TFJournal *BaseProgram::showJournal()
{
    // The first call creates the window and adds it without asking for its restored maximized
    // state. Later calls only restore it from minimized and read its rows again.
    if (!m_journal) {
        m_journal = new TFJournal(*m_dm, *m_expert, m_settings);
        m_expert->addChild(m_journal, nullptr);
    } else {
        if (m_journal->frame()->isMinimized())
            m_journal->frame()->showNormal();
        m_journal->reselect();
    }
    m_expert->mdiArea()->setActiveSubWindow(m_journal->frame());
    return m_journal;
}

void BaseProgram::createChildren()
{
    // The first of types, tests and archive that was left maximized ends up
    // maximized and in front; the windows after it are created first.
    TFExpert &frame = *m_expert;
    bool maximized = false;
    m_tip = new TFTip(*m_dm, frame, m_settings);
    frame.addChild(m_tip, &maximized);
    // addChild overwrites maximized each time, so it is tested after every call and front keeps
    // only the first hit. If tip is not maximized but test and archive are, front is test.
    ChildWindow *front = maximized ? m_tip : nullptr;

    m_test = new TFTest(*m_dm, frame, m_settings);
    frame.addChild(m_test, &maximized);
    if (!front && maximized)
        front = m_test;

    // Registered once the points editor exists; the lambdas read its focus and RxCopy each time
    // the popup is prepared.
    frame.setPointClipboard({m_test->Acopy, m_test->APaste,
                             [this] { return m_test->pointsGridFocused(); },
                             [this] { return !m_dm->RxCopy.isEmpty(); }});

    m_archiv = new TFArchiv(*m_dm, frame, m_settings);
    frame.addChild(m_archiv, &maximized);
    if (!front && maximized)
        front = m_archiv;

    m_sql = new TFSQL(*m_dm, frame, m_settings);
    // The SQL window never takes part in the maximize rule; it is made active only when none of
    // the three was restored maximized.
    frame.addChild(m_sql, nullptr);
    if (front)
        frame.maximizeInFront(front);
    else
        frame.mdiArea()->setActiveSubWindow(m_sql->frame());
}

} // namespace ostrev::base
