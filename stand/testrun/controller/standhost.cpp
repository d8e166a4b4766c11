// SPDX-License-Identifier: GPL-3.0-or-later
#include "standhost.h"

#include "runenvironment.h"
#include "tdm.h"
#include "testruncontroller.h"

namespace ostrev
{

// Holds references only; m_ctrl stays null until attach(), and the forwarders that dereference it
// need the controller to be attached first.
StandHost::StandHost(RunEnvironment &env, TDM &dm) : m_env(env), m_dm(dm) {}

void StandHost::setProtocol(std::function<bool()> visible,
                            std::function<void(const QString &)> append)
{
    // Either callback may be left empty; exchangeLogShown and appendExchangeLog check for this
    // before calling.
    m_exchangeLogShown = std::move(visible);
    m_appendExchangeLog = std::move(append);
}

bool StandHost::exchangeLogShown() const
{
    // With no visibility callback set, the protocol memo counts as hidden.
    return m_exchangeLogShown && m_exchangeLogShown();
}

void StandHost::appendExchangeLog(const QString &line)
{
    // Lines are dropped when no memo is attached.
    if (m_appendExchangeLog)
        m_appendExchangeLog(line);
}

bool StandHost::stopEnabled() const
{
    // Reads false before attach(); after that it mirrors the controller's Stop action flag.
    return m_ctrl && m_ctrl->actions().AStop;
}
void StandHost::executeStop()
{
    m_ctrl->executeStop();
}
void StandHost::enableGo()
{
    m_ctrl->enableGo();
}
void StandHost::EnableNavigation()
{
    m_ctrl->EnableNavigation();
}
int StandHost::currentPointNumber() const
{
    return m_ctrl->CurrentPoint();
}
void StandHost::startWarmUpCountdown(int seconds)
{
    m_ctrl->startWarmUpCountdown(seconds);
}

void StandHost::showSeatError(int seat, int code)
{
    // Seats count from 1 but grid columns from 0, and the error goes into row 1 of the seat's
    // column; for example, seat 2 with code 5 writes "Err5" at column 1, row 1.
    m_ctrl->GridTest.setText(seat - 1, 1, QStringLiteral("Err%1").arg(code));
}

bool StandHost::errorModeChosen() const
{
    return m_ctrl->workMode() == WorkMode::Error;
}
bool StandHost::phaseCurrentA() const
{
    // The phase flags come from the manual settings row of the data module, not from the current
    // test point.
    return m_dm.handValue("PPhaseIA").toBool();
}
bool StandHost::phaseCurrentC() const
{
    return m_dm.handValue("PPhaseIC").toBool();
}

void StandHost::setFictiveEnabled(FictiveInput input, bool enabled)
{
    m_ctrl->setFictiveEnabled(input, enabled);
}

void StandHost::uncheckFictive(FictiveInput)
{
    // Both boxes show the same field of the manual settings row.
    if (m_dm.hasHandRow() && m_dm.handValue("PFictive").toBool())
        m_dm.setHandValue("PFictive", false);
}

QString StandHost::warmUpTimeText() const
{
    return m_env.warmupTimeText();
}

void StandHost::setErrorText(const QString &text)
{
    // Stored on the controller before changed() is emitted, so views redrawn by that signal see
    // the new text; the main window's status panel gets it as well.
    m_ctrl->ErrorText = text;
    m_env.setErrorText(text);
    Q_EMIT m_ctrl->changed();
}

void StandHost::setModeCaption(const QString &text)
{
    m_ctrl->ModeCaption = text;
    // Follows the same order as setErrorText: store on the controller, update the main window,
    // then notify.
    m_env.setModeCaption(text);
    Q_EMIT m_ctrl->changed();
}

void StandHost::enableRunModes()
{
    m_env.enableRunModes();
}

void StandHost::showMessage(MessageKind kind, const QString &text, const QString &caption)
{
    m_env.showMessage(kind, text, caption);
}

bool StandHost::askYesNo(const QString &text, const QString &caption)
{
    return m_env.askYesNo(text, caption);
}

void StandHost::testFinished()
{
    m_env.testFinished();
}

void StandHost::HandleSingleValue(const QString &text)
{
    // Link values go to the controller's statistics object unparsed; how they are read is left to
    // it.
    m_ctrl->Statistics.HandleSingleValue(text);
}
void StandHost::HandleSeatValue(const QString &text)
{
    m_ctrl->Statistics.HandleSeatValue(text);
}
void StandHost::HandleEnergy(const QString &text)
{
    m_ctrl->Statistics.HandleEnergy(text);
}
void StandHost::PointDone()
{
    m_ctrl->Statistics.PointDone();
}

} // namespace ostrev
